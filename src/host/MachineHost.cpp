#include "host/MachineHost.h"

#include "host/AnimatedGIF.h"

#include <algorithm>

#include "assembler/Z80Assembler.h"
#include "config/Config.h"
#include "foundation/Logger.h"
#include "host/HostLog.h"
#include "lua/LuaInterface.h"
#include "lua/TestSets.h"
#include "machine/BreakpointList.h"
#include "machine/BreakpointMachineContext.h"
#include "machine/EmulatedAudioDevice.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "machine/Machine.h"
#include "machine/MachineDiagnostics.h"
#include "models/MachineFactory.h"
#include "peripherals/PeripheralFactory.h"
#include "snapshots/SnapshotReader.h"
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
    m_placeholderReader.reset(SnapshotReader::CreatePlaceholder(*this).release());
    m_rzxRecorder = std::make_unique<RZXRecorder>(*this);
    SetTapeDeck(std::make_unique<CassetteDeck>(*this));
    ApplyConfiguration();
    // Last: the extension functions may reach everything above.
    m_lua = LuaInterface::Create(*this);
}

MachineHost::~MachineHost()
{
    // The deck tells the listeners that its tape goes, so it goes while they and their lock exist.
    SetTapeDeck(nullptr);
    // A recording still open is completed: the file is written.
    m_gifRecorder.reset();
    m_rzxRecorder->Suspend();
    m_symbols.ClearLoadedSymbols();
    m_pokes.Clear();
    DestroyMachine();
    // Queued messages, listeners and the slots go with the members.
}

bool MachineHost::ReleaseMachine()
{
    DestroyMachine();
    return m_failedWriteBacks.load() == 0;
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

bool MachineHost::RefuseCreationInSnippet()
{
    if (m_breakpointSnippetsRunning == 0)
        return false;
    Logger::Get().Write(LogSeverity::warning,
                        "[HOST] A machine creation has been prevented: probably an attempt "
                        "to change the current machine in a snippet run by a breakpoint");
    m_lastCreateResult = TQError::error_creating_machine;
    return true;
}

TQError MachineHost::CheckMachineChange()
{
    if (m_breakpointSnippetsRunning == 0)
        return TQError::ok;
    LogHost(LogSeverity::info,
            "A machine change has been prevented - probably an attempt to change the "
            "current machine in a snippet run by a breakpoint");
    return TQError::prohibited;
}

Machine* MachineHost::CreateMachine(MachineModel model)
{
    if (RefuseCreationInSnippet())
        return nullptr;
    if (m_rzxRecorder->IsRecording())
    {
        Logger::Get().Write(
            LogSeverity::warning,
            "[HOST] A machine creation has been prevented: RZX recording is in progress.");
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
    const bool built = IsMachineBuilt(model);
    if (number >= 0 && number < kMachineModelCount && !built)
    {
        // Refused before anything changes: the run keeps the machine it has.
        Logger::Get().Write(LogSeverity::error, "[HOST] Unable to create machine: the " +
                                                    MachineModelToString(model) +
                                                    " is not available in this build.");
        m_lastCreateResult = TQError::error_creating_machine;
        return nullptr;
    }

    // A new machine starts in the start-paused state, whatever state the old one was in. Trainers
    // read against the old machine do not apply to the new one.
    if (!m_recorderLoading)
        m_rzxRecorder->OnMachineReplaced();
    Pause(m_startPaused);
    m_pokes.Clear();
    DestroyMachine();
    m_pokes.Clear();

    if (!built)
    {
        m_lastCreateResult = TQError::error_creating_machine;
        return nullptr;
    }

    std::unique_ptr<Machine> machine = MakeMachine(model, this);
    if (m_romCache != nullptr)
        machine->SetROMCache(m_romCache);
    m_breakpointContext = std::make_unique<BreakpointMachineContext>(*machine, this);
    m_breakpoints = std::make_unique<BreakpointList>(*m_breakpointContext);
    machine->SetBreakpoints(m_breakpoints.get());
    m_spoolerTarget = std::make_unique<KeyboardSpoolerMachineTarget>(*machine, this);
    m_keyboardSpooler = std::make_unique<KeyboardSpooler>(*m_spoolerTarget);
    // The ROM reads spooled keys through the keyboard port, and the state dump shows the queue.
    machine->SetKeyboardSpooler(m_keyboardSpooler.get());
    ConnectTapeDeck(*machine, &m_speccyTapeDeck);
    m_machine = std::move(machine);

    if (const TQError result = m_machine->Initialise(); result != TQError::ok)
    {
        Logger::Get().Write(LogSeverity::error, "[HOST] Unable to initialise the " +
                                                    MachineModelToString(model) + ": " +
                                                    TQErrorToString(result));
        DestroyMachine();
        m_lastCreateResult = TQError::error_creating_machine;
        return nullptr;
    }
    m_machine->CaptureDisplay();

    NotifyListeners(HostEvent::machine_created, static_cast<uint32_t>(model));
    m_lastCreateResult = TQError::ok;
    return m_machine.get();
}

void MachineHost::ResetMachine(bool hard)
{
    // The frame that runs a breakpoint's snippet goes on over the machine afterwards: a hard reset
    // from there is refused before anything of the run changes. A soft reset keeps the machine.
    if (hard && RefuseCreationInSnippet())
        return;
    DropActivePlayer();
    m_symbols.ClearLoadedSymbols();
    if (!m_machine)
        return;
    if (hard)
    {
        const MachineModel model = m_machine->GetModel();
        DestroyMachine();
        m_pokes.Clear();
        (void)CreateMachineWithDefaults(model);
        return;
    }
    m_machine->Reset();
    NotifyListeners(HostEvent::snapshot_loaded, 0);
}

bool MachineHost::EvaluateDebuggerExpression(const std::string& text, int64_t& value)
{
    return m_debuggerEvaluator->Evaluate(text, value);
}

Machine* MachineHost::CreateMachineWithDefaults(MachineModel model)
{
    Machine* machine = CreateMachine(model);
    if (machine == nullptr)
        return nullptr;

    // The configured devices, plus the joystick interfaces the selected profiles need.
    const uint32_t mask = static_cast<uint32_t>(Config::Get().GetPeripherals().GetMask(model)) |
                          machine->GetJoystickPeripherals();
    (void)machine->AttachPeripherals(mask);
    return machine;
}

bool MachineHost::AttachPeripheralsByMask(uint32_t mask)
{
    return m_machine ? m_machine->AttachPeripherals(mask) : false;
}

void MachineHost::ApplyConfiguration()
{
    const Config& config = Config::Get();
    m_soundEnables = {config.EmulateBeeper, config.EmulateAY, config.TapeHearNoises,
                      config.HearSpeech, config.HearSamples};
    if (!m_machine)
        return;
    // A negative setting counts as silence here.
    for (EmulatedAudioDevice* device : m_machine->GetAudioDevices())
    {
        const int32_t volume =
            machinediag::VolumeForAudioKind(static_cast<int32_t>(device->GetKind()));
        device->SetVolume(static_cast<uint32_t>(std::max(volume, 0)));
    }
}

std::unique_ptr<Peripheral> MachineHost::CreatePeripheral(Machine& machine, PeripheralId id,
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

BreakpointScriptRunner* MachineHost::GetBreakpointScriptRunner()
{
    if (m_scriptRunner)
        return m_scriptRunner.get();
    return m_lua.get();
}

bool MachineHost::IsScriptRunning() const
{
    return m_lua && m_lua->IsScriptResumable();
}

bool MachineHost::HasTestFailures() const
{
    return m_discardedTestFailures || (m_testSets && m_testSets->GetFailureCount() != 0);
}

TestSets& MachineHost::GetOrMakeTestSets()
{
    if (!m_testSets)
        m_testSets = std::make_unique<TestSets>();
    return *m_testSets;
}

void MachineHost::SetTapeDeck(std::unique_ptr<CassetteDeckBase> deck)
{
    m_cassetteDeck = dynamic_cast<CassetteDeck*>(deck.get());
    m_speccyTapeDeck.SetDeck(m_cassetteDeck);
    m_tapeDeck = std::move(deck);
}
