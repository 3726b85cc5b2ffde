#include "snapshots/SnapshotReaderSNX.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "machine/MachineSettings.h"
#include "machine/Peripheral.h"
#include "models/Speccy.h"
#include "snapshots/SnapshotHost.h"
#include "snapshots/SnapshotReaderSNA.h"

namespace
{

constexpr const char* kSnapshotSNXTag = "[SNXR] ";

// The setting bytes 33-42 with the labels they are shown under.
constexpr const char* kSettingLabels[10] = {
    "Interface 1: ", "Flash: ", "Attributes: ", "zy_sw: ",       "R Emulated: ",
    "Int. Freq.: ",  "RS232: ", "Sound: ",      "Border Emu.: ", "IM2 Vector: ",
};

std::string HexField(uint8_t value)
{
    char text[4];
    std::snprintf(text, sizeof text, "%2x", value);
    return text;
}

} // namespace

SnapshotReaderSNX::SnapshotReaderSNX(SnapshotHost& host, std::shared_ptr<DataSource> source)
    : SnapshotReader(host, FileType::snx, std::move(source))
{
}

TQError SnapshotReaderSNX::Decode()
{
    const std::span<const uint8_t> data = GetData();
    if (data.size() < kMinimumSize)
        return TQError::snapshot_bad_size;
    if (std::memcmp(data.data(), "XSNA", 4) != 0)
    {
        Report(kSnapshotSNXTag, LogSeverity::error, "Missing header of 'XSNA'");
        return TQError::bad_snapshot;
    }
    const uint16_t header_length = static_cast<uint16_t>((data[4] << 8) | data[5]);
    if (header_length != kHeaderLength)
    {
        Report(kSnapshotSNXTag, LogSeverity::error,
               "SNX reported header length of " + std::to_string(header_length) +
                   " bytes. Expected 37.");
        return TQError::bad_snapshot;
    }
    if (!CreateMachine(MachineModel::spectrum48))
        return TQError::unsupported_hardware;
    Speccy* speccy = GetSpeccy();
    if (speccy == nullptr)
        return TQError::unsupported_hardware;

    const std::span<const uint8_t> header = data.subspan(6, SnapshotReaderSNA::kHeaderSize);
    SnapshotReaderSNA::ApplyRegisterHeader(header, *speccy);
    SetZ80State(header[25]);
    Report(kSnapshotSNXTag, LogSeverity::info, "Header length: " + std::to_string(header_length));
    LogExtendedHeader(data.subspan(33, 10));
    if ((data[36] & 0x03) == 0)
        SetJoystick(EmulatedJoystick::kempston, ControllerType::controller1);
    if (data[33] == 1)
        (void)AttachPeripheral(PeripheralId::interface1, 8);

    std::vector<uint8_t> ram(kRAMSize, 0);
    if (const TQError result = DecodeRAM(ram, data.subspan(kRAMOffset)); result != TQError::ok)
        return result;
    speccy->LoadMemoryImage(ram);
    SnapshotReaderSNA::PopProgramCounter(*speccy);
    return TQError::ok;
}

void SnapshotReaderSNX::LogExtendedHeader(std::span<const uint8_t> header)
{
    for (size_t i = 0; i < std::size(kSettingLabels); ++i)
        Report(kSnapshotSNXTag, LogSeverity::info, kSettingLabels[i] + HexField(header[i]));
}

TQError SnapshotReaderSNX::DecodeRAM(std::span<uint8_t> ram, std::span<const uint8_t> input)
{
    const bool verbose = m_host.GetMachineSettings().logging.verbose;
    if (verbose)
        Report(kSnapshotSNXTag, LogSeverity::info, "-- RAM Decode Start -- ");
    const uint64_t size = ram.size();
    uint64_t out = 0;
    uint64_t in = 0;
    while (in < input.size() && out < size)
    {
        const uint8_t first = input[in];
        uint64_t count = 0;
        bool fill = false;
        if (first < 0xE0)
        {
            // A long code's count and kind must be in the file; a code cut there ends the RAM.
            if (in + 3 > input.size())
                break;
            count = static_cast<uint64_t>(first) * 256 + input[in + 1];
            fill = input[in + 2] == 0xFF;
            in += 3;
            if (verbose)
                Report(kSnapshotSNXTag, LogSeverity::info,
                       "  Long block, count: " + std::to_string(count) +
                           ", compressed: " + (fill ? "true" : "false"));
        }
        else
        {
            count = (first & 0x0Fu) + 1;
            fill = first >= 0xF0;
            in += 1;
            if (verbose)
                Report(kSnapshotSNXTag, LogSeverity::info,
                       "  Short block, count: " + std::to_string(count) +
                           ", compressed: " + (fill ? "true" : "false"));
        }

        if (fill)
        {
            if (out + count > size)
            {
                Report(kSnapshotSNXTag, LogSeverity::error, "Block fill count would overflow RAM");
                return TQError::bad_snapshot;
            }
            // A fill whose byte is not in the file ends the RAM where it stands.
            if (in >= input.size())
                break;
            std::fill_n(ram.begin() + static_cast<std::ptrdiff_t>(out), count, input[in]);
            in += 1;
        }
        else
        {
            if (out + count > size)
            {
                Report(kSnapshotSNXTag, LogSeverity::error, "Block copy count would overflow RAM");
                return TQError::bad_snapshot;
            }
            if (in + count > input.size())
            {
                Report(kSnapshotSNXTag, LogSeverity::error,
                       "Block copy count would overflow input");
                return TQError::bad_snapshot;
            }
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(in), count,
                        ram.begin() + static_cast<std::ptrdiff_t>(out));
            in += count;
        }
        out += count;
    }
    if (out != size)
        Report(kSnapshotSNXTag, LogSeverity::warning,
               "Expected SNX RAM decode to fill 48K memory - only populated " +
                   std::to_string(out) + " bytes");
    if (verbose)
        Report(kSnapshotSNXTag, LogSeverity::info, "-- RAM Decode End -- ");
    return TQError::ok;
}
