#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "snapshots/SnapshotWriter.h"

class Speccy;

// The writer of .sna snapshots. A 27-byte register header, then RAM:
//   48K (16K and 48K models), 49,179 bytes: pages 5, 2 and 0 ($4000-$FFFF). The PC is not in the
//   header: it is pushed onto the stack inside the image, as a Z80 PUSH would, and the header's SP
//   is two lower than the CPU's.
//   128K (128 and +2), 131,103 bytes: pages 5, 2 and the page at $C000, then PC, the last $7FFD
//   value and a zero byte, then the other pages in ascending order. A page 5 or 2 at $C000 is
//   stored twice and the file grows by one page. The +2A and +3 have no .sna form.
// Header (little-endian): I, HL', DE', BC', AF', HL, DE, BC, IY, IX, IFF2 as bit 2, R (with its
// bit 7), AF, SP, IM, border colour.
class SnapshotWriterSNA : public SnapshotWriter
{
public:
    static constexpr size_t kHeaderSize = 27;

    explicit SnapshotWriterSNA(SnapshotHost& host);

    TQError Write() override;

    // The register header from the Spectrum's CPU and border; the offset is added to SP (-2 for
    // the formats that push the PC, 0 for the 128K .sna).
    static void FillSNARegisterHeader(std::span<uint8_t> header, const Speccy& speccy,
                                      uint16_t sp_offset);

protected:
    void AppendHeader(const Speccy& speccy, uint16_t sp_offset);
    // Each page the Spectrum has, in list order; a page it lacks is skipped.
    void AppendPages(Speccy& speccy, std::span<const uint8_t> pages);
};

// Pushes the PC onto the machine's stack for the time of a save, through the write map as a Z80
// PUSH would (a byte aimed at ROM goes nowhere), and puts the two bytes it covered back when it
// goes, so that the machine runs on unchanged.
class PushedProgramCounter
{
public:
    explicit PushedProgramCounter(Speccy& speccy);
    ~PushedProgramCounter();
    PushedProgramCounter(const PushedProgramCounter&) = delete;
    PushedProgramCounter& operator=(const PushedProgramCounter&) = delete;

    // Whether both pushed bytes lie in the RAM from $4000 and read back as the PC there, so that a
    // reader popping them restores this PC. With SP in $0001-$4001 one or both land in ROM.
    bool IsInImage() const;

private:
    Speccy& m_speccy;
    uint16_t m_address;
    uint16_t m_pc;
    uint8_t m_kept[2];
};
