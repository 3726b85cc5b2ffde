#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "snapshots/SnapshotReader.h"

// The reader of .sna snapshots: a 27-byte register header and the RAM of a 48K (no PC: it is on the
// stack) or of a Spectrum 128 (PC, the $7FFD value and the remaining RAM pages after the first
// 48 KB). The length of the file alone tells the two apart.
class SnapshotReaderSNA : public SnapshotReader
{
public:
    static constexpr uint64_t kHeaderSize = 27;
    static constexpr uint64_t k48KSize = 49179;
    static constexpr uint64_t k128KSize = 131103;

    SnapshotReaderSNA(SnapshotHost& host, std::shared_ptr<DataSource> source);

    TQError Decode() override;

    // The 27-byte register header into the Spectrum: the registers, both interrupt flip-flops from
    // bit 2 of byte 19 and the border colour. The interrupt mode (byte 25) is left to the caller,
    // which sets it through SetZ80State once I is in place.
    static void ApplyRegisterHeader(std::span<const uint8_t> header, Speccy& speccy);

    // Returns from the PC a 48K image holds on its stack, as a RET would through the current page
    // maps; the emptied stack slot reads 0 afterwards (a write into ROM goes nowhere).
    static void PopProgramCounter(Speccy& speccy);
};
