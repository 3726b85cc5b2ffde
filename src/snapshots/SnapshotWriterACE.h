#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "snapshots/SnapshotWriter.h"
#include "z80/Z80.h"

// The writer of .ace snapshots (the layout is the reader's, SnapshotReaderACE): the Jupiter ACE's
// memory from 0x2000 to its RAM top with RAMTOP and the registers written over the first copy of
// video RAM, compressed into runs of at most 240 (a single ED byte as ED 01 ED) and ended by ED 00.
class SnapshotWriterACE : public SnapshotWriter
{
public:
    static constexpr size_t kLongestRun = 240;

    explicit SnapshotWriterACE(SnapshotHost& host);

    TQError Write() override;

    // RAMTOP (the RAM top + 1) at 0x2080 and the register block at 0x2100 of the image of the
    // whole address space.
    static void FillSystemArea(std::vector<uint8_t>& image, uint16_t ram_top,
                               const tolz80::Z80Registers& cpu);
    // The image as codes, ED 00 appended; empty when the codes would not fit in capacity bytes
    // (the end marker not counted).
    static std::vector<uint8_t> Compress(std::span<const uint8_t> image, size_t capacity);
};
