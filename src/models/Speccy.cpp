#include "models/Speccy.h"

#include <algorithm>

#include "config/Config.h"
#include "config/ProfileManager.h"
#include "foundation/Utils.h"
#include "machine/BreakpointList.h"
#include "machine/KeyboardSpooler.h"
#include "machine/ROMCache.h"
#include "models/KeyboardInput.h"
#include "models/SpeccyPortPolling.h"
#include "models/SpeccyTapeDeck.h"
#include "models/SpeccyTimings.h"

namespace
{

// System variables the keyboard assist looks at.
constexpr uint16_t kSysVarKSTATE0 = 0x5C00;
constexpr uint16_t kSysVarKSTATE4 = 0x5C04;
constexpr uint16_t kSysVarERRNR = 0x5C3A;
constexpr uint16_t kSysVarELine = 0x5C59;

// A key code from its half-row (0 the row of port $7FFE .. 7 that of $FEFE) and its data bit.
constexpr uint16_t Key(uint32_t half_row, uint32_t bit)
{
    return static_cast<uint16_t>(half_row | ((4 - bit) << 3));
}

constexpr uint16_t kNoKeyCode = 0xFF;
constexpr uint16_t kCapsShift = Key(7, 0);
constexpr uint16_t kSymbolShift = Key(0, 1);
constexpr uint16_t kKey0 = Key(3, 0);
constexpr uint16_t kKey1 = Key(4, 0);
constexpr uint16_t kKey2 = Key(4, 1);
constexpr uint16_t kKey3 = Key(4, 2);
constexpr uint16_t kKey4 = Key(4, 3);
constexpr uint16_t kKey5 = Key(4, 4);
constexpr uint16_t kKey6 = Key(3, 4);
constexpr uint16_t kKey7 = Key(3, 3);
constexpr uint16_t kKey8 = Key(3, 2);
constexpr uint16_t kKey9 = Key(3, 1);

// Keys of a PC keyboard that the Spectrum types as a shifted pair: the keyboard's state word bit,
// the shift and the key.
struct ExtendedKey
{
    uint16_t bit;
    uint16_t shift;
    uint16_t key;
};

// clang-format off
constexpr std::array<ExtendedKey, 9> kExtendedKeys = {{
    {0x0040, kCapsShift,   kKey0},     // DELETE
    {0x0080, kSymbolShift, Key(2, 1)}, // ;  (O)
    {0x0100, kSymbolShift, Key(0, 2)}, // .  (M)
    {0x0200, kSymbolShift, Key(0, 3)}, // ,  (N)
    {0x0400, kSymbolShift, Key(1, 3)}, // -  (J)
    {0x0800, kSymbolShift, Key(1, 1)}, // =  (L)
    {0x1000, kSymbolShift, kKey3},     // #
    {0x2000, kSymbolShift, Key(7, 4)}, // /  (V)
    {0x4000, kSymbolShift, kKey7},     // '
}};

// Joysticks that are only key presses: per direction bit (left, right, up, down, fire) up to two
// keys.
struct JoystickKeys
{
    EmulatedJoystick type;
    std::array<std::array<uint16_t, 2>, 5> keys;
};

constexpr std::array<JoystickKeys, 4> kJoystickKeys = {{
    {EmulatedJoystick::native_cursor_keys,
     {{{kCapsShift, kKey5}, {kCapsShift, kKey8}, {kCapsShift, kKey7}, {kCapsShift, kKey6},
       {kCapsShift, kSymbolShift}}}},
    {EmulatedJoystick::cursor_agf_protek,
     {{{kKey5, kNoKeyCode}, {kKey8, kNoKeyCode}, {kKey7, kNoKeyCode}, {kKey6, kNoKeyCode},
       {kKey0, kNoKeyCode}}}},
    {EmulatedJoystick::sinclair_port1,
     {{{kKey6, kNoKeyCode}, {kKey7, kNoKeyCode}, {kKey9, kNoKeyCode}, {kKey8, kNoKeyCode},
       {kKey0, kNoKeyCode}}}},
    {EmulatedJoystick::sinclair_port2,
     {{{kKey1, kNoKeyCode}, {kKey2, kNoKeyCode}, {kKey4, kNoKeyCode}, {kKey3, kNoKeyCode},
       {kKey5, kNoKeyCode}}}},
}};
// clang-format on

} // namespace

Speccy::Speccy(MachineModel model, HostServices* host)
    : Machine(model, host), m_cpu(*this), m_issue2(Config::Get().Issue2)
{
    m_canvas.SetHasBorder(true);
    m_displayChanged = true;
    RegisterEvents();
}

Speccy::~Speccy()
{
    if (m_beeper)
        RemoveAudioDevice(m_beeper.get());
}

ROMCache& Speccy::GetROMCache() const
{
    return m_romCache != nullptr ? *m_romCache : ROMCache::Get();
}

uint8_t Speccy::GetContentionDelay(uint32_t column) const
{
    return GetSpeccyTimingSpec(GetEffectiveModel()).contentionPattern[column & 7];
}

void Speccy::SetupTimings()
{
    MachineTimings& timings = GetTimings();
    timings.displayWidth = kSpeccyDisplayWidth;
    timings.visibleWidth = kSpeccyVisibleWidth;
    timings.displayHeight = kSpeccyDisplayHeight;
    timings.leftBorder = kSpeccyBorderWidth;
    timings.rightBorder = kSpeccyBorderWidth;
    timings.interruptLength = 32;
    SetTimings(timings);
    timings.visibleHeight = timings.bottomBorder + timings.topBorder + timings.displayHeight;
    if (SupportsLateTimings() && Config::Get().LateTimings)
    {
        ++timings.firstContended;
        ++timings.displayFetch;
    }

    ContentionTable::Layout layout{.firstContendedTState = timings.firstContended,
                                   .tStatesPerLine = timings.lineLength,
                                   .linesBeforeDisplay = timings.linesBeforeDisplay,
                                   .displayHeight = timings.displayHeight,
                                   .pattern = {}};
    for (uint32_t column = 0; column < layout.pattern.size(); ++column)
        layout.pattern[column] = GetContentionDelay(column);
    m_contention.Build(layout);
}

void Speccy::AttachSoundDevices()
{
    auto beeper = std::make_unique<Beeper>(AudioDeviceKind::speaker);
    beeper->ApplyVolumeSetting();
    beeper->SetFrameLength(GetTimings().frameLength);
    if (m_beeper)
        RemoveAudioDevice(m_beeper.get());
    m_beeper = std::move(beeper);
    AddAudioDevice(m_beeper.get());

    AttachBuiltInSoundChip();

    // A countdown left over from a recording must not stop the new machine's first frames.
    RemoveRCountdownBreakpoints();

    m_cpu.SetWZ(0);
    SetElapsedBase(0);
    m_cpu.tStates = 0;

    m_canvas.ResetBorderState();
    m_canvas.SetTimings(GetTimings());

    GetEventList().Clear();
    ScheduleFrameEvents();
}

void Speccy::Reset()
{
    for (int pair : {tolz80::PairAF, tolz80::PairBC, tolz80::PairDE, tolz80::PairHL, tolz80::PairIX,
                     tolz80::PairIY, tolz80::PairAF2, tolz80::PairBC2, tolz80::PairDE2,
                     tolz80::PairHL2, tolz80::PairSP, tolz80::PairWZ})
        m_cpu.SetPair(pair, 0xFFFF);
    m_cpu.PC = 0;
    m_cpu.IFF1 = false;
    m_cpu.IFF2 = false;
    m_cpu.I = 0;
    m_cpu.R = 0;
    m_cpu.RBit7 = 0;
    m_cpu.currentInstructionAddress = 0;
    m_cpu.indexSelector = 0;
    m_cpu.afterLdAIR = false;
    m_cpu.nmiLine = 1;
    m_cpu.intLine = 1;
    m_cpu.memoryCycle = false;
    m_cpu.IM = 0;
    m_cpu.halted = false;
    m_cpu.postEI = false;
    m_cpu.nmiPending = false;
    m_cpu.lastInstructionSetFlags = false;
    m_cpu.inOpcodeFetch = false;

    SetElapsedTStates(0);
    m_flashCounter = 0;
    m_canvas.SetFlashPhase(false);
    m_lastFE = 0x18;
    m_canvas.RestartBorderLog(0, 0);

    for (uint32_t id = 0; id < kPeripheralCount; ++id)
    {
        if (Peripheral* device = GetPeripheral(id))
            device->Reset();
    }
    ResetBuiltInSoundChip();
    UpdateMemoryMap();
}

void Speccy::OnFrameStart()
{
    m_canvas.RestartBorderLog(GetFrameTStates(), m_lastFE & 7);
    BeginDisplayFrame();
}

void Speccy::OnFrameEnd()
{
    AdvanceFlash();
    m_displayChanged = true;
    m_canvas.EndBorderFrame();
    AssertInterrupt();
}

void Speccy::AssertInterrupt()
{
    m_intRetriggered = false;
    m_cpu.intLine = 0;
}

void Speccy::SetINTLineHigh()
{
    m_cpu.intLine = 1;
}

void Speccy::OnPlayerDetached()
{
    GetEventList().Clear();
    ScheduleFrameEvents();
    RemoveRCountdownBreakpoints();
}

void Speccy::RemoveRCountdownBreakpoints()
{
    if (m_breakpoints != nullptr)
    {
        m_breakpoints->RemoveRCountdownBreakpoints();
        return;
    }
    m_cpu.rCountdown = 0;
    m_cpu.rCountdownArmed = false;
}

void Speccy::OnPlaybackStopped()
{
    OnPlayerDetached();
}

void Speccy::AdvanceFlash()
{
    const bool phase = m_flashCounter > 15;
    if (phase != m_canvas.GetFlashPhase())
        m_displayChanged = true;
    m_canvas.SetFlashPhase(phase);
    m_flashCounter = (m_flashCounter + 1) & 31;
}

bool Speccy::SetROMImages(std::span<const uint8_t> bytes, uint32_t first_rom_index)
{
    std::vector<ROMImage>& roms = GetROMImageList();
    if (first_rom_index >= roms.size())
        return false;
    constexpr size_t kROMSize = 0x4000;
    bool replaced = false;
    size_t offset = 0;
    for (size_t index = first_rom_index; index < roms.size(); ++index)
    {
        if (bytes.size() - offset < kROMSize)
            break;
        if (!roms[index].data.empty())
        {
            roms[index].data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + kROMSize));
            roms[index].custom = true;
            replaced = true;
        }
        offset += kROMSize;
    }
    if (replaced)
        GetMemoryRegions().clear();
    return replaced;
}

bool Speccy::GetROMImages(std::vector<uint8_t>& bytes) const
{
    const std::vector<ROMImage>& roms = GetROMImageList();
    if (std::none_of(roms.begin(), roms.end(), [](const ROMImage& rom) { return rom.custom; }))
        return false;
    bytes.clear();
    for (const ROMImage& rom : roms)
        bytes.insert(bytes.end(), rom.data.begin(), rom.data.end());
    return true;
}

void Speccy::LoadMemoryImage(std::span<const uint8_t> bytes)
{
    uint16_t address = 0x4000;
    for (uint8_t byte : bytes)
        WriteByte(address++, byte);
}

void Speccy::ListRAMPages(std::vector<uint8_t>& pages) const
{
    if (m_ramTop > 0x7FFF)
    {
        pages.push_back(0);
        pages.push_back(2);
    }
    pages.push_back(5);
}

std::span<uint8_t> Speccy::GetRAMPageSpan(uint8_t ram_page)
{
    uint8_t* page = GetRAMPage(ram_page);
    if (page == nullptr)
        return {};
    return {page, 0x4000};
}

void Speccy::GetMemoryLayout(MemoryLayout& layout) const
{
    layout.lowestAddress = 0;
    layout.highestAddress = m_ramTop;
}

bool Speccy::ComparePagedLocations(const PageDescriptor& a, const PageDescriptor& b) const
{
    if ((a.address < 0x4000) != (b.address < 0x4000))
        return false;
    return a.rom_id != b.rom_id || a.ram_page != b.ram_page;
}

void Speccy::DumpState(std::vector<std::string>& lines) const
{
    lines.push_back("  RAM Top: " + utils::HexWord(m_ramTop));
    lines.push_back("  Last port $FE value: " + utils::HexByte(m_lastFE));
}

void Speccy::CaptureDisplay()
{
    const uint8_t* screen = GetScreenMemory();
    for (uint32_t y = 0; y < kSpeccyDisplayHeight; ++y)
    {
        uint8_t* row = m_canvas.Row(y);
        std::copy_n(screen + ULAFetch::BitmapLineOffset(y), 32, row);
        std::copy_n(screen + ULAFetch::AttributeLineOffset(y), 32, row + 32);
    }
    m_displayChanged = true;
}

void Speccy::SetKeyInMatrix(std::span<uint8_t> matrix, uint16_t key_code) const
{
    const uint32_t half_row = key_code & 7;
    const uint32_t key = (key_code >> 3) & 0x0F;
    if (key_code == 0xFF || key > 4 || matrix.size() < 8)
        return;
    matrix[7 - half_row] |= static_cast<uint8_t>(1u << (4 - key));
}

uint32_t Speccy::IsReadyToSpoolLine(std::optional<uint8_t>& /*error_code*/) const
{
    return ReadByte(PeekWord(kSysVarELine)) == 0x0D ? 0 : 1;
}

std::string Speccy::GetErrorText(uint8_t code) const
{
    if (!IsValidErrorCode(code))
        return "<Bad Error # " + std::to_string(code) + ">";
    return {};
}

void Speccy::ApplyIOContention(uint16_t port)
{
    m_cpu.tStates = m_contention.AfterIOContention(m_cpu.tStates, port, m_contendBusCycles,
                                                   IsAreaContended(port));
}

ULAFetch Speccy::GetULAFetch(uint32_t tState) const
{
    const MachineTimings& timings = GetTimings();
    return ULAFetch::At(tState, timings.displayFetch, timings.lineLength, GetScreenMemory());
}

uint8_t Speccy::GetFloatingBusValue(uint16_t /*port*/)
{
    return GetULAFetch(m_cpu.tStates).byte;
}

uint8_t Speccy::ReadPort(uint16_t port)
{
    // Devices in their fixed order; a later answer replaces an earlier one.
    uint8_t value = 0xFF;
    bool answered = false;
    if (GetAttachedMask() != 0)
    {
        for (PeripheralId id : kSpeccyReadPollOrder)
        {
            if (Peripheral* device = GetPeripheral(PeripheralIndex(id)))
                answered |= device->ReadPort(port, value);
        }
    }
    answered |= ReadBuiltInSoundChip(port, value);
    if (GetAttachedMask() != 0)
    {
        if (Peripheral* device = GetPeripheral(PeripheralIndex(kSpeccyReadAfterAY)))
            answered |= device->ReadPort(port, value);
        // The MicroSource drives the bus over everything else.
        if (Peripheral* device = GetPeripheral(PeripheralIndex(kSpeccyReadLast)))
        {
            if (device->ReadPort(port, value))
                return value;
        }
    }
    if (answered)
        return value;

    if ((port & 1) != 0)
        return GetFloatingBusValue(port);

    // The ULA: no key pressed, EAR low. The EAR input picks up the ULA's own output: bit 4 (EAR)
    // always, and on an Issue 2 board bit 3 (MIC) too.
    value = 0xBF;
    const bool issue2_mic =
        m_issue2 && GetModel() <= MachineModel::spectrum48 && (m_lastFE & 0x08) != 0;
    if ((m_lastFE & 0x10) != 0 || issue2_mic)
        value = 0xFF;

    if (m_tapeDeck != nullptr && m_tapeDeck->IsTapeLoaded())
    {
        if (m_tapeDeck->IsPlaying() && !m_tapeDeck->IsPaused())
            value = static_cast<uint8_t>((value & ~0x40) | (m_tapeDeck->GetEarLevel() ? 0x40 : 0));
        uint8_t loaded = value;
        if (m_tapeDeck->OnEarRead(loaded))
            return loaded;
    }
    return ReadKeyboard(port, value);
}

uint16_t Speccy::GetSpooledKey()
{
    return m_keySpooler != nullptr ? m_keySpooler->GetSpooledKey() : kNoKey;
}

void Speccy::SetKeySpooler(KeyboardSpooler* spooler)
{
    m_keySpooler = spooler;
    SetKeyboardSpooler(spooler);
}

uint8_t Speccy::ReadKeyboard(uint16_t port, uint8_t value)
{
    const uint16_t spooled = GetSpooledKey();
    for (uint16_t code :
         {static_cast<uint16_t>(spooled >> 8), static_cast<uint16_t>(spooled & 0xFF)})
    {
        if (code == 0xFF)
            continue;
        const uint32_t half_row = code & 7;
        const uint32_t key = (code >> 3) & 0x0F;
        if ((port & (1u << (15 - half_row))) == 0 && key <= 4)
            value &= static_cast<uint8_t>(~(1u << (4 - key)));
    }

    KeyboardInput* input = GetKeyboardInput();
    if (input == nullptr || (m_keySpooler != nullptr && m_keySpooler->IsTyping()))
        return value;

    if (input->changeCount != m_keyboardGeneration)
    {
        UpdateKeyboardMatrix(*input);
        m_keyboardGeneration = input->changeCount;
        m_keyCacheValid = false;
    }
    const uint8_t high = static_cast<uint8_t>(port >> 8);
    if (m_keyCacheValid && m_cachedHighByte == high)
        return static_cast<uint8_t>((value & 0xE0) | m_cachedKeyBits);

    for (uint32_t line = 0; line < 8; ++line)
    {
        if ((high & (1u << line)) == 0)
            value &= static_cast<uint8_t>(~input->effectiveRows[line]);
    }
    m_cachedHighByte = high;
    m_cachedKeyBits = value & 0x1F;
    m_keyCacheValid = true;
    return value;
}

void Speccy::UpdateKeyboardMatrix(KeyboardInput& input) const
{
    input.effectiveRows = input.baseRows;
    auto press = [&input, this](uint16_t code) { SetKeyInMatrix(input.effectiveRows, code); };

    std::array<ProfileSelection, kControllerTypeCount>& selections =
        ProfileManager::Get().GetSelections();
    for (size_t slot = 0; slot < selections.size(); ++slot)
    {
        const ControllerProfile* profile = selections[slot].profile;
        if (profile == nullptr)
            continue;
        const bool keyboard = slot == static_cast<size_t>(ControllerType::keyboard);
        const bool applies = keyboard ? profile->emulatedJoystick == EmulatedJoystick::comcon
                                      : profile->emulatedJoystick != EmulatedJoystick::none;
        if (!applies)
            continue;
        uint32_t word = input.stateWords[slot];
        KeyboardSpooler::ApplyControllerToKeyboard(*profile, word, input.buttonWords[slot], press);
        input.stateWords[slot] = static_cast<uint16_t>(word);
    }

    const uint16_t extended = input.stateWords[static_cast<size_t>(ControllerType::keyboard)];
    for (const ExtendedKey& entry : kExtendedKeys)
    {
        if ((extended & entry.bit) != 0)
        {
            press(entry.shift);
            press(entry.key);
        }
    }

    for (const JoystickKeys& joystick : kJoystickKeys)
    {
        uint32_t word = 0;
        for (size_t slot = 0; slot < selections.size(); ++slot)
        {
            const ControllerProfile* profile = selections[slot].profile;
            if (profile != nullptr && profile->emulatedJoystick == joystick.type)
                word |= input.stateWords[slot];
        }
        for (size_t direction = 0; direction < joystick.keys.size(); ++direction)
        {
            if ((word & (1u << direction)) == 0)
                continue;
            for (uint16_t code : joystick.keys[direction])
            {
                if (code != kNoKeyCode)
                    press(code);
            }
        }
    }
}

bool Speccy::IsSystemReadyForKeyboardAssist() const
{
    const uint16_t iy = m_cpu.IY();
    return (iy == kSysVarERRNR || iy == 0x5C80) && ReadByte(kSysVarKSTATE0) == 0xFF &&
           ReadByte(kSysVarKSTATE4) == 0xFF;
}

void Speccy::WritePort(uint16_t port, uint8_t value)
{
    bool answered = false;
    if (GetAttachedMask() != 0)
    {
        for (PeripheralId id : kSpeccyWritePollOrder)
        {
            if (Peripheral* device = GetPeripheral(PeripheralIndex(id)))
                answered |= device->WritePort(port, value);
        }
    }
    if (WriteBuiltInSoundChip(port, value))
        return;
    if (answered || (port & 1) != 0)
        return;

    const uint32_t t = m_cpu.tStates;
    m_lastFE = value;
    if (m_beeper)
        m_beeper->SetLevel(t, (value & 0x10) != 0 ? m_beeper->GetAmplitude() : 0);
    m_canvas.AddBorderChange(t, value & 7);

    if ((port & 0xFF) == 0xFE && (value & 0x08) == 0 && m_tapeDeck != nullptr &&
        m_tapeDeck->IsRecording())
        (void)TrySaveTrap();
}

bool Speccy::TrySaveTrap()
{
    // The ROM's SA-BYTES with interrupts off: IX the start, DE the length, A' the flag byte.
    const uint32_t ix = m_cpu.IX();
    const uint32_t de = m_cpu.DE();
    const uint8_t flag = static_cast<uint8_t>(m_cpu.AF2() >> 8);
    if (m_cpu.IFF1 || (flag != 0x00 && flag != 0xFF) || m_cpu.B() != 0)
        return false;
    // A block must lie within memory, and DE = 0 would be a block of -1 bytes.
    if (de == 0 || ix + de > 0x10000)
        return false;
    if (!m_tapeDeck->AddSavedTAPBlock(static_cast<uint16_t>(ix + 1), static_cast<uint16_t>(de - 1),
                                      static_cast<uint8_t>(flag >> 7)))
        return false;

    m_cpu.SetDE(0xFFFF);
    const uint16_t af = m_cpu.AF();
    m_cpu.SetAF(m_cpu.AF2());
    m_cpu.SetAF2(af);
    m_cpu.SetIX(static_cast<uint16_t>(ix + de));
    const uint16_t sp = m_cpu.SP();
    m_cpu.PC = PeekWord(sp);
    m_cpu.SetSP(static_cast<uint16_t>(sp + 2));
    return true;
}
