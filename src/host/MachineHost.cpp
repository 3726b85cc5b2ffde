#include "host/MachineHost.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "assembler/Z80Assembler.h"
#include "config/Config.h"
#include "config/ProfileManager.h"
#include "foundation/ControlChars.h"
#include "foundation/DataSource.h"
#include "foundation/Logger.h"
#include "foundation/Paths.h"
#include "foundation/Unicode.h"
#include "host/ConfiguredROMCache.h"
#include "host/HostLog.h"
#include "host/MachineSettingsFromConfig.h"
#include "lua/LuaInterface.h"
#include "lua/TestSets.h"
#include "machine/BreakpointList.h"
#include "machine/BreakpointMachineContext.h"
#include "machine/EmulatedAudioDevice.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "machine/Machine.h"
#include "machine/MachineDiagnostics.h"
#include "machine/ROMCache.h"
#include "models/MachineFactory.h"
#include "peripherals/PeripheralFactory.h"
#include "rzx/RZXRecorder.h"

std::atomic<int32_t> MachineHost::s_nextId{0};

namespace
{

std::random_device::result_type PlatformRandomSeed()
{
    std::random_device device;
    return device();
}

} // namespace

MachineHost::MachineHost(ConfigValues config, ConfigStores stores)
    : m_id(s_nextId.fetch_add(1)), m_config(std::move(config)), m_stores(stores),
      m_configuredROMs(MakeConfiguredROMCache(m_config))
{
    m_random.seed(PlatformRandomSeed());
    m_runTape.autoLoad = m_config.TapeAutoLoad;
    m_runTape.flashLoad = m_config.TapeFlashLoad;
    m_speedPercent = m_config.EmulationSpeedPercent;
    ApplySettings();
    // Last: the extension functions may reach everything above.
    m_lua = LuaInterface::Create(*this);
}

MachineHost::~MachineHost()
{
    // The deck tells the listeners that its tape goes, so it goes while they and their lock exist.
    m_media.SetTapeDeck(nullptr);
    m_recorder.CloseRecordings();
    m_debugger.GetSymbols().ClearLoadedSymbols();
    m_media.ClearTrainers();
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
    if (m_debugger.GetBreakpointSnippetsRunning() == 0)
        return false;
    Logger::Get().Write(LogSeverity::warning,
                        "[HOST] A machine creation has been prevented: probably an attempt "
                        "to change the current machine in a snippet run by a breakpoint");
    m_lastCreateResult = TQError::error_creating_machine;
    return true;
}

TQError MachineHost::CheckMachineChange()
{
    if (m_debugger.GetBreakpointSnippetsRunning() == 0)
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
    if (m_recorder.GetRZXRecorder().IsRecording())
    {
        Logger::Get().Write(
            LogSeverity::warning,
            "[HOST] A machine creation has been prevented: RZX recording is in progress.");
        m_lastCreateResult = TQError::error_creating_machine;
        return nullptr;
    }
    // A recording being played drives the machine it was loaded into and no other: it goes with
    // that machine. Snapshot readers make their machines through CreateMachineOfModel, which keeps
    // the reader that is loading.
    m_media.DropActivePlayer();
    m_debugger.GetSymbols().ClearLoadedSymbols();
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
    m_recorder.OnMachineReplaced();
    Pause(m_startPaused);
    m_media.ClearTrainers();
    DestroyMachine();
    m_media.ClearTrainers();

    if (!built)
    {
        m_lastCreateResult = TQError::error_creating_machine;
        return nullptr;
    }

    m_machineSettings = MakeSettings(m_config);
    std::unique_ptr<Machine> machine = MakeMachine(model, this, m_machineSettings);
    machine->SetROMCache(GetROMCache());
    m_breakpointContext = std::make_unique<BreakpointMachineContext>(*machine, &m_debugger);
    m_breakpoints = std::make_unique<BreakpointList>(*m_breakpointContext);
    machine->SetBreakpoints(m_breakpoints.get());
    m_spoolerTarget = std::make_unique<KeyboardSpoolerMachineTarget>(*machine, this);
    m_keyboardSpooler = std::make_unique<KeyboardSpooler>(*m_spoolerTarget);
    // The ROM reads spooled keys through the keyboard port, and the state dump shows the queue.
    machine->SetKeyboardSpooler(m_keyboardSpooler.get());
    ConnectTapeDeck(*machine, m_media.GetSpeccyTapeDeck());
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
    m_media.DropActivePlayer();
    m_debugger.GetSymbols().ClearLoadedSymbols();
    if (!m_machine)
        return;
    if (hard)
    {
        const MachineModel model = m_machine->GetModel();
        DestroyMachine();
        m_media.ClearTrainers();
        (void)CreateMachineWithDefaults(model);
        return;
    }
    m_machine->Reset();
    NotifyListeners(HostEvent::snapshot_loaded, 0);
}

Machine* MachineHost::CreateMachineWithDefaults(MachineModel model)
{
    Machine* machine = CreateMachine(model);
    if (machine == nullptr)
        return nullptr;

    // The configured devices, plus the joystick interfaces the selected profiles need.
    const uint32_t mask = static_cast<uint32_t>(m_config.GetPeripherals().GetMask(model)) |
                          machine->GetJoystickPeripherals();
    (void)machine->AttachPeripherals(mask);
    return machine;
}

void MachineHost::ApplyConfiguration(ConfigValues config)
{
    m_config = std::move(config);
    ApplySettings();
}

void MachineHost::ApplySettings()
{
    const ConfigValues& config = m_config;
    m_soundEnables = {config.EmulateBeeper, config.EmulateAY, config.TapeHearNoises,
                      config.HearSpeech, config.HearSamples};
    m_machineSettings = MakeSettings(config);
    if (!m_machine)
        return;
    m_machine->SetSettings(m_machineSettings);
    // A negative setting counts as silence here.
    for (EmulatedAudioDevice* device : m_machine->GetAudioDevices())
    {
        const int32_t volume = machinediag::VolumeForAudioKind(
            m_machineSettings, static_cast<int32_t>(device->GetKind()));
        device->SetVolume(static_cast<uint32_t>(std::max(volume, 0)));
    }
}

std::unique_ptr<Peripheral> MachineHost::CreatePeripheral(Machine& machine, PeripheralId id,
                                                          std::optional<int32_t> setting)
{
    return ::CreatePeripheral(machine, id, setting);
}

// --- Switches and slots --------------------------------------------------------------------------

void MachineHost::SetMachineResolveInHex(bool on)
{
    // The state dump's system variables follow the switch at once.
    m_machineSettings.debugger.resolveInHex = on;
    if (m_machine)
        m_machine->SetSettings(m_machineSettings);
}

MachineSettings MachineHost::MakeSettings(const ConfigValues& config) const
{
    MachineSettings settings = MakeMachineSettings(config, m_stores.snippets);
    settings.tape.autoLoad = m_runTape.autoLoad;
    settings.tape.flashLoad = m_runTape.flashLoad;
    settings.debugger.resolveInHex = m_debugger.GetDisplayHex();
    return settings;
}

void MachineHost::SetTapeAutoLoad(bool on)
{
    m_runTape.autoLoad = on;
    m_machineSettings.tape.autoLoad = on;
    if (m_machine)
        m_machine->SetSettings(m_machineSettings);
}

void MachineHost::SetTapeFlashLoad(bool on)
{
    m_runTape.flashLoad = on;
    m_machineSettings.tape.flashLoad = on;
    if (m_machine)
        m_machine->SetSettings(m_machineSettings);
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

TQError MachineHost::LoadScript(const std::shared_ptr<DataSource>& source)
{
    // The script files it names lie beside it, and the recent list keeps it, whatever folder the
    // program runs in later: from here on the script is known by its absolute path. A source made
    // in memory has a name only.
    if (source->GetKind() == DataSourceKind::file)
        source->SetPath(utils::PathToUtf8(utils::AbsolutePath(source->GetPath())));
    else if (source->GetKind() == DataSourceKind::zip_member)
    {
        // The member stays the one the load road chose, also among members of one name.
        const std::string member = source->GetMember();
        const std::optional<uint64_t> index = source->GetMemberIndex();
        source->SetPath(utils::PathToUtf8(utils::AbsolutePath(source->GetPath())) + ":" + member);
        source->SetZipMember(member, index);
    }
    const std::string path = source->GetFullPath();
    // The script runs from the bytes read here: a member of an archive has no path of its own to
    // be opened by, and a source made in memory must not run whatever file lies under its name.
    source->SetAcceptedExtensions({});
    if (!source->Load(HostMedia::kMaxLoadSize))
        return source->GetStatus();
    m_scriptPath = path;
    m_discardedTestFailures = HasTestFailures();
    // The script before this one may have left its sets open: what they hold is said now.
    if (m_testSets)
        m_testSets->ReportOpenSets(m_config.VerboseInformation);
    m_testSets.reset();
    const std::vector<uint8_t>& bytes = source->GetData();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Lua's messages name the file; its name may come from an archive.
    return m_lua->LoadScript(text, utils::DefuseControlChars(path)) ? TQError::ok
                                                                    : TQError::script_error;
}

ControllerSelections MachineHost::CopySelectedProfiles() const
{
    return m_stores.profiles.CopySelectedProfiles();
}

ControllerSelections
MachineHost::CopySelectedProfiles(MachineModel model,
                                  const ControllerProfile::KeyCodeLookup& key_code)
{
    return m_stores.profiles.CopySelectedProfiles(model, key_code);
}

std::array<EmulatedJoystick, kControllerTypeCount> MachineHost::GetSelectedJoysticks() const
{
    return m_stores.profiles.GetSelectedJoysticks();
}
