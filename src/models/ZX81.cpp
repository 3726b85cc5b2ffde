#include "models/ZX81.h"

#include "foundation/HexText.h"
#include "machine/KeyboardInput.h"
#include "machine/KeyboardSpooler.h"
#include "machine/MachineDiagnostics.h"
#include "peripherals/ChromaInterface.h"
#include "tools/ZX81Reports.h"

namespace
{

constexpr uint16_t kSmallRAM = 1024;
constexpr uint16_t kLargeRAM = 16384;

// The ROM appears at these four places whatever its size; a 4 KB ROM leaves the rest unmapped.
constexpr std::array<uint16_t, 4> kROMMirrors = {0x0000, 0x2000, 0x8000, 0xA000};
// The bit of an even port read that the tape input drives.
constexpr uint8_t kTapeInputBit = 0x80;

} // namespace

ZX81::ZX81(MachineModel model, HostServices* host, const MachineSettings& settings)
    : FlatRAMMachine(model, host, settings), m_cpu(*this),
      m_romId(model == MachineModel::zx81 || settings.hardware.zx80UsesZX81ROM ? RomId::zx81
                                                                               : RomId::zx80)
{
    if (HasNMIGenerator())
        m_nmiEventId = GetEventList().Register("Generate NMI", [this] { GenerateNMI(); });
    ClearCanvas(m_canvases[0], kPlainAttribute);
    ClearCanvas(m_canvases[1], kPlainAttribute);
}

ZX81::~ZX81() = default;

TQError ZX81::Initialise()
{
    SetupTimingsAndPages();
    RestartFrameEvents();
    return TQError::ok;
}

void ZX81::SetupTimingsAndPages()
{
    // The line-end interrupt follows bit 6 of R, not the frame.
    const MachineTimings& timings = SetupFrameTimings(0);
    for (Canvas& canvas : m_canvases)
        canvas.SetTimings(timings);

    LoadROMImage(m_romId);

    const MachineSettings::Hardware& hardware = GetSettings().hardware;
    const uint32_t kilobytes = HasNMIGenerator() ? hardware.zx81RAMSize : hardware.zx80RAMSize;
    (void)SetRAMSize(static_cast<uint16_t>(kilobytes == 1 ? kSmallRAM : kLargeRAM));
}

bool ZX81::SetRAMSize(uint16_t bytes)
{
    const uint16_t size = bytes == kSmallRAM ? kSmallRAM : kLargeRAM;
    GetRAM().assign(size, 0);
    FillRAM();
    ApplyRAMTop(static_cast<uint16_t>(size + 0x3FFF));
    return true;
}

void ZX81::UpdateMemoryMap()
{
    GetMemoryRegions().clear();
    const ROMImage& rom = GetROMImageList().front();
    const bool logging = GetSettings().logging.hardware != LogLevel::off;
    // A ROM the cache could not supply reads 0xFF over the ZX81 ROM's 8 KB.
    const auto rom_length = static_cast<uint16_t>(rom.data.empty() ? 0x2000 : rom.data.size());
    for (const uint16_t start : kROMMirrors)
    {
        AddROMRegion(start, rom_length, !rom.data.empty());
        if (logging)
            machinediag::Log(LogSeverity::info, std::string(kLogTag) + "  ROM mirror starting at " +
                                                    utils::HexWord(start));
    }

    std::vector<uint8_t>& ram = GetRAM();
    const auto size = static_cast<uint32_t>(ram.size());
    uint32_t copies = 0;
    for (uint32_t start = 0x4000; size != 0 && start + size <= 0x8000; start += size)
        ++copies;
    for (const uint32_t base : {0x4000u, 0xC000u})
    {
        for (uint32_t k = 0; k < copies; ++k)
        {
            const auto start = static_cast<uint16_t>(base + k * size);
            AddRAMRegion(start, static_cast<uint16_t>(size), ram.data(), true);
            if (logging)
                machinediag::Log(
                    LogSeverity::info,
                    std::string(kLogTag) +
                        (base == 0x4000 ? "  RAM starting at " : "  RAM mirror starting at ") +
                        utils::HexWord(start));
        }
    }
    ApplyMemoryMaps();
}

void ZX81::Reset()
{
    SetNMIGenerator(false);

    ApplyResetLine(m_cpu);
    // The engine's own marks of the instruction it was in.
    m_cpu.lastInstructionSetFlags = false;
    m_cpu.afterLdAIR = false;
    m_cpu.inOpcodeFetch = false;

    m_chromaMode = 0;
    ResetPeripherals();
}

void ZX81::DumpState(std::vector<std::string>& lines) const
{
    FlatRAMMachine::DumpState(lines);
    lines.push_back(std::string("  V-Sync Enabled: ") + (m_vsyncActive ? "true" : "false"));
    if (HasNMIGenerator())
        lines.push_back(std::string("  NMI Generator Enabled: ") +
                        (m_nmiGeneratorOn ? "true" : "false"));
}

void ZX81::SetKeyInMatrix(std::span<uint8_t> matrix, uint16_t key_code) const
{
    const uint32_t row = key_code / 5;
    if (row >= 8 || matrix.size() < 8)
        return;
    matrix[row] |= static_cast<uint8_t>(1u << (key_code % 5));
}

bool ZX81::CanAttachPeripheral(PeripheralId id) const
{
    uint32_t accepted =
        PeripheralBit(PeripheralId::zx_printer) | PeripheralBit(PeripheralId::qs_soundboard);
    if (GetModel() == MachineModel::zx81)
        accepted |= PeripheralBit(PeripheralId::chroma81);
    return (accepted & PeripheralBit(id)) != 0;
}

bool ZX81::IsValidErrorCode(uint8_t code) const
{
    return code < (IsZX80Mode() ? 10 : 16);
}

std::string ZX81::GetErrorText(uint8_t code) const
{
    return IsZX80Mode() ? zx81utils::ZX80ErrorText(code) : zx81utils::ZX81ErrorText(code);
}

void ZX81::WritePort(uint16_t port, uint8_t value)
{
    const LogLevel level = GetSettings().logging.hardware;
    if (level >= LogLevel::details)
        machinediag::Log(
            LogSeverity::info,
            std::string(kLogTag) + "Stopping VSYNC due to writing to any port. m _linecntr = " +
                std::to_string(m_lineCounter) + ". ts = " + std::to_string(m_cpu.tStates));
    if (m_firstDisplayLine == 0)
        m_firstDisplayLine = kDefaultFirstDisplayLine;
    if (m_vsyncActive)
        EndVSync();

    // The ZX Printer and the Chroma 81 are offered every OUT; the display takes the colour mode
    // of a Chroma 81 that took the write.
    if (Peripheral* printer = GetPeripheral(PeripheralId::zx_printer))
        (void)printer->WritePort(port, value);
    if (Peripheral* chroma = GetPeripheral(PeripheralId::chroma81))
    {
        const auto* colour = dynamic_cast<const ChromaInterface*>(chroma);
        if (chroma->WritePort(port, value) && colour != nullptr)
            SetChromaMode(static_cast<uint32_t>(colour->GetColourMode()));
    }

    if (!HasNMIGenerator())
        return;
    if ((port & 0x0002) == 0)
    {
        if (level >= LogLevel::details)
            machinediag::Log(LogSeverity::info, std::string(kLogTag) + "Disabling NMI generator");
        SetNMIGenerator(false);
    }
    if ((port & 0x0001) == 0)
    {
        if (level >= LogLevel::details)
            machinediag::Log(LogSeverity::info, std::string(kLogTag) + "Enabling NMI generator");
        SetNMIGenerator(true);
    }
}

uint8_t ZX81::ReadPort(uint16_t port)
{
    uint8_t value = 0xFF;
    if (Peripheral* printer = GetPeripheral(PeripheralId::zx_printer))
        (void)printer->ReadPort(port, value);
    if (Peripheral* chroma = GetPeripheral(PeripheralId::chroma81))
        (void)chroma->ReadPort(port, value);
    if ((port & 1) != 0)
        return value;

    if (!m_nmiGeneratorOn && !m_vsyncActive)
    {
        m_vsyncActive = true;
        m_vsyncStart = GetAbsoluteTStates();
        m_firstLineStart = 0;
        m_lineCounter = 0;
    }

    KeyboardSpooler* spooler = GetKeyboardSpooler();
    const uint16_t spooled = spooler != nullptr ? spooler->GetSpooledKey() : kNoKey;
    if (spooled != kNoKey)
    {
        for (const uint16_t code :
             {static_cast<uint16_t>(spooled >> 8), static_cast<uint16_t>(spooled & 0xFF)})
        {
            if (code != 0xFF && code < 40 && (port & (1u << (8 + code / 5))) == 0)
                value &= static_cast<uint8_t>(~(1u << (code % 5)));
        }
    }

    KeyboardInput* input = GetKeyboardInput();
    if (input != nullptr && (spooler == nullptr || !spooler->IsTyping()))
    {
        UpdateKeyboardMatrix(*input);
        for (uint32_t row = 0; row < 8; ++row)
        {
            if ((port & (1u << (8 + row))) == 0)
                value &= static_cast<uint8_t>(~input->effectiveRows[row]);
        }
    }

    // Bit 7 is the tape input: set while a signal comes in.
    if (!ReadTapeSignal())
        value &= static_cast<uint8_t>(~kTapeInputBit);

    TrapTape();
    return value;
}
