/*
 * Turns the bytes of an .sp file into the state of a 16K or 48K machine. Decode first checks the
 * size, the signature and the memory range, and only then asks for a machine, so a file refused by
 * those checks creates none. It then copies the header's fields into the processor and the border,
 * and loads the memory last, as one image.
 */
#include "snapshots/SnapshotReaderSP.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "models/Speccy.h"

namespace
{

constexpr const char* kSnapshotSPTag = "[SPR ] ";

} // namespace

SnapshotReaderSP::SnapshotReaderSP(SnapshotHost& host, std::shared_ptr<DataSource> source)
    : SnapshotReader(host, FileType::sp, std::move(source))
{
}

TQError SnapshotReaderSP::Decode()
{
    const std::span<const uint8_t> data = GetData();
    if (data.size() < kHeaderSize)
    {
        Report(kSnapshotSPTag, LogSeverity::error,
               "The size of the .sp file is less than the expected " + std::to_string(kHeaderSize) +
                   " bytes minimum");
        return TQError::snapshot_bad_size;
    }
    if (data[0] != 'S' || data[1] != 'P')
    {
        Report(kSnapshotSPTag, LogSeverity::error, "The .sp file signature is not valid");
        return TQError::bad_snapshot;
    }
    const uint64_t length = ReadWord(data, 2);
    const uint64_t start = ReadWord(data, 4);
    // Both values are 64-bit, so the sum cannot wrap: start 0x4000 with length 0xC000 ends exactly
    // at 0x10000 and passes, one byte more is refused.
    if (start < 0x4000 || start + length > 0x10000)
    {
        Report(kSnapshotSPTag, LogSeverity::error,
               "Invalid memory start/length values. Start = " + std::to_string(start) +
                   ", length = " + std::to_string(length));
        return TQError::bad_snapshot;
    }
    // The header does not promise the block: a file that stops short of it is refused before
    // anything changes.
    if (data.size() < kHeaderSize + length)
    {
        Report(kSnapshotSPTag, LogSeverity::error,
               "The .sp file holds " + std::to_string(data.size() - kHeaderSize) +
                   " bytes of memory, not the " + std::to_string(length) +
                   " bytes its header gives");
        return TQError::snapshot_bad_size;
    }

    // A block of 0x4000 bytes at 0x4000 ends at 0x8000 and makes a 16K; one of 0x4001 bytes makes
    // a 48K.
    const MachineModel model =
        start + length > 0x8000 ? MachineModel::spectrum48 : MachineModel::spectrum16;
    if (!CreateMachine(model))
        return TQError::unsupported_hardware;
    Speccy* speccy = GetSpeccy();
    if (speccy == nullptr)
        return TQError::unsupported_hardware;

    tolz80::Z80& cpu = speccy->GetZ80();
    cpu.SetBC(ReadWord(data, 6));
    cpu.SetDE(ReadWord(data, 8));
    cpu.SetHL(ReadWord(data, 10));
    cpu.SetAF(ReadWord(data, 12));
    cpu.SetIX(ReadWord(data, 14));
    cpu.SetIY(ReadWord(data, 16));
    cpu.SetBC2(ReadWord(data, 18));
    cpu.SetDE2(ReadWord(data, 20));
    cpu.SetHL2(ReadWord(data, 22));
    cpu.SetAF2(ReadWord(data, 24));
    cpu.SetVisibleR(data[26]);
    cpu.I = data[27];
    cpu.SetSP(ReadWord(data, 28));
    cpu.PC = ReadWord(data, 30);
    const uint16_t status = ReadWord(data, 36);
    cpu.IFF1 = (status & 0x01) != 0;
    cpu.IFF2 = (status & 0x04) != 0;
    cpu.IM = (status & 0x08) != 0 ? 0 : (status & 0x02) != 0 ? 2 : 1;
    SetBorderColour(*speccy, data[34]);

    // The image spans 0x4000 to 0xFFFF for both models, so a block starting at 0x8000 lands at
    // index 0x4000. The range check above keeps the copy inside the image, and the size check
    // keeps it inside the file.
    std::vector<uint8_t> image(0xC000, 0);
    std::copy_n(data.begin() + kHeaderSize, length,
                image.begin() + static_cast<std::ptrdiff_t>(start - 0x4000));
    speccy->LoadMemoryImage(image);
    return TQError::ok;
}
