#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "snapshots/SnapshotWriter.h"

class Speccy;

// The writer of .z80 snapshots, always version 3: the 30-byte first header with PC 0, the 54-byte
// additional header (55 on the +2A and +3, whose last $1FFD value follows it), then one block per
// 16 KB page: a length word (0xFFFF for 16,384 stored bytes), the page number and the data.
//
// Pages: on the 16K and 48K 8, 4 and 5 are the RAM from $4000, $8000 and $C000 and 0 a custom ROM;
// on the 128K models 3-10 are RAM pages 0-7, and on the 128 and +2 pages 0 and 2 hold the second
// and the first ROM when either is custom; 11 is an attached Multiface's ROM.
//
// Packing: "ED ED n b" stands for n copies of b, anything else for itself. A lone ED is always
// followed by a literal byte, so ED ED appears only as a run code; runs of two to four other bytes
// stay literal. A page that does not pack below 16,384 bytes is stored.
class SnapshotWriterZ80 : public SnapshotWriter
{
public:
    static constexpr size_t kHeaderSize = 86;
    static constexpr size_t kPageSize = 16384;
    // Packing stops at kPageSize; the run code that crosses it may add up to four bytes.
    static constexpr size_t kWorkSize = 16484;

    explicit SnapshotWriterZ80(SnapshotHost& host);

    TQError Write() override;

    // Packs a page into the work buffer; the packed length, or 0 when it did not come out below
    // kPageSize.
    static size_t PackPage(std::span<const uint8_t> page, std::vector<uint8_t>& work);

    // The T-state counter of the additional header for a frame T-state: the high byte numbers the
    // quarter of the frame (3 for the first), the low word counts down from a quarter minus one.
    static void EncodeTStates(uint32_t t_state, uint32_t frame_length, uint16_t& low,
                              uint8_t& high);

private:
    void FillHeader(std::span<uint8_t> header, Speccy& speccy) const;
    void AppendPages(Speccy& speccy);
    void AppendPage(uint8_t page, std::span<const uint8_t> data, std::vector<uint8_t>& work);
};
