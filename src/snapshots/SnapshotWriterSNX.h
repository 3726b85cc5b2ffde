#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "snapshots/SnapshotWriter.h"

// The writer of .snx snapshots, a 48K format: the signature "XSNA", a big-endian header length
// (37), the .sna register header with the PC pushed onto the stack, ten option bytes (Interface 1
// present, Flash, Attributes, zy_sw with the Kempston joystick, R emulated, interrupt frequency,
// RS232, sound, border emulation, IM 2 vector), then the 48 KB from $4000 run-length packed.
//
// Packed codes: E0-EF copy the next 1-16 bytes; F0-FF repeat the next byte 1-16 times; a first
// byte of 00-DF starts a long code whose count is the big-endian word of its first two bytes,
// followed by FF and one byte to repeat, or by any other byte (00 here) and the bytes to copy.
class SnapshotWriterSNX : public SnapshotWriter
{
public:
    static constexpr size_t kHeaderSize = 43;
    static constexpr size_t kRAMSize = 49152;

    explicit SnapshotWriterSNX(SnapshotHost& host);

    TQError Write() override;

    // The packed form of the RAM. Runs of fewer than 4 equal bytes stay inside copies.
    static std::vector<uint8_t> Pack(std::span<const uint8_t> ram);

private:
    // Packs the RAM of $4000-$FFFF and appends it as one block.
    void PackRAM();

    std::vector<uint8_t> m_packed;
};
