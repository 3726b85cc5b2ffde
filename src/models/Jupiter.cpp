#include "models/Jupiter.h"

#include <array>

#include "machine/HostServices.h"
#include "machine/KeyboardInput.h"
#include "machine/KeyboardSpooler.h"
#include "tools/JupiterReports.h"

namespace
{

constexpr uint32_t kJupiterROMSize = 0x2000;
constexpr uint16_t kMirrorSize = 1024;
// Offsets of the RAM areas in the machine's RAM buffer.
constexpr uint32_t kVideoOffset = 0;
constexpr uint32_t kCharacterOffset = 1024;
constexpr uint32_t kUserOffset = 2048;
constexpr uint32_t kExpansionOffset = 3072;

// The 3 KB every ACE has, 1 KB areas from 0x2000 up to the expansion RAM: video and character RAM
// twice each, the user RAM four times. The CPU only writes the character RAM; the display reads it.
struct JupiterRAMArea
{
    uint16_t start;
    uint32_t offset;
    bool readable;
};
constexpr std::array<JupiterRAMArea, 8> kJupiterBaseRAMAreas = {{
    {.start = Jupiter::kVideoRAM, .offset = kVideoOffset, .readable = true},
    {.start = Jupiter::kVideoRAM + kMirrorSize, .offset = kVideoOffset, .readable = true},
    {.start = Jupiter::kCharacterRAM, .offset = kCharacterOffset, .readable = false},
    {.start = Jupiter::kCharacterRAM + kMirrorSize, .offset = kCharacterOffset, .readable = false},
    {.start = Jupiter::kUserRAM, .offset = kUserOffset, .readable = true},
    {.start = Jupiter::kUserRAM + kMirrorSize, .offset = kUserOffset, .readable = true},
    {.start = Jupiter::kUserRAM + 2 * kMirrorSize, .offset = kUserOffset, .readable = true},
    {.start = Jupiter::kUserRAM + 3 * kMirrorSize, .offset = kUserOffset, .readable = true},
}};

constexpr bool AreJupiterRAMAreasContiguous()
{
    uint32_t next = Jupiter::kVideoRAM;
    for (const JupiterRAMArea& area : kJupiterBaseRAMAreas)
    {
        if (area.start != next)
            return false;
        next += kMirrorSize;
    }
    return next == Jupiter::kExpansionRAM;
}
static_assert(AreJupiterRAMAreasContiguous());

// The bit of an even port read that the tape input drives.
constexpr uint8_t kTapeInputBit = 0x20;

// The devices an odd port is offered to, reads and writes, in the order they are asked.
constexpr std::array kOddPortReaders = {
    PeripheralId::eme_soundbox, PeripheralId::boldfield_joystick, PeripheralId::big_mouth,
    PeripheralId::zx128_ay,     PeripheralId::brannock_ay,
};
constexpr std::array kOddPortWriters = {
    PeripheralId::eme_soundbox,
    PeripheralId::big_mouth,
    PeripheralId::zx128_ay,
    PeripheralId::brannock_ay,
};

// The size when it is 3 KB plus whole 16 KB steps, worked out in 16 bits as the setting is; 3 KB
// otherwise.
uint16_t JupiterRAMSize(uint16_t bytes)
{
    const auto expansion = static_cast<uint16_t>(bytes - Jupiter::kBaseRAMSize);
    return expansion % Jupiter::kExpansionStep == 0 ? bytes : Jupiter::kBaseRAMSize;
}

// The last address of a RAM buffer of the size: its first 3 KB end at 0x3FFF, the rest follows.
uint16_t JupiterRAMTop(uint16_t size)
{
    return static_cast<uint16_t>(size + 0x33FF);
}

} // namespace

Jupiter::Jupiter(MachineModel model, HostServices* host, const MachineSettings& settings)
    : FlatRAMMachine(model, host, settings), m_cpu(*this),
      m_speaker(AudioDeviceKind::speaker, settings)
{
    ClearCanvas(m_canvas, kPlainAttribute);
}

Jupiter::~Jupiter()
{
    if (m_speakerAdded)
        RemoveAudioDevice(&m_speaker);
}

TQError Jupiter::Initialise()
{
    m_speaker.ApplyVolumeSetting(GetSettings());

    LoadROMImage(RomId::jupiter_ace);

    // The setting is in kilobytes; its byte count wraps in 16 bits like every RAM size here.
    const uint16_t size =
        JupiterRAMSize(static_cast<uint16_t>(GetSettings().hardware.jupiterRAMSize * 1024u));
    GetRAM().assign(size, 0);
    ApplyRAMTop(JupiterRAMTop(size));

    m_canvas.SetTimings(SetupFrameTimings(kInterruptLength));

    m_speaker.SetFrameLength(kFrameLength);
    if (!m_speakerAdded)
    {
        AddAudioDevice(&m_speaker);
        m_speakerAdded = true;
    }
    RestartFrameEvents();
    return TQError::ok;
}

bool Jupiter::SetRAMSize(uint16_t bytes)
{
    const uint16_t size = JupiterRAMSize(bytes);
    // New bytes come in as zeros; what was there stays.
    GetRAM().resize(size, 0);
    ApplyRAMTop(JupiterRAMTop(size));
    return true;
}

void Jupiter::UpdateMemoryMap()
{
    GetMemoryRegions().clear();
    // An image shorter than the ROM area reads 0xFF all over it.
    AddROMRegion(0, static_cast<uint16_t>(kJupiterROMSize),
                 GetROMImageList().front().data.size() >= kJupiterROMSize);

    uint8_t* ram = GetRAM().data();
    for (const JupiterRAMArea& area : kJupiterBaseRAMAreas)
        AddRAMRegion(area.start, kMirrorSize, ram + area.offset, area.readable);
    const uint16_t top = GetRAMTop();
    if (top >= kExpansionRAM)
        AddRAMRegion(kExpansionRAM, static_cast<uint16_t>(top - 0x3FFF), ram + kExpansionOffset,
                     true);
    ApplyMemoryMaps();
}

void Jupiter::Reset()
{
    ApplyResetLine(m_cpu);
    m_cpu.currentInstructionAddress = 0;

    ResetPeripherals();
}

void Jupiter::GetMemoryImage(std::vector<uint8_t>& image) const
{
    const uint16_t top = GetRAMTop();
    image.resize(static_cast<size_t>(top) + 1, 0);
    const std::vector<uint8_t>& ram = GetRAM();
    auto copy = [&image, &ram](uint32_t to, uint32_t from, uint32_t length)
    { std::copy_n(ram.begin() + from, length, image.begin() + to); };
    for (const JupiterRAMArea& area : kJupiterBaseRAMAreas)
        copy(area.start, area.offset, kMirrorSize);
    if (top >= kExpansionRAM)
        copy(kExpansionRAM, kExpansionOffset, top - 0x3FFFu);
}

bool Jupiter::CanAttachPeripheral(PeripheralId id) const
{
    constexpr uint32_t kAccepted =
        PeripheralBit(PeripheralId::eme_soundbox) | PeripheralBit(PeripheralId::eti_colour_video) |
        PeripheralBit(PeripheralId::boldfield_joystick) | PeripheralBit(PeripheralId::big_mouth) |
        PeripheralBit(PeripheralId::zx128_ay) | PeripheralBit(PeripheralId::brannock_ay);
    return (kAccepted & PeripheralBit(id)) != 0;
}

bool Jupiter::IsValidErrorCode(uint8_t code) const
{
    return (code >= 1 && code <= 14) || code >= 128;
}

std::string Jupiter::GetErrorText(uint8_t code) const
{
    return jupiterutils::ErrorText(code);
}

uint8_t Jupiter::ReadPort(uint16_t port)
{
    if ((port & 1) != 0)
    {
        uint8_t value = 0x20;
        for (const PeripheralId id : kOddPortReaders)
        {
            if (Peripheral* device = GetPeripheral(id))
                (void)device->ReadPort(port, value);
        }
        return value;
    }

    uint8_t value = 0xFF;
    m_speaker.SetLevel(m_cpu.tStates, 0);

    KeyboardSpooler* spooler = GetKeyboardSpooler();
    const uint16_t spooled = spooler != nullptr ? spooler->GetSpooledKey() : kNoKey;
    if (spooled != kNoKey)
    {
        for (const uint16_t code :
             {static_cast<uint16_t>(spooled >> 8), static_cast<uint16_t>(spooled & 0xFF)})
        {
            const uint32_t column = code >> 3;
            if (code != 0xFF && column <= 4 && (port & (1u << (15 - (code & 7)))) == 0)
                value &= static_cast<uint8_t>(~(1u << (4 - column)));
        }
    }

    KeyboardInput* input = GetKeyboardInput();
    if (input != nullptr && (spooler == nullptr || !spooler->IsTyping()))
    {
        UpdateKeyboardMatrix(*input);
        for (uint32_t line = 0; line < 8; ++line)
        {
            if ((port & (1u << (8 + line))) == 0)
                value &= static_cast<uint8_t>(~input->effectiveRows[line]);
        }
    }

    // Bit 5 is the tape input.
    if (const std::optional<bool> level = GetRunningTapeLevel(); level && !*level)
        value &= static_cast<uint8_t>(~kTapeInputBit);

    TrapTapeLoad();
    return value;
}

void Jupiter::WritePort(uint16_t port, uint8_t value)
{
    if ((port & 1) != 0)
    {
        for (const PeripheralId id : kOddPortWriters)
        {
            if (Peripheral* device = GetPeripheral(id))
                (void)device->WritePort(port, value);
        }
        return;
    }
    // Any OUT to an even port pushes the speaker out, whatever the value.
    m_speaker.SetLevel(m_cpu.tStates, m_speaker.GetAmplitude());
    (void)TrapTapeSave(value);
}

void Jupiter::OnFrameEnd()
{
    HostServices* host = GetHost();
    if (host == nullptr || host->IsCanvasUpdating())
        RenderScreen();
    m_displayChanged = true;
}

void Jupiter::RenderScreen()
{
    const std::vector<uint8_t>& ram = GetRAM();
    for (uint32_t row = 0; row < 24; ++row)
    {
        for (uint32_t column = 0; column < 32; ++column)
        {
            const uint8_t code = ram[kVideoOffset + row * 32 + column];
            const uint8_t mask = (code & 0x80) != 0 ? 0xFF : 0x00;
            const uint8_t* shape = ram.data() + kCharacterOffset + (code & 0x7F) * 8;
            for (uint32_t line = 0; line < 8; ++line)
                m_canvas.Row(row * 8 + line)[column] = static_cast<uint8_t>(shape[line] ^ mask);
        }
    }
}
