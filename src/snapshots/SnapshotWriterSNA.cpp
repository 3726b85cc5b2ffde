#include "snapshots/SnapshotWriterSNA.h"

#include <array>

#include "models/Speccy.h"
#include "snapshots/SnapshotBytes.h"
#include "snapshots/SnapshotHost.h"

namespace
{

constexpr size_t kSNAPageSize = 16384;

// The RAM byte at an address from $4000, read from the pages that a 48K image holds.
bool ReadImageByte(Speccy& speccy, uint16_t address, uint8_t& value)
{
    static constexpr uint8_t kSlicePages[3] = {5, 2, 0};
    if (address < 0x4000)
        return false;
    const uint8_t* page = speccy.GetRAMPage(kSlicePages[(address - 0x4000) >> 14]);
    if (page == nullptr)
        return false;
    value = page[address & 0x3FFF];
    return true;
}

} // namespace

SnapshotWriterSNA::SnapshotWriterSNA(SnapshotHost& host) : SnapshotWriter(host, FileType::sna) {}

void SnapshotWriterSNA::FillSNARegisterHeader(std::span<uint8_t> header, const Speccy& speccy,
                                              uint16_t sp_offset)
{
    const tolz80::Z80& cpu = speccy.GetZ80();
    header[0] = cpu.I;
    PutWord(header, 1, cpu.HL2());
    PutWord(header, 3, cpu.DE2());
    PutWord(header, 5, cpu.BC2());
    PutWord(header, 7, cpu.AF2());
    PutWord(header, 9, cpu.HL());
    PutWord(header, 11, cpu.DE());
    PutWord(header, 13, cpu.BC());
    PutWord(header, 15, cpu.IY());
    PutWord(header, 17, cpu.IX());
    header[19] = cpu.IFF2 ? 0x04 : 0x00;
    header[20] = cpu.VisibleR();
    PutWord(header, 21, cpu.AF());
    PutWord(header, 23, static_cast<uint16_t>(cpu.SP() + sp_offset));
    header[25] = cpu.IM;
    header[26] = speccy.GetLastFEValue() & 0x07;
}

void SnapshotWriterSNA::AppendHeader(const Speccy& speccy, uint16_t sp_offset)
{
    std::vector<uint8_t>& header = AppendZeroBlock(kHeaderSize);
    FillSNARegisterHeader(header, speccy, sp_offset);
}

void SnapshotWriterSNA::AppendPages(Speccy& speccy, std::span<const uint8_t> pages)
{
    for (const uint8_t page : pages)
    {
        if (const uint8_t* bytes = speccy.GetRAMPage(page))
            AppendBlock(bytes, kSNAPageSize);
    }
}

TQError SnapshotWriterSNA::Write()
{
    Speccy* speccy = dynamic_cast<Speccy*>(m_host.GetMachine());
    if (speccy == nullptr || speccy->Has1FFDPort())
        return TQError::not_supported;

    if (!speccy->Has7FFDPort())
    {
        const PushedProgramCounter pushed(*speccy);
        if (!pushed.IsInImage())
            return TQError::error_generating_snapshot;
        AppendHeader(*speccy, 0xFFFE);
        static constexpr std::array<uint8_t, 3> kPages = {5, 2, 0};
        AppendPages(*speccy, kPages);
        return TQError::ok;
    }

    AppendHeader(*speccy, 0);
    const uint8_t port = speccy->GetLast7FFD();
    const uint8_t paged = port & 0x07;
    const std::array<uint8_t, 3> first = {5, 2, paged};
    AppendPages(*speccy, first);
    const uint16_t pc = speccy->GetZ80().PC;
    const uint8_t tail[4] = {static_cast<uint8_t>(pc), static_cast<uint8_t>(pc >> 8), port, 0};
    AppendBlock(tail, sizeof tail);
    std::vector<uint8_t> rest;
    for (uint8_t page = 0; page < 8; ++page)
    {
        if (page != 5 && page != 2 && page != paged)
            rest.push_back(page);
    }
    AppendPages(*speccy, rest);
    return TQError::ok;
}

PushedProgramCounter::PushedProgramCounter(Speccy& speccy)
    : m_speccy(speccy), m_address(static_cast<uint16_t>(speccy.GetZ80().SP() - 2)),
      m_pc(speccy.GetZ80().PC)
{
    const auto high = static_cast<uint16_t>(m_address + 1);
    m_kept[0] = m_speccy.ReadByte(m_address);
    m_kept[1] = m_speccy.ReadByte(high);
    m_speccy.WriteByte(m_address, static_cast<uint8_t>(m_pc));
    m_speccy.WriteByte(high, static_cast<uint8_t>(m_pc >> 8));
}

PushedProgramCounter::~PushedProgramCounter()
{
    m_speccy.WriteByte(m_address, m_kept[0]);
    m_speccy.WriteByte(static_cast<uint16_t>(m_address + 1), m_kept[1]);
}

bool PushedProgramCounter::IsInImage() const
{
    uint8_t low = 0;
    uint8_t high = 0;
    return ReadImageByte(m_speccy, m_address, low) &&
           ReadImageByte(m_speccy, static_cast<uint16_t>(m_address + 1), high) &&
           low == static_cast<uint8_t>(m_pc) && high == static_cast<uint8_t>(m_pc >> 8);
}
