#include "snapshots/SnapshotReaderSNA.h"

#include <cstring>
#include <string>
#include <utility>

#include "models/Speccy.h"

namespace
{

constexpr const char* kSnapshotSNATag = "[SNAR] ";

} // namespace

SnapshotReaderSNA::SnapshotReaderSNA(SnapshotHost& host, std::shared_ptr<DataSource> source)
    : SnapshotReader(host, FileType::sna, std::move(source))
{
}

TQError SnapshotReaderSNA::Decode()
{
    const std::span<const uint8_t> data = GetData();
    const uint64_t size = data.size();
    if (size < kHeaderSize)
    {
        Report(kSnapshotSNATag, LogSeverity::error,
               "The size of the .sna file is less than the expected " +
                   std::to_string(kHeaderSize) + " bytes minimum");
        return TQError::snapshot_bad_size;
    }

    MachineModel model = MachineModel::none;
    if (size == k48KSize)
        model = MachineModel::spectrum48;
    else if (size == k128KSize || size == k128KSize + kPageSize)
        model = MachineModel::spectrum128;
    else
    {
        Report(kSnapshotSNATag, LogSeverity::error,
               "Cannot determine the .sna type (48k/128k) from its length of " +
                   std::to_string(size) + " bytes");
        return TQError::snapshot_bad_size;
    }

    if (!CreateMachine(model))
        return TQError::unsupported_hardware;
    Speccy* speccy = GetSpeccy();
    if (speccy == nullptr)
        return TQError::unsupported_hardware;

    tolz80::Z80& cpu = speccy->GetZ80();
    ApplyRegisterHeader(data.first(kHeaderSize), *speccy);
    SetZ80State(data[25]);

    if (model == MachineModel::spectrum48)
    {
        speccy->LoadMemoryImage(data.subspan(kHeaderSize, 3 * kPageSize));
        PopProgramCounter(*speccy);
        return TQError::ok;
    }

    cpu.PC = ReadWord(data, 49179);
    const uint8_t port7ffd = data[49181];
    const uint8_t paged = port7ffd & 0x07;
    const auto copy_page = [&](uint8_t page, uint64_t offset)
    {
        if (uint8_t* target = speccy->GetRAMPage(page))
            std::memcpy(target, data.data() + offset, kPageSize);
    };
    copy_page(5, kHeaderSize);
    copy_page(2, kHeaderSize + kPageSize);
    copy_page(paged, kHeaderSize + 2 * kPageSize);
    uint64_t offset = 49183;
    for (uint8_t page = 0; page < 8; ++page)
    {
        if (page == 2 || page == 5 || page == paged)
            continue;
        if (offset + kPageSize > size)
            break;
        copy_page(page, offset);
        offset += kPageSize;
    }
    speccy->WritePort7FFD(port7ffd);
    return TQError::ok;
}

void SnapshotReaderSNA::ApplyRegisterHeader(std::span<const uint8_t> header, Speccy& speccy)
{
    tolz80::Z80& cpu = speccy.GetZ80();
    cpu.I = header[0];
    cpu.SetHL2(ReadWord(header, 1));
    cpu.SetDE2(ReadWord(header, 3));
    cpu.SetBC2(ReadWord(header, 5));
    cpu.SetAF2(ReadWord(header, 7));
    cpu.SetHL(ReadWord(header, 9));
    cpu.SetDE(ReadWord(header, 11));
    cpu.SetBC(ReadWord(header, 13));
    cpu.SetIY(ReadWord(header, 15));
    cpu.SetIX(ReadWord(header, 17));
    cpu.IFF1 = cpu.IFF2 = (header[19] & 0x04) != 0;
    cpu.SetVisibleR(header[20]);
    cpu.SetAF(ReadWord(header, 21));
    cpu.SetSP(ReadWord(header, 23));
    SetBorderColour(speccy, header[26]);
}

void SnapshotReaderSNA::PopProgramCounter(Speccy& speccy)
{
    tolz80::Z80& cpu = speccy.GetZ80();
    const uint16_t sp = cpu.SP();
    const auto high_address = static_cast<uint16_t>(sp + 1);
    cpu.PC = static_cast<uint16_t>(speccy.ReadByte(sp) | (speccy.ReadByte(high_address) << 8));
    speccy.WriteByte(sp, 0);
    speccy.WriteByte(high_address, 0);
    cpu.SetSP(static_cast<uint16_t>(sp + 2));
}
