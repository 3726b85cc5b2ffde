#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/ConfigStores.h"
#include "config/ConfigValues.h"
#include "foundation/MessageStyle.h"
#include "foundation/NameTables.h"
#include "foundation/TQError.h"
#include "host/HostDebugger.h"
#include "host/HostListener.h"
#include "host/HostMedia.h"
#include "host/HostRecorder.h"
#include "host/HostRun.h"
#include "host/UserMessage.h"
#include "lua/LuaHost.h"
#include "machine/FrameTimeRing.h"
#include "machine/HostServices.h"
#include "machine/KeyboardSpoolerHost.h"
#include "machine/MachineSettings.h"

class BreakpointList;
class BreakpointMachineContext;
class CassetteDeckBase;
class DataSource;
class KeyboardSpooler;
class KeyboardSpoolerMachineTarget;
class LuaInterface;
class Machine;
class ROMCache;
class TestSets;

namespace tolz80
{
class Z80Assembler;
struct AssemblerOptions;
struct AssemblerRequests;
} // namespace tolz80

// The owner of one emulation run: the current machine with its breakpoints and keyboard spooler,
// the frame pacing, the user-message queue and the listeners, the run's random generator and the
// switches the front end sets (canvas, mute, read-only, throttle), the scripts and the assembler.
// Its debugger, recorder and media are classes of their own that the host owns and hands out.
// Everything a run owns hangs off its host, so the play-all workers can run one host per thread
// and tests can hold several.
//
// Nothing runs by itself: the front end calls Tick again and again with a steady-clock time in
// nanoseconds. A frame is due every 2,000,000 / speed microseconds (speed = the run's speed, taken
// from EmulationSpeedPercent when the host is made; 0 taken as 100), 20 ms at 100 %. A tick that
// comes late runs one frame and moves the due time past now; lost frames are not made up.
//
// One thread uses a host at a time. Only the message queue (any thread may queue) and the listener
// list carry locks of their own.
class MachineHost : public HostServices, public KeyboardSpoolerHost, public LuaHost, public HostRun
{
public:
    // Samples in one frame of sound: 44,100 Hz at 50 frames a second.
    static constexpr size_t kSoundFrameSamples = 882;
    // A message arriving while more than this many wait is dropped.
    static constexpr size_t kMaxWaitingMessages = 10;

    // The host runs with its own copy of the settings and adds to the run's stores, which outlive
    // the host.
    MachineHost(ConfigValues config, ConfigStores stores);
    ~MachineHost() override;
    MachineHost(const MachineHost&) = delete;
    MachineHost& operator=(const MachineHost&) = delete;

    // From a process-wide counter: the first host of a process has id 0.
    int32_t GetId() const { return m_id; }

    // --- The host's concerns ---------------------------------------------------------------------
    HostDebugger& GetDebugger() override { return m_debugger; }
    const HostDebugger& GetDebugger() const { return m_debugger; }
    HostRecorder& GetRecorder() override { return m_recorder; }
    const HostRecorder& GetRecorder() const { return m_recorder; }
    HostMedia& GetMedia() override { return m_media; }
    const HostMedia& GetMedia() const { return m_media; }

    // --- Machine creation ------------------------------------------------------------------------
    // Replaces the machine, refused (null, old machine kept) while a breakpoint snippet runs or an
    // input recording is armed. Drops the active player and the loaded symbols first.
    Machine* CreateMachine(MachineModel model) override;
    // Replaces the machine without those refusals (snapshot readers use it). A model that is not
    // built into this program is refused with a log line and leaves the old machine in place; a
    // number outside the models leaves the host without a machine. Either way: null.
    Machine* CreateMachineOfModel(MachineModel model) override;
    // CreateMachine, then the configured default devices of the model and the joystick interfaces
    // the controller profiles need; a device the model cannot take is skipped.
    Machine* CreateMachineWithDefaults(MachineModel model) override;
    // Takes changed settings as the host's own (the run-time switches stay as they are), then
    // applies them: copies the sound switches and the machine settings, hands the settings to the
    // machine and sets each sound source's volume.
    void ApplyConfiguration(ConfigValues config);
    // The settings the machine runs with, as the configuration held them when the machine was
    // made or the configuration last applied; snapshot and tape readers read them too.
    const MachineSettings& GetMachineSettings() const override { return m_machineSettings; }
    void SetMachineResolveInHex(bool on) override;
    // Whether a tape loaded through the host starts its machine afresh and types its loader, and
    // whether standard blocks may load at once: taken from the configuration when the host is
    // made, then the run's own choice, kept in every machine's settings from now on.
    void SetTapeAutoLoad(bool on);
    void SetTapeFlashLoad(bool on);

    Machine* GetMachine() const override { return m_machine.get(); }
    // ok after a successful creation; error_creating_machine when the last creation failed.
    TQError GetLastCreateResult() const { return m_lastCreateResult; }
    // The breakpoints and the keyboard spooler of the current machine; null without one.
    BreakpointList* GetBreakpoints() const override { return m_breakpoints.get(); }
    KeyboardSpooler* GetKeyboardSpooler() const { return m_keyboardSpooler.get(); }

    // The ROM cache new machines load their ROMs from; null (the default) means the host's own,
    // which reads the configured files. Workers and tests may give their own; it must outlive the
    // machines made with it.
    void SetROMCache(ROMCache* cache) { m_romCache = cache; }
    ROMCache* GetROMCache() const override
    {
        return m_romCache != nullptr ? m_romCache : m_configuredROMs.get();
    }
    const ConfigValues& GetConfig() const override { return m_config; }
    const ConfigStores& GetStores() const override { return m_stores; }

    // --- Scripts ---------------------------------------------------------------------------------
    // The script interface, made last by the constructor: the script coroutine, chunks and the
    // extension tables.
    LuaInterface& GetLuaInterface() override { return *m_lua; }
    // Drops the active player and the imported symbols, then resets the machine: a soft reset
    // tells the listeners snapshot_loaded (0); a hard one drops the trainers and makes a new
    // machine of the same model with its configured devices.
    void ResetMachine(bool hard) override;
    // Whether the script file last started can run again (the front end waits while it can).
    bool IsScriptRunning() const;
    const std::filesystem::path& GetScriptPath() const override { return m_scriptPath; }
    TestSets* GetTestSets() override { return m_testSets.get(); }
    TestSets& GetOrMakeTestSets() override;
    // Whether any test of the scripts' test library failed in this run, also in the sets of a
    // script that another script file has replaced since.
    bool HasTestFailures() const;

    // --- Tick, pacing and frames -----------------------------------------------------------------
    // One step of the main loop: the script's next slice when it is due, the keyboard spooler, then
    // a frame when one is due, or the paused display's FLASH. True when a frame ran or the paused
    // display advanced.
    bool Tick(int64_t now_ns);
    // Whether a frame is due at now; moves the due time one period past now when it is.
    bool IsFrameDue(int64_t now_ns);
    // Runs the machine from where it stands to the end of the frame, or until a breakpoint stops it
    // (the host pauses; the next call continues the same frame).
    void RunFrame(int64_t now_ns);
    // The previous paused state; listeners hear about a change only.
    bool Pause(bool pause) override;
    bool IsPaused() const override { return m_runState == RunState::paused; }

    // The due time of the next frame, when pacing has started.
    std::optional<int64_t> GetNextFrameDue() const;
    // When the next tick after now has work, for a front end that waits by sleeping: now while
    // frames run unthrottled or a script has yielded without sleeping (it runs again at the next
    // tick); else the next frame's due time (or, paused, the next FLASH of a model that shows it,
    // at most a frame period away), or a sleeping script's wake time when that comes first.
    int64_t GetNextTickTime(int64_t now_ns) const;
    // The steady-clock time at which the current frame began, when one is recorded.
    std::optional<int64_t> GetFrameStartTime() const;

    // --- Messages for the user -------------------------------------------------------------------
    // Queues a message; callable from any thread. Dropped with a warning in the log while more
    // than kMaxWaitingMessages wait.
    void AddMessageForUser(const std::string& text, MessageStyle style, int32_t flags) override;
    // The same without flags (the machine layer's form of the queue); a style outside the known
    // ones is shown as information.
    void AddMessageForUser(const std::string& text, MessageStyle style) override;
    // Joins the lines with "\n" into one error message.
    void AddMessageLines(const std::vector<std::string>& lines);
    // Takes the oldest message; false, with out untouched, when none waits.
    bool PopMessageForUser(UserMessage& out);
    // Drops every waiting message.
    void ClearMessagesForUser() override;
    size_t GetMessageCount() const;

    // The front end's "show the queue now" callback, which a script may trigger.
    void SetFlushMessagesCallback(std::function<void()> callback);
    void FlushMessagesForUser() override;

    // --- Listeners -------------------------------------------------------------------------------
    // Listeners are not owned; adding one twice keeps one entry. Neither may be called from inside
    // a listener.
    void AddListener(HostListener* listener);
    void RemoveListener(HostListener* listener);
    // Calls every listener in registration order under the listener lock.
    void NotifyListeners(HostEvent event, uint32_t value) override;

    // --- Switches --------------------------------------------------------------------------------
    bool GetCanvasUpdates() const { return m_canvasUpdates; }
    bool IsCanvasUpdating() const override { return m_canvasUpdates; }
    void SetCanvasUpdates(bool on) { m_canvasUpdates = on; }
    bool IsReadOnly() const override { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; }
    void ReportFailedWriteBack() override { m_failedWriteBacks.fetch_add(1); }
    // Destroys the machine now, so that its devices write their media back while the run can
    // still hear of it; false when any write-back of this host failed, now or earlier.
    [[nodiscard]] bool ReleaseMachine();
    // Listeners hear a change (audio_muted) when a machine exists.
    void SetAudioMuted(bool on);
    bool GetStartPaused() const { return m_startPaused; }
    void SetStartPaused(bool on) { m_startPaused = on; }
    // Beeper, AY, tape noises, speech, samples, as ApplyConfiguration copied them.
    const std::array<bool, 5>& GetSoundEnables() const { return m_soundEnables; }
    const std::array<int16_t, kSoundFrameSamples>& GetSoundFrame() const { return m_soundFrame; }
    // While a breakpoint snippet runs, the frame that ran it goes on over the current machine
    // afterwards, so nothing may destroy or replace it: prohibited, with the log line that says
    // so; ok otherwise. Every road that replaces the machine asks before it changes anything.
    TQError CheckMachineChange() override;

    // --- Assembler -------------------------------------------------------------------------------
    // The host's assembler, made on first use and kept for every later assembly; its messages go
    // to the log as "[ASM ] " lines with their style as the severity.
    tolz80::Z80Assembler& CreateAssembler();
    tolz80::Z80Assembler* GetAssembler() const override { return m_assembler.get(); }
    // One assembly run, read-only whenever the host is; the assembler reports its own errors.
    // ok, or assembler_error. After a success the report of the run is queued for the user when
    // AsmShowSuccessfulMessage is set.
    [[nodiscard]] TQError Assemble(tolz80::AssemblerOptions& options) override;
    // After a failed assembly of a loaded source: starts the configured program on the error's
    // place (AsmOnErrorProgramPath with AsmOnErrorProgramArgs, "$(PATH)", "$(LINE)" and "$(COL)"
    // filled in) as a process of its own, never through a shell. Never when read-only or for the
    // command-line program's configuration.
    void RunExternalProgramOnError();

    // --- HostServices ----------------------------------------------------------------------------
    std::mt19937& GetRandomEngine() override { return m_random; }
    bool IsAudioMuted() const override { return m_audioMuted; }
    RunState GetRunState() const override { return m_runState; }
    FrameTimeRing& GetFrameTimes() override { return m_frameTimes; }
    CassetteDeckBase* GetTapeDeck() override { return m_media.GetTapeDeck(); }
    FrameEndObserver* GetFrameEndObserver() override;
    RecordingPlayer* GetPlayingRecording() override { return m_media.GetPlayingRecording(); }
    InputRecorder* GetInputRecorder() override { return m_recorder.GetInputRecorder(); }
    void LoadSnapshotLevel(uint16_t address, uint8_t level) override
    {
        m_media.LoadSnapshotLevel(address, level);
    }
    // The program's controller profiles (ProfileManager), read under its lock.
    ControllerSelections CopySelectedProfiles() const override;
    ControllerSelections
    CopySelectedProfiles(MachineModel model,
                         const ControllerProfile::KeyCodeLookup& key_code) override;
    std::array<EmulatedJoystick, kControllerTypeCount> GetSelectedJoysticks() const override;

    std::unique_ptr<Peripheral> CreatePeripheral(Machine& machine, PeripheralId id,
                                                 std::optional<int32_t> setting) override;

    // --- KeyboardSpoolerHost ---------------------------------------------------------------------
    bool GetThrottle() const override { return m_throttle; }
    uint32_t GetSpeedPercent() const override { return m_speedPercent; }
    void SetSpeedPercent(uint32_t percent) override { m_speedPercent = percent; }
    // Listeners hear a change (throttle) when a machine exists.
    void SetThrottle(bool on) override;

private:
    // Applies the host's own settings (see ApplyConfiguration).
    void ApplySettings();
    // The machine's settings from the configuration, with the run's tape switches.
    MachineSettings MakeSettings(const ConfigValues& config) const;
    void DestroyMachine();
    // A creation while a breakpoint snippet runs: the log line, the failed creation result and
    // true; false (nothing done) otherwise.
    bool RefuseCreationInSnippet();
    bool IsTapeRunningUnthrottled() const;
    // The time between two frames at the configured speed.
    int64_t FramePeriodNs() const;
    // Pauses for a breakpoint or a DD/FD loop: run state 1, listeners told unless already paused.
    void PauseForStop();
    // The load road's loaders for script files and assembly sources (HostRun).
    TQError LoadScript(const std::shared_ptr<DataSource>& source) override;
    // The loader of assembly sources: a new machine of the source's TARGET, then the statistics.
    TQError LoadAssemblySource(const std::shared_ptr<DataSource>& source) override;
    // Moves the assembled pages into a machine.
    TQError TransferAssembledOutput(MachineModel target);
    // Writes the snapshots the source asked for, each with its start address as PC; PC is
    // restored afterwards.
    void SaveSnapFromAssembler(tolz80::AssemblerRequests& requests);

    static std::atomic<int32_t> s_nextId;

    // Members in the order of their meaning; the comments mark the slots that later layers fill.
    int32_t m_id;
    ConfigValues m_config;
    ConfigStores m_stores;
    // The machines' ROMs when no cache was given: the configured files, else the support folders.
    std::unique_ptr<ROMCache> m_configuredROMs;
    std::unique_ptr<Machine> m_machine;
    // The machine's breakpoints and keyboard spooler with their views of it; they go with it.
    std::unique_ptr<BreakpointMachineContext> m_breakpointContext;
    std::unique_ptr<BreakpointList> m_breakpoints;
    std::unique_ptr<KeyboardSpoolerMachineTarget> m_spoolerTarget;
    std::unique_ptr<KeyboardSpooler> m_keyboardSpooler;
    ROMCache* m_romCache = nullptr;
    MachineSettings m_machineSettings;
    uint32_t m_speedPercent = 100;
    // The run's tape switches, which outlast the configuration's being applied again.
    struct RunTapeSwitches
    {
        bool autoLoad = true;
        bool flashLoad = true;
    } m_runTape;
    TQError m_lastCreateResult = TQError::ok;
    bool m_readOnly = false;
    std::atomic<uint32_t> m_failedWriteBacks{0};
    bool m_audioMuted = false;
    bool m_throttle = true;
    bool m_canvasUpdates = true;
    bool m_startPaused = false;
    std::array<bool, 5> m_soundEnables{};
    std::array<int16_t, kSoundFrameSamples> m_soundFrame{};
    int64_t m_nextFrameDueNs = 0;
    bool m_nextFrameDueValid = false;
    int64_t m_frameStartNs = 0;
    bool m_frameStartRecorded = false;
    RunState m_runState = RunState::paused;
    std::mt19937 m_random;
    std::function<void()> m_flushMessages;
    mutable std::mutex m_messageMutex;
    std::deque<UserMessage> m_messages;
    std::vector<HostListener*> m_listeners;
    std::mutex m_listenerMutex;
    FrameTimeRing m_frameTimes;
    std::filesystem::path m_scriptPath;
    std::unique_ptr<tolz80::Z80Assembler> m_assembler;
    std::unique_ptr<TestSets> m_testSets;
    // A failure in test sets that a later script file discarded.
    bool m_discardedTestFailures = false;
    // The host's concerns, each with its view of the run and of the machine.
    HostDebugger m_debugger{*this, m_machine};
    HostMedia m_media{*this, m_machine, m_debugger};
    HostRecorder m_recorder{*this, m_machine, m_media};
    // The script interface goes first when the host goes: closing its state may still reach every
    // other member.
    std::unique_ptr<LuaInterface> m_lua;
};
