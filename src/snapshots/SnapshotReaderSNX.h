#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "snapshots/SnapshotReader.h"

// The reader of .snx snapshots, always a 48K: "XSNA", a big-endian header length that must be 37,
// the .sna register header (bytes 6-32, the PC on the stack), ten setting bytes (33 Interface 1,
// 36 the joystick: bits 0-1 clear for a Kempston; the others are only shown), then from byte 43
// the 48 KB from $4000 in run-length codes:
//   00-DF  a long code: count = this byte * 256 + the next; a third byte FF makes it a fill of the
//          byte after, any other third byte a copy of the count bytes after it;
//   E0-EF  a copy of the next (low nibble + 1) bytes;  F0-FF  a fill of the next byte.
// The codes need not fill the 48 KB (the rest stays zero, with a warning); what follows a full
// 48 KB is ignored.
class SnapshotReaderSNX : public SnapshotReader
{
public:
    static constexpr uint64_t kMinimumSize = 47;
    static constexpr uint64_t kRAMOffset = 43;
    static constexpr uint16_t kHeaderLength = 37;
    static constexpr uint32_t kRAMSize = 49152;

    SnapshotReaderSNX(SnapshotHost& host, std::shared_ptr<DataSource> source);

    TQError Decode() override;

private:
    void LogExtendedHeader(std::span<const uint8_t> header);
    TQError DecodeRAM(std::span<uint8_t> ram, std::span<const uint8_t> input);
};
