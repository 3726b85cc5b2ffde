#include "host/MachineHost.h"

#include <algorithm>

#include "assembler/Z80Assembler.h"
#include "config/Config.h"
#include "foundation/Logger.h"
#include "machine/BreakpointList.h"
#include "machine/BreakpointMachineContext.h"
#include "machine/EmulatedAudioDevice.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "machine/Machine.h"
#include "models/Speccy48.h"
#include "peripherals/PeripheralFactory.h"
#include "tape/CassetteDeck.h"
#include "tools/DebuggerEvalExpr.h"
#include "tools/Disassembler.h"

std::atomic<int32_t> MachineHost::s_nextId{0};

namespace
{

std::random_device::result_type PlatformRandomSeed()
{
    std::random_device device;
    return device();
}

} // namespace

MachineHost::MachineHost()
    : m_id(s_nextId.fetch_add(1)), m_symbols([this] { return m_machine.get(); })
{
    m_hexDisplay = Config::Get().DebuggerResolveInHex;
    m_random.seed(PlatformRandomSeed());
    m_fileInfoLines.SetCollecting(true);
    m_tapeAutoLoad = Config::Get().TapeAutoLoad;
    m_tapeFlashLoad = Config::Get().TapeFlashLoad;
    m_debuggerEvaluator = std::make_unique<DebuggerEvalExpr>(*this);
    SetTapeDeck(std::make_unique<CassetteDeck>(*this));
    ApplyConfiguration();
}

MachineHost::~MachineHost()
{
    // The deck tells the listeners that its tape goes, so it goes while they and their lock exist.
    SetTapeDeck(nullptr);
    m_symbols.ClearLoadedSymbols();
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
    // The active player and a recording tape belong to the layers that bring them; nothing of
    // theirs exists yet to drop.
    m_symbols.ClearLoadedSymbols();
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
    speccy->SetTapeDeck(&m_speccyTapeDeck);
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

// --- Switches and slots --------------------------------------------------------------------------

void MachineHost::SetDisplayHex(bool on)
{
    Config::Get().DebuggerResolveInHex = on;
    if (on != m_hexDisplay)
    {
        m_hexDisplay = on;
        NotifyListeners(HostEvent::hex_display, 0);
    }
}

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

void MachineHost::SetScriptRunner(std::unique_ptr<BreakpointScriptRunner> runner)
{
    m_scriptRunner = std::move(runner);
}

void MachineHost::SetTapeDeck(std::unique_ptr<CassetteDeckBase> deck)
{
    m_cassetteDeck = dynamic_cast<CassetteDeck*>(deck.get());
    m_speccyTapeDeck.SetDeck(m_cassetteDeck);
    m_tapeDeck = std::move(deck);
}
