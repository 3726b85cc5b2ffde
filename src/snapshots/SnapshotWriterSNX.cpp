#include "snapshots/SnapshotWriterSNX.h"

#include <cstring>

#include "foundation/ModelTraits.h"
#include "machine/Peripheral.h"
#include "models/Speccy.h"
#include "snapshots/SnapshotHost.h"
#include "snapshots/SnapshotWriterSNA.h"

namespace
{

constexpr size_t kSNXPageSize = 16384;
constexpr size_t kShortLimit = 16;

// A code's count: short when it fits the low nibble of the first byte, else three bytes.
void EmitCount(std::vector<uint8_t>& out, size_t n, uint8_t short_base, uint8_t long_kind)
{
    if (n <= kShortLimit)
    {
        out.push_back(static_cast<uint8_t>(short_base | (n - 1)));
        return;
    }
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(long_kind);
}

void EmitCopy(std::vector<uint8_t>& out, std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return;
    EmitCount(out, bytes.size(), 0xE0, 0x00);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

SnapshotWriterSNX::SnapshotWriterSNX(SnapshotHost& host) : SnapshotWriter(host, FileType::snx) {}

std::vector<uint8_t> SnapshotWriterSNX::Pack(std::span<const uint8_t> ram)
{
    std::vector<uint8_t> out;
    size_t mark = 0;
    size_t position = 0;
    while (position < ram.size())
    {
        size_t end = position + 1;
        while (end < ram.size() && ram[end] == ram[position])
            ++end;
        if (end - position < 4)
        {
            ++position;
            continue;
        }
        EmitCopy(out, ram.subspan(mark, position - mark));
        EmitCount(out, end - position, 0xF0, 0xFF);
        out.push_back(ram[position]);
        mark = position = end;
    }
    EmitCopy(out, ram.subspan(mark));
    return out;
}

void SnapshotWriterSNX::PackRAM()
{
    Speccy& speccy = *dynamic_cast<Speccy*>(m_host.GetMachine());
    std::vector<uint8_t> ram(kRAMSize, 0);
    static constexpr uint8_t kSlicePages[3] = {5, 2, 0};
    for (size_t slice = 0; slice < 3; ++slice)
    {
        if (const uint8_t* page = speccy.GetRAMPage(kSlicePages[slice]))
            std::memcpy(ram.data() + slice * kSNXPageSize, page, kSNXPageSize);
    }
    m_packed = Pack(ram);
    AppendBlock(m_packed.data(), m_packed.size());
}

TQError SnapshotWriterSNX::Write()
{
    Speccy* speccy = dynamic_cast<Speccy*>(m_host.GetMachine());
    if (speccy == nullptr || !Traits(speccy->GetModel()).Is48KFamily())
        return TQError::not_supported;

    const PushedProgramCounter pushed(*speccy);
    if (!pushed.IsInImage())
        return TQError::error_generating_snapshot;

    std::vector<uint8_t>& header = AppendZeroBlock(kHeaderSize);
    std::memcpy(header.data(), "XSNA", 4);
    header[4] = 0;
    header[5] = 37;
    SnapshotWriterSNA::FillSNARegisterHeader(
        std::span<uint8_t>(header).subspan(6, SnapshotWriterSNA::kHeaderSize), *speccy, 0xFFFE);
    const bool interface1 = speccy->GetPeripheral(PeripheralId::interface1) != nullptr;
    const bool kempston = speccy->GetPeripheral(PeripheralId::kempston_joystick) != nullptr;
    // Interface 1, Flash, Attributes, zy_sw, R emulated, Int. Freq., RS232, Sound, Border Emu.,
    // IM2 Vector.
    const uint8_t options[10] = {static_cast<uint8_t>(interface1 ? 1 : 0),
                                 1,
                                 1,
                                 static_cast<uint8_t>(kempston ? 0x40 : 0x43),
                                 1,
                                 0,
                                 0,
                                 1,
                                 1,
                                 0xFF};
    std::memcpy(header.data() + 33, options, sizeof options);

    PackRAM();
    return TQError::ok;
}
