#include "host/MachineHost.h"

#include <algorithm>
#include <limits>

#include "config/Config.h"
#include "config/ProfileManager.h"
#include "foundation/Logger.h"
#include "machine/BreakpointList.h"
#include "machine/BreakpointMachineContext.h"
#include "machine/EmulatedAudioDevice.h"
#include "machine/FrameRunner.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "peripherals/PeripheralFactory.h"
#include "machine/Machine.h"
#include "models/Speccy48.h"
#include "tools/DebuggerEvalExpr.h"

std::atomic<int32_t> MachineHost::s_nextId{0};

namespace
{

constexpr const char* kDDFDMessage =
    "Emulation has been paused due to running 64K's worth of DD/FD prefixes!";

// The highest ROM id and RAM page a breakpoint address may name; 255 stands for "any".
constexpr int64_t kHighestROMId = 19;
constexpr int64_t kHighestRAMPage = 9;
constexpr int64_t kAnyPage = 255;

std::random_device::result_type PlatformRandomSeed()
{
    std::random_device device;
    return device();
}

} // namespace

MachineHost::MachineHost() : m_id(s_nextId.fetch_add(1))
{
    m_hexDisplay = Config::Get().DebuggerResolveInHex;
    m_random.seed(PlatformRandomSeed());
    m_fileInfoLines.SetCollecting(true);
    m_tapeAutoLoad = Config::Get().TapeAutoLoad;
    m_tapeFlashLoad = Config::Get().TapeFlashLoad;
    m_debuggerEvaluator = std::make_unique<DebuggerEvalExpr>(*this);
    ApplyConfiguration();
}

MachineHost::~MachineHost()
{
    DestroyMachine();
    // Queued messages, listeners and the slots go with the members.
}

void MachineHost::DestroyMachine()
{
    // The pointer is cleared before the machine goes, so nothing reached from its destructor sees
    // a half-destroyed machine through the host. The breakpoints and the spooler hold references
    // into the machine and go right after it.
    std::unique_ptr<Machine> old = std::move(m_machine);
    old.reset();
    m_keyboardSpooler.reset();
    m_spoolerTarget.reset();
    m_breakpoints.reset();
    m_breakpointContext.reset();
}

// --- Machine creation ----------------------------------------------------------------------------

Machine* MachineHost::CreateMachine(MachineModel model)
{
    if (m_breakpointSnippetsRunning != 0)
    {
        Logger::Get().Write(1, "[HOST] A machine creation has been prevented: probably an attempt "
                               "to change the current machine in a snippet run by a breakpoint");
        m_lastCreateResult = TQError::error_creating_machine;
        return nullptr;
    }
    if (m_recorderArmed)
    {
        Logger::Get().Write(
            1, "[HOST] A machine creation has been prevented: RZX recording is in progress.");
        m_lastCreateResult = TQError::error_creating_machine;
        return nullptr;
    }
    // The active player, the imported symbols and a recording tape belong to the layers that
    // bring them; nothing of theirs exists yet to drop.
    return CreateMachineOfModel(model);
}

Machine* MachineHost::CreateMachineOfModel(MachineModel model)
{
    const int32_t number = static_cast<int32_t>(model);
    const bool built = model == MachineModel::spectrum16 || model == MachineModel::spectrum48;
    if (number >= 0 && number < kMachineModelCount && !built)
    {
        // Refused before anything changes: the run keeps the machine it has.
        Logger::Get().Write(2, "[HOST] Unable to create machine: the " +
                                   MachineModelToString(model) +
                                   " is not available in this build.");
        m_lastCreateResult = TQError::error_creating_machine;
        return nullptr;
    }

    // A new machine starts in the start-paused state, whatever state the old one was in.
    Pause(m_startPaused);
    DestroyMachine();

    if (!built)
    {
        m_lastCreateResult = TQError::error_creating_machine;
        return nullptr;
    }

    auto speccy = std::make_unique<Speccy48>(model, this);
    if (m_romCache != nullptr)
        speccy->SetROMCache(m_romCache);
    m_breakpointContext = std::make_unique<BreakpointMachineContext>(*speccy, this);
    m_breakpoints = std::make_unique<BreakpointList>(*m_breakpointContext);
    speccy->SetBreakpoints(m_breakpoints.get());
    m_spoolerTarget = std::make_unique<KeyboardSpoolerMachineTarget>(*speccy, this);
    m_keyboardSpooler = std::make_unique<KeyboardSpooler>(*m_spoolerTarget);
    // The ROM reads spooled keys through the keyboard port, and the state dump shows the queue.
    speccy->SetKeySpooler(m_keyboardSpooler.get());
    speccy->SetKeyboardSpooler(m_keyboardSpooler.get());
    m_machine = std::move(speccy);

    if (const TQError result = m_machine->Initialise(); result != TQError::ok)
    {
        Logger::Get().Write(2, "[HOST] Unable to initialise the " + MachineModelToString(model) +
                                   ": " + TQErrorToString(result));
        DestroyMachine();
        m_lastCreateResult = TQError::error_creating_machine;
        return nullptr;
    }
    m_machine->CaptureDisplay();

    NotifyListeners(HostEvent::machine_created, static_cast<uint32_t>(model));
    m_lastCreateResult = TQError::ok;
    return m_machine.get();
}

Machine* MachineHost::CreateMachineWithDefaults(MachineModel model)
{
    Machine* machine = CreateMachine(model);
    if (machine == nullptr)
        return nullptr;

    // The configured devices, plus the joystick interfaces the selected profiles need.
    const uint32_t mask = static_cast<uint32_t>(Config::Get().GetPeripherals().GetMask(model)) |
                          machine->GetJoystickPeripherals();

    bool paged_in = false;
    for (uint32_t id = 0; id < kPeripheralCount; ++id)
    {
        if ((mask & (1u << id)) == 0)
            continue;
        // A device the model cannot take is skipped without a word.
        if (!machine->SetPeripheral(id, true))
            continue;
        if (const Peripheral* device = machine->GetPeripheral(id); device && device->IsPagedIn())
            paged_in = true;
    }
    if (paged_in)
        machine->ApplyMemoryMaps();
    return machine;
}

bool MachineHost::AttachPeripheralsByMask(uint32_t mask)
{
    if (!m_machine)
        return false;
    bool needs_hard_reset = false;
    bool rebuild_maps = false;
    for (uint32_t id = 0; id < kPeripheralCount && (mask >> id) != 0; ++id)
    {
        if ((mask & (1u << id)) == 0 || m_machine->GetPeripheral(id) != nullptr)
            continue;
        if (!m_machine->SetPeripheral(id, true))
            continue;
        const Peripheral* device = m_machine->GetPeripheral(id);
        if (device == nullptr)
            continue;
        if (device->RequiresHardResetOnAttachDetach())
            needs_hard_reset = true;
        if (device->IsPageable())
            rebuild_maps = true;
    }
    if (rebuild_maps)
        m_machine->ApplyMemoryMaps();
    return needs_hard_reset;
}

void MachineHost::ApplyConfiguration()
{
    const Config& config = Config::Get();
    m_soundEnables = {config.EmulateBeeper, config.EmulateAY, config.TapeHearNoises,
                      config.HearSpeech, config.HearSamples};
    if (!m_machine)
        return;
    for (EmulatedAudioDevice* device : m_machine->GetAudioDevices())
    {
        int32_t volume = 100;
        switch (device->GetKind())
        {
        case AudioDeviceKind::speaker:
            volume = config.BeeperVolume;
            break;
        case AudioDeviceKind::tape_noise:
            volume = config.TapeVolume;
            break;
        case AudioDeviceKind::ay_chip:
            volume = config.AYVolume;
            break;
        case AudioDeviceKind::speech:
            volume = config.SpeechVolume;
            break;
        case AudioDeviceKind::sample_output:
            volume = config.SamplesVolume;
            break;
        default:
            break;
        }
        device->SetVolume(static_cast<uint32_t>(std::max(volume, 0)));
    }
}

std::unique_ptr<Peripheral> MachineHost::CreatePeripheral(Machine& machine, uint32_t id,
                                                          std::optional<int32_t> setting)
{
    return ::CreatePeripheral(machine, id, setting);
}

// --- Breakpoint addresses and snippets -----------------------------------------------------------

BreakpointEvaluator* MachineHost::GetBreakpointEvaluator()
{
    return m_debuggerEvaluator.get();
}

bool MachineHost::FindSymbol(std::string_view /*name*/, PageDescriptor& /*location*/)
{
    return false;
}

bool MachineHost::ParseBreakpointAddress(const std::string& text, PageDescriptor& out)
{
    if (text.empty())
        return false;

    std::string address_text = text;
    if (const size_t colon = text.find(':'); colon != std::string::npos)
    {
        const std::string prefix = text.substr(0, colon);
        address_text = text.substr(colon + 1);
        if (prefix.size() < 3)
            return false;
        const std::string kind = prefix.substr(0, 3);
        const bool rom = kind == "ROM" || kind == "rom";
        const bool ram = kind == "RAM" || kind == "ram";
        if (!rom && !ram)
            return false;
        int64_t page = 0;
        if (prefix.size() > 3 && m_debuggerEvaluator->Evaluate(prefix.substr(3), page))
        {
            const int64_t highest = rom ? kHighestROMId : kHighestRAMPage;
            if ((page < 0 || page > highest) && page != kAnyPage)
                return false;
            if (rom)
            {
                out.rom_id = static_cast<RomId>(page);
                out.ram_page = RamId::none;
            }
            else
            {
                out.ram_page = static_cast<RamId>(page);
                out.rom_id = RomId::none;
            }
        }
    }

    int64_t address = 0;
    if (address_text.empty() || !m_debuggerEvaluator->Evaluate(address_text, address) || address < 0 ||
        address > 0xFFFF)
        return false;
    out.address = static_cast<uint16_t>(address);
    return true;
}

TQError MachineHost::RunSnippet(uint32_t n)
{
    if (n >= SnippetStore::kSnippetCount)
    {
        AddMessageForUser("RunSnippet - snippet out of range: " + std::to_string(n),
                          MessageStyle::warning);
        return TQError::bad_param;
    }
    const Snippet* snippet = Config::Get().GetSnippets().Find(static_cast<int64_t>(n) + 1);
    if (!m_scriptRunner)
    {
        AddMessageForUser("Error while executing snippet: no script interface",
                          MessageStyle::warning);
        return TQError::script_error;
    }
    const int status = m_scriptRunner->RunBuffer(snippet != nullptr ? snippet->code : "");
    if (status == 0 || status == 1)
        return TQError::ok;
    AddMessageForUser("Error while executing snippet: script status " + std::to_string(status),
                      MessageStyle::warning);
    return TQError::script_error;
}

// --- Tick, pacing and frames ---------------------------------------------------------------------

bool MachineHost::Tick(int64_t now_ns)
{
    // The script coroutine is resumed here once the scripting layer is in place.
    if (!m_machine)
        return false;

    if (m_keyboardSpooler)
        m_keyboardSpooler->SpoolFrame();

    bool result = false;
    if (m_runState == 1)
    {
        if (m_machine->AdvancesFlashWhilePaused() && IsFrameDue(now_ns))
        {
            m_machine->AdvanceFlash();
            result = true;
        }
    }
    else
    {
        tolz80::Z80& cpu = m_machine->GetZ80();
        const uint32_t frame_length = m_machine->GetTimings().frameLength;
        if (frame_length != 0 && cpu.tStates >= frame_length)
            m_machine->SetFrameTStates(cpu.tStates % frame_length);
        if (IsFrameDue(now_ns))
        {
            RunFrame(now_ns);
            result = true;
        }
    }
    // A running GIF recording takes every Nth frame here once the recorder is in place.
    return result;
}

bool MachineHost::IsTapeRunningUnthrottled() const
{
    return m_tapeDeck && !m_tapeDeck->IsStoppedOrRecording() && Config::Get().TapeUnthrottledLoad;
}

bool MachineHost::IsFrameDue(int64_t now_ns)
{
    if (!m_nextFrameDueValid)
    {
        m_nextFrameDueNs = now_ns;
        m_nextFrameDueValid = true;
    }

    if (now_ns < m_nextFrameDueNs)
    {
        if (m_runState == 1)
            return false;
        if (m_throttle && !IsTapeRunningUnthrottled())
            return false;
    }

    uint32_t speed = Config::Get().EmulationSpeedPercent;
    if (speed == 0)
        speed = 100;
    const int64_t period_ns = static_cast<int64_t>(2000000u / speed) * 1000;
    // Frames that fell behind are not made up: the due time jumps past now in one step.
    if (period_ns > 0 && m_nextFrameDueNs <= now_ns)
        m_nextFrameDueNs += ((now_ns - m_nextFrameDueNs) / period_ns + 1) * period_ns;
    return true;
}

void MachineHost::PauseForStop()
{
    Pause(true);
}

void MachineHost::RunFrame(int64_t now_ns)
{
    if (!m_machine)
        return;

    if (m_machine->GetEventList().GetCursor() == 0)
    {
        // The recorded frame of a playing input recording is taken here once playback exists.
        m_frameStartNs = now_ns;
        m_frameStartRecorded = true;
        m_frameTimes.MarkFrameStart(now_ns);
    }

    const FrameRunResult result = FrameRunner::RunFrame(*m_machine, IsPlayingRZX());
    if (result.ddfdLoop)
    {
        PauseForStop();
        AddMessageForUser(kDDFDMessage, MessageStyle::info);
    }
    if (result.outcome == FrameRunResult::Outcome::breakpoint)
    {
        PauseForStop();
        NotifyListeners(HostEvent::breakpoint_hit, static_cast<uint32_t>(result.token));
    }
}

bool MachineHost::Pause(bool pause)
{
    const bool was_paused = m_runState == 1;
    if (pause == was_paused)
        return was_paused;
    m_runState = pause ? 1 : 0;
    NotifyListeners(HostEvent::pause_state, pause ? 1 : 0);
    return was_paused;
}

std::optional<int64_t> MachineHost::GetNextFrameDue() const
{
    if (!m_nextFrameDueValid)
        return std::nullopt;
    return m_nextFrameDueNs;
}

std::optional<int64_t> MachineHost::GetFrameStartTime() const
{
    if (!m_frameStartRecorded)
        return std::nullopt;
    return m_frameStartNs;
}

int32_t MachineHost::GetZ80Register(uint32_t index) const
{
    if (!m_machine || index >= kRegisterCount)
        return 0;
    const tolz80::Z80& cpu = m_machine->GetZ80();
    switch (index)
    {
    case 0:
        return cpu.PC;
    case 1:
        return cpu.SP();
    case 2:
        return cpu.AF();
    case 3:
        return cpu.BC();
    case 4:
        return cpu.DE();
    case 5:
        return cpu.HL();
    case 6:
        return cpu.AF2();
    case 7:
        return cpu.BC2();
    case 8:
        return cpu.DE2();
    case 9:
        return cpu.HL2();
    case 10:
        return cpu.IX();
    case 11:
        return cpu.IY();
    case 12:
        return cpu.I;
    case 13:
        return cpu.VisibleR();
    case 14:
        return cpu.IM;
    case 15:
        return cpu.WZ();
    case 16:
        return cpu.IM == 2 ? (cpu.I << 8) | cpu.interruptBusByte : 0x38;
    case 17:
        // Q: F as the last instruction left it when that instruction changed the flags.
        return cpu.lastInstructionSetFlags ? cpu.F() : 0;
    case 18:
        return cpu.IFF1 ? 1 : 0;
    case 19:
        return cpu.IFF2 ? 1 : 0;
    case 20:
        return cpu.halted ? 1 : 0;
    case 21:
        return cpu.postEI ? 1 : 0;
    default:
        return 0;
    }
}

void MachineHost::SetZ80Register(uint32_t index, uint32_t value)
{
    if (!m_machine)
        return;
    tolz80::Z80& cpu = m_machine->GetZ80();
    const auto word = static_cast<uint16_t>(value);
    const auto byte = static_cast<uint8_t>(value);
    switch (index)
    {
    case 0:
        cpu.PC = word;
        break;
    case 1:
        cpu.SetSP(word);
        break;
    case 2:
        cpu.SetAF(word);
        break;
    case 3:
        cpu.SetBC(word);
        break;
    case 4:
        cpu.SetDE(word);
        break;
    case 5:
        cpu.SetHL(word);
        break;
    case 6:
        cpu.SetAF2(word);
        break;
    case 7:
        cpu.SetBC2(word);
        break;
    case 8:
        cpu.SetDE2(word);
        break;
    case 9:
        cpu.SetHL2(word);
        break;
    case 10:
        cpu.SetIX(word);
        break;
    case 11:
        cpu.SetIY(word);
        break;
    case 12:
        cpu.I = byte;
        break;
    case 13:
        cpu.SetVisibleR(byte);
        break;
    case 14:
        if (byte <= 2)
            cpu.IM = byte;
        break;
    case 15:
        cpu.SetWZ(word);
        break;
    case 18:
        if (byte <= 1)
            cpu.IFF1 = byte == 1;
        break;
    case 19:
        if (byte <= 1)
            cpu.IFF2 = byte == 1;
        break;
    case 20:
        cpu.halted = word != 0;
        break;
    case 21:
        cpu.postEI = word != 0;
        break;
    default:
        // intvec and affectedflags are read-only; unknown indices are ignored.
        break;
    }
}

void MachineHost::SetDisplayHex(bool on)
{
    Config::Get().DebuggerResolveInHex = on;
    if (on != m_hexDisplay)
    {
        m_hexDisplay = on;
        NotifyListeners(HostEvent::hex_display, 0);
    }
}

bool MachineHost::IsPlayingRZX() const
{
    // No recording player exists until the recording layer brings one.
    return false;
}

// --- GIF recording -------------------------------------------------------------------------------

TQError MachineHost::StartGIFRecording(const std::filesystem::path& /*path*/, int32_t /*fps*/,
                                       bool /*include_border*/)
{
    if (!m_machine)
        return TQError::no_machine;
    // The GIF encoder is not part of this build yet.
    return TQError::not_supported;
}

// --- Messages for the user -----------------------------------------------------------------------

void MachineHost::AddMessageForUser(const std::string& text, MessageStyle style, int32_t flags)
{
    std::lock_guard lock(m_messageMutex);
    if (m_messages.size() > kMaxWaitingMessages)
    {
        Logger::Get().Write(1, "[HOST] MessageForUser discarded - currently " +
                                   std::to_string(m_messages.size()) +
                                   " in queue. Message: " + text);
        return;
    }
    m_messages.push_back(UserMessage{text, style, flags});
}

void MachineHost::AddMessageForUser(const std::string& text, int style)
{
    const int clamped = style >= 0 && style <= 3 ? style : 0;
    AddMessageForUser(text, static_cast<MessageStyle>(clamped), 0);
}

void MachineHost::AddMessageLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i != 0)
            text += '\n';
        text += lines[i];
    }
    AddMessageForUser(text, MessageStyle::error);
}

bool MachineHost::PopMessageForUser(UserMessage& out)
{
    std::lock_guard lock(m_messageMutex);
    if (m_messages.empty())
        return false;
    out = std::move(m_messages.front());
    m_messages.pop_front();
    return true;
}

void MachineHost::ClearMessagesForUser()
{
    std::lock_guard lock(m_messageMutex);
    m_messages.clear();
}

size_t MachineHost::GetMessageCount() const
{
    std::lock_guard lock(m_messageMutex);
    return m_messages.size();
}

void MachineHost::SetFlushMessagesCallback(std::function<void()> callback)
{
    m_flushMessages = std::move(callback);
}

void MachineHost::FlushMessagesForUser()
{
    if (m_flushMessages)
        m_flushMessages();
}

// --- Listeners -----------------------------------------------------------------------------------

void MachineHost::AddListener(HostListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard lock(m_listenerMutex);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void MachineHost::RemoveListener(HostListener* listener)
{
    std::lock_guard lock(m_listenerMutex);
    std::erase(m_listeners, listener);
}

void MachineHost::NotifyListeners(HostEvent event, uint32_t value)
{
    // The guard releases the lock also when a listener throws.
    std::lock_guard lock(m_listenerMutex);
    for (HostListener* listener : m_listeners)
        listener->OnHostEvent(event, value);
}

// --- Switches and slots --------------------------------------------------------------------------

void MachineHost::SetAudioMuted(bool on)
{
    if (on == m_audioMuted)
        return;
    m_audioMuted = on;
    if (m_machine)
        NotifyListeners(HostEvent::audio_muted, on ? 1 : 0);
}

void MachineHost::SetThrottle(bool on)
{
    if (on == m_throttle)
        return;
    m_throttle = on;
    if (m_machine)
        NotifyListeners(HostEvent::throttle, on ? 1 : 0);
}

void MachineHost::EndBreakpointSnippet()
{
    if (m_breakpointSnippetsRunning > 0)
        --m_breakpointSnippetsRunning;
}

void MachineHost::SetScriptRunner(std::unique_ptr<BreakpointScriptRunner> runner)
{
    m_scriptRunner = std::move(runner);
}

void MachineHost::SetTapeDeck(std::unique_ptr<CassetteDeckBase> deck)
{
    m_tapeDeck = std::move(deck);
}
