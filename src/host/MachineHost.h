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
#include <string_view>
#include <vector>

#include "foundation/FileInfoLines.h"
#include "foundation/MessageStyle.h"
#include "foundation/NameTables.h"
#include "foundation/PageDescriptor.h"
#include "foundation/TQError.h"
#include "host/HostListener.h"
#include "host/SpeccyTapeDeckLink.h"
#include "host/UserMessage.h"
#include "lua/LuaHost.h"
#include "machine/BreakpointEvaluator.h"
#include "machine/BreakpointHost.h"
#include "machine/BreakpointScriptRunner.h"
#include "machine/CassetteDeckBase.h"
#include "machine/FrameTimeRing.h"
#include "machine/HostServices.h"
#include "machine/KeyboardSpoolerHost.h"
#include "rzx/RZXRecorder.h"
#include "snapshots/SGDPokeManager.h"
#include "snapshots/SnapshotHost.h"
#include "tape/TapeDeckHost.h"
#include "tools/DebuggerEvalHost.h"
#include "tools/DisassemblerHost.h"
#include "tools/SymbolCollection.h"
#include "z80/Z80RegisterTable.h"

class AnimatedGIF;
class BreakpointList;
class BreakpointMachineContext;
class CassetteDeck;
class DataSource;
class DebuggerEvalExpr;
class Disassembler;
class KeyboardSpooler;
class KeyboardSpoolerMachineTarget;
class LuaInterface;
class Machine;
class ROMCache;
class SnapshotReader;
class TestSets;

namespace tolz80
{
class Z80Assembler;
struct AssemblerOptions;
struct AssemblerRequests;
} // namespace tolz80

// Frees the host's current reader where the reader's type is complete.
struct SnapshotReaderDeleter
{
    void operator()(SnapshotReader* reader) const;
};

// The owner of one emulation run: the current machine with its breakpoints and keyboard spooler,
// the frame pacing, the user-message queue and the listeners, the run's random generator and the
// switches the front end sets (canvas, mute, read-only, throttle). Everything a run owns hangs off
// its host, so the play-all workers can run one host per thread and tests can hold several.
//
// Nothing runs by itself: the front end calls Tick again and again with a steady-clock time in
// nanoseconds. A frame is due every 2,000,000 / speed microseconds (speed = EmulationSpeedPercent,
// 0 taken as 100), 20 ms at 100 %. A tick that comes late runs one frame and moves the due time
// past now; lost frames are not made up.
//
// One thread uses a host at a time. Only the message queue (any thread may queue) and the listener
// list carry locks of their own.
class MachineHost : public HostServices,
                    public BreakpointHost,
                    public KeyboardSpoolerHost,
                    public SnapshotHost,
                    public DebuggerEvalHost,
                    public DisassemblerHost,
                    public TapeDeckHost,
                    public LuaHost,
                    public RZXRecorderHost
{
public:
    // Samples in one frame of sound: 44,100 Hz at 50 frames a second.
    static constexpr size_t kSoundFrameSamples = 882;
    // A message arriving while more than this many wait is dropped.
    static constexpr size_t kMaxWaitingMessages = 10;
    // Register indices of GetZ80Register / SetZ80Register run 0 (pc) .. 21 (postei).
    static constexpr uint32_t kRegisterCount = tolz80::kZ80RegisterCount;

    MachineHost();
    ~MachineHost() override;
    MachineHost(const MachineHost&) = delete;
    MachineHost& operator=(const MachineHost&) = delete;

    // From a process-wide counter: the first host of a process has id 0.
    int32_t GetId() const { return m_id; }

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
    // Attaches every device in the mask that is not yet attached; true when one of them needs a
    // hard reset. False without a machine.
    bool AttachPeripheralsByMask(uint32_t mask) override;
    // Copies the sound switches from the configuration and sets each sound source's volume.
    void ApplyConfiguration();

    Machine* GetMachine() const override { return m_machine.get(); }
    // ok after a successful creation; error_creating_machine when the last creation failed.
    TQError GetLastCreateResult() const { return m_lastCreateResult; }
    // The breakpoints and the keyboard spooler of the current machine; null without one.
    BreakpointList* GetBreakpoints() const override { return m_breakpoints.get(); }
    KeyboardSpooler* GetKeyboardSpooler() const { return m_keyboardSpooler.get(); }

    // The ROM cache new machines load their ROMs from; null (the default) means the process-wide
    // cache. Workers and tests may give their own; it must outlive the machines made with it.
    void SetROMCache(ROMCache* cache) { m_romCache = cache; }

    // "[ROM|RAM<page>:]<address>": an optional page prefix (upper or lower case only) and an
    // address expression. The caller presets out's page fields; a prefix with an empty or failing
    // page expression keeps them. False on an empty text, a bad prefix, a ROM id above 19 or a RAM
    // page above 9 (255 allowed for both), or an address that is empty, does not evaluate or is
    // above 0xFFFF.
    bool ParseBreakpointAddress(const std::string& text, PageDescriptor& out) override;

    // Runs configured snippet n (0 .. 9) as a script chunk: bad_param for n >= 10, script_error
    // when it fails; both queue a warning for the user.
    [[nodiscard]] TQError RunSnippet(uint32_t n);

    // --- Scripts ---------------------------------------------------------------------------------
    // The script interface, made last by the constructor: the script coroutine, chunks and the
    // extension tables.
    LuaInterface& GetLuaInterface() override { return *m_lua; }
    // Drops the active player and the imported symbols, then resets the machine: a soft reset
    // tells the listeners snapshot_loaded (0); a hard one drops the trainers and makes a new
    // machine of the same model with its configured devices.
    void ResetMachine(bool hard) override;
    // The debugger's evaluator on the text.
    bool EvaluateDebuggerExpression(const std::string& text, int64_t& value) override;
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
    bool IsPaused() const override { return m_runState == 1; }

    // The due time of the next frame, when pacing has started.
    std::optional<int64_t> GetNextFrameDue() const;
    // When the next tick after now has work, for a front end that waits by sleeping: now while
    // frames run unthrottled or a script has yielded without sleeping (it runs again at the next
    // tick); else the next frame's due time (or, paused, the next FLASH of a model that shows it,
    // at most a frame period away), or a sleeping script's wake time when that comes first.
    int64_t GetNextTickTime(int64_t now_ns) const;
    // The steady-clock time at which the current frame began, when one is recorded.
    std::optional<int64_t> GetFrameStartTime() const;

    // Registers by their number in the CPU's register table (0 pc .. 21 postei). Reads give 0
    // without a machine or for an index above 21; writes then do nothing, nor to the read-only
    // intvec and affectedflags.
    int32_t GetZ80Register(uint32_t index) const override;
    void SetZ80Register(uint32_t index, uint32_t value) override;

    // Stores the choice in DebuggerResolveInHex; listeners hear when the host's flag changes.
    void SetDisplayHex(bool on) override;
    bool GetDisplayHex() const { return m_hexDisplay; }

    // Whether an input recording is being played back.
    bool IsPlayingRZX() const;
    // The script library's questions: a recording playing now; the active player (or none) read
    // to its end.
    bool IsPlayingRecording() const override { return IsPlayingRZX(); }
    bool DidRecordingPlaySuccessfully() const override;
    std::string ExpandDebuggerText(const std::string& text) override;
    // Through the host's disassembler into a temporary file beside the path, renamed over it when
    // complete; read_only while the host is read-only.
    TQError Disassemble(const std::string& path, uint16_t start, uint16_t end, bool show_addresses,
                        bool labels) override;

    // --- GIF recording ---------------------------------------------------------------------------
    // Replaces the host's recorder with a new one begun on the path; the tick then hands it every
    // Nth frame. no_machine without a machine (the recorder sizes its frames from the machine's
    // canvas); bad_param for a path the GIF must not take (see CheckGIFPath).
    [[nodiscard]] TQError StartGIFRecording(const std::filesystem::path& path, int32_t fps,
                                            bool include_border) override;
    // Completes the file and drops the recorder; listeners hear HostEvent gif_recording with 0.
    // False when there was none.
    bool StopGIFRecording() override;
    // The run's end of a recording: completes the file as StopGIFRecording does, and answers
    // false when its file could not be written, now or when an encoder error ended it earlier.
    [[nodiscard]] bool FinishGIFRecording();
    // True while the host's recorder has its file open; a recorder that failed reports false.
    bool IsRecordingGIF() const override;
    uint64_t GetGIFFramesAdded() const;
    // Hands the running recording the current display as one frame; nothing without one.
    void AddGIFFrame();
    // One frame of the current display as a still GIF, through a recorder of its own:
    // no_machine without a machine.
    [[nodiscard]] TQError SaveGIF(const std::filesystem::path& path, bool include_border) override;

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
    bool GetTapeAutoLoad() const override { return m_tapeAutoLoad; }
    void SetTapeAutoLoad(bool on) { m_tapeAutoLoad = on; }
    bool GetTapeFlashLoad() const override { return m_tapeFlashLoad; }
    void SetTapeFlashLoad(bool on) { m_tapeFlashLoad = on; }
    bool GetStartPaused() const { return m_startPaused; }
    void SetStartPaused(bool on) { m_startPaused = on; }
    // Whether symbol and listing files beside a loaded file are read; off unless set (this
    // program never sets it).
    bool GetSymbolAutoLoad() const { return m_symbolAutoLoad; }
    void SetSymbolAutoLoad(bool on) { m_symbolAutoLoad = on; }
    // Beeper, AY, tape noises, speech, samples, as ApplyConfiguration copied them.
    const std::array<bool, 5>& GetSoundEnables() const { return m_soundEnables; }
    const std::array<int16_t, kSoundFrameSamples>& GetSoundFrame() const { return m_soundFrame; }
    uint32_t GetBreakpointSnippetsRunning() const { return m_breakpointSnippetsRunning; }
    // Whether the snippet of any breakpoint failed in this run (its error was logged then).
    bool HasBreakpointSnippetFailed() const { return m_breakpointSnippetFailed; }
    // While a breakpoint snippet runs, the frame that ran it goes on over the current machine
    // afterwards, so nothing may destroy or replace it: prohibited, with the log line that says
    // so; ok otherwise. Every road that replaces the machine asks before it changes anything.
    TQError CheckMachineChange() override;
    // What the last load read and how it ended; the load road keeps them.
    const std::string& GetLastLoadPath() const { return m_lastLoadPath; }
    TQError GetLastLoadResult() const { return m_lastLoadResult; }
    FileInfoLines& GetFileInfoLines() override { return m_fileInfoLines; }

    // The debugger's evaluator, made with the host: breakpoint conditions, breakpoint addresses,
    // script evaluations and snippet expansion.
    DebuggerEvalExpr& GetDebuggerEvaluator() { return *m_debuggerEvaluator; }
    // The location of a symbol for the debugger's evaluator, from the symbol collection.
    bool FindSymbol(std::string_view name, PageDescriptor& location) override;
    // The host's disassembler, made on first use with the debugger settings of that moment.
    Disassembler& GetDisassembler();
    // Names for locations: loaded symbol files and the current machine's system variables.
    SymbolCollection& GetSymbols() { return m_symbols; }

    // --- Slots the later layers fill -------------------------------------------------------------
    // A runner for snippets in place of the script interface's chunks (tests give their own).
    void SetScriptRunner(std::unique_ptr<BreakpointScriptRunner> runner);
    // The tape deck; the host makes a CassetteDeck when it is made. Another deck may be given in
    // its place; tapes then load only when it is a CassetteDeck.
    void SetTapeDeck(std::unique_ptr<CassetteDeckBase> deck);
    // The deck as a tape deck; null when the host's deck is not one.
    CassetteDeck* GetCassetteDeck() const override { return m_cassetteDeck; }

    // --- Load road -------------------------------------------------------------------------------
    // Loads the file at the path ("archive.zip:member" names a member of an archive).
    TQError LoadFile(const std::string& path, bool add_to_recent) override;
    // Loads a source the caller made; refused (prohibited) while a breakpoint snippet runs.
    // Otherwise sets the last load result and path and tells the listeners (file_loaded).
    TQError LoadDataSource(const std::shared_ptr<DataSource>& source, bool add_to_recent) override;
    // Loads the source as a file of the class: the log line, the timing and the loader.
    TQError Load(const std::shared_ptr<DataSource>& source, FileClass file_class);
    // Attaches the devices and selects the controller profile stored for the file's bytes.
    void ApplyFileSettings(const std::shared_ptr<DataSource>& source);
    // The reader of the last snapshot-class load; it stays after a failed decode.
    SnapshotReader* GetActivePlayer() const { return m_activePlayer.get(); }
    // The active player, or the placeholder reader ("<no snapshot loaded>") before any such
    // load, so that a caller always finds a reader to ask; never null.
    SnapshotReader* GetActiveReader() const
    {
        return m_activePlayer ? m_activePlayer.get() : m_placeholderReader.get();
    }
    // Replaces the trainers by those of a POK file read against the current machine, then shows
    // the parse's messages and lists every trainer ("  Trainer #1: <name> (<n> bytes)").
    TQError LoadPOK(const std::shared_ptr<DataSource>& source);
    const SGDPokeManager& GetPokeManager() const { return m_pokes; }
    // After a successful load: empties the symbols loaded for the previous file, then, with the
    // symbol auto-load flag on, reads the ".sym" file (DebuggerAutoLoadSymbols) and the ".lst"
    // file (DebuggerAutoLoadSource) beside the loaded one, as DebuggerAssemblerType says.
    void LoadSymbolsForFile(const DataSource& source);
    // The file of the loaded one's name with the extension replaced: beside it for a plain file,
    // at the top level of the same archive for a member (whatever folder the member sits in).
    static std::shared_ptr<DataSource> MakeCompanionSource(const DataSource& loaded,
                                                           const std::string& extension);

    // --- Saving ----------------------------------------------------------------------------------
    // Writes the machine to a snapshot or screen file of the type the path's extension names.
    // unsupported_by_snapshot when the machine cannot save that type or no writer exists for it,
    // no_machine without a machine, else the writer's result; a failure is logged as
    // "Unable to save: <path> (<message>)" and leaves the machine and the recent lists as they
    // were. After a success the path heads the snapshot recent list when asked.
    [[nodiscard]] TQError Save(const std::string& path, bool add_to_recent) override;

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

    // --- SnapshotHost ----------------------------------------------------------------------------
    uint32_t GetJoystickPeripherals() override;
    // The recording player for .rzx files.
    std::unique_ptr<SnapshotReader> CreateReaderOfType(FileType type,
                                                       std::shared_ptr<DataSource> source) override;

    // --- HostServices ----------------------------------------------------------------------------
    std::mt19937& GetRandomEngine() override { return m_random; }
    bool IsAudioMuted() const override { return m_audioMuted; }
    int32_t GetRunState() const override { return m_runState; }
    FrameTimeRing& GetFrameTimes() override { return m_frameTimes; }
    CassetteDeckBase* GetTapeDeck() override { return m_tapeDeck.get(); }
    FrameEndObserver* GetFrameEndObserver() override;
    RecordingPlayer* GetPlayingRecording() override;
    InputRecorder* GetInputRecorder() override
    {
        return m_inputRecorder != nullptr ? m_inputRecorder : m_rzxRecorder.get();
    }
    // An input recorder the Spectrum models report frame starts and port reads to in place of the
    // host's own (tests); not owned, null for the host's own again.
    void SetInputRecorder(InputRecorder* recorder) { m_inputRecorder = recorder; }

    // --- Input recording -------------------------------------------------------------------------
    // The host's RZX recorder: while it is not idle no machine may be created, and a load that
    // replaces the machine restarts the recording from a snapshot of the new one.
    RZXRecorder& GetRZXRecorder() { return *m_rzxRecorder; }
    RZXRecorder* GetInputRecordingRecorder() override { return m_rzxRecorder.get(); }
    SnapshotHost& GetRecorderSnapshotHost() override { return *this; }
    TQError LoadRecorderSnapshot(const std::shared_ptr<DataSource>& source) override;
    TQError CheckRecorderSnapshot(const std::shared_ptr<DataSource>& source) override;
    void NotifyRecordingChanged() override;
    // Hands the request to the current snapshot reader when it is an .slt one; a level it cannot
    // load is reported to the user.
    void LoadSnapshotLevel(uint16_t address, uint8_t level) override;
    std::unique_ptr<Peripheral> CreatePeripheral(Machine& machine, PeripheralId id,
                                                 std::optional<int32_t> setting) override;

    // --- BreakpointHost --------------------------------------------------------------------------
    void BeginBreakpointSnippet() override { ++m_breakpointSnippetsRunning; }
    void EndBreakpointSnippet() override;
    void BreakpointSnippetFailed() override { m_breakpointSnippetFailed = true; }
    BreakpointEvaluator* GetBreakpointEvaluator() override;
    BreakpointScriptRunner* GetBreakpointScriptRunner() override;

    // --- KeyboardSpoolerHost ---------------------------------------------------------------------
    bool GetThrottle() const override { return m_throttle; }
    // Listeners hear a change (throttle) when a machine exists.
    void SetThrottle(bool on) override;

private:
    // A GIF never goes over a file the program reads: bad_param (logged) for a path whose
    // extension is a loadable type or a zip, or that is the file last loaded.
    TQError CheckGIFPath(const std::filesystem::path& path) const;
    void DestroyMachine();
    // A creation while a breakpoint snippet runs: the log line, the failed creation result and
    // true; false (nothing done) otherwise.
    bool RefuseCreationInSnippet();
    bool IsTapeRunningUnthrottled() const;
    // The time between two frames at the configured speed.
    static int64_t FramePeriodNs();
    // Pauses for a breakpoint or a DD/FD loop: run state 1, listeners told unless already paused.
    void PauseForStop();
    // The load road's steps (MachineHostLoad.cpp).
    TQError DetectAndLoad(const std::shared_ptr<DataSource>& source, bool add_to_recent);
    TQError LoadByClass(const std::shared_ptr<DataSource>& source, FileClass file_class);
    TQError LoadSnapshot(const std::shared_ptr<DataSource>& source);
    TQError LoadCartridge(const std::shared_ptr<DataSource>& source);
    // A disk image into drive 0 of a +3: the running +3 reset, or a new one; with FloppyAutoBoot
    // on, ENTER is queued so that the menu's Loader boots the disk.
    TQError LoadDisk(const std::shared_ptr<DataSource>& source);
    // The loader of assembly sources: a new machine of the source's TARGET, then the statistics.
    TQError LoadAssemblySource(const std::shared_ptr<DataSource>& source);
    // Moves the assembled pages into a machine.
    TQError TransferAssembledOutput(MachineModel target);
    // Writes the snapshots the source asked for, each with its start address as PC; PC is
    // restored afterwards.
    void SaveSnapFromAssembler(tolz80::AssemblerRequests& requests);
    TQError LoadScript(const std::shared_ptr<DataSource>& source);
    void DropActivePlayer();
    void StopTapeDeck();

    static std::atomic<int32_t> s_nextId;

    // Members in the order of their meaning; the comments mark the slots that later layers fill.
    int32_t m_id;
    std::unique_ptr<Machine> m_machine;
    // The machine's breakpoints and keyboard spooler with their views of it; they go with it.
    std::unique_ptr<BreakpointMachineContext> m_breakpointContext;
    std::unique_ptr<BreakpointList> m_breakpoints;
    std::unique_ptr<KeyboardSpoolerMachineTarget> m_spoolerTarget;
    std::unique_ptr<KeyboardSpooler> m_keyboardSpooler;
    ROMCache* m_romCache = nullptr;
    TQError m_lastCreateResult = TQError::ok;
    // Active player: the reader of the last snapshot-class load. Placeholder reader: the snapshot
    // layer.
    std::unique_ptr<SnapshotReader, SnapshotReaderDeleter> m_activePlayer;
    std::unique_ptr<SnapshotReader, SnapshotReaderDeleter> m_placeholderReader;
    // Input recorder: the host's own, unless a test gave another.
    std::unique_ptr<RZXRecorder> m_rzxRecorder;
    InputRecorder* m_inputRecorder = nullptr;
    // Set while the recorder loads a snapshot of its own.
    bool m_recorderLoading = false;
    // The trainers of the last POK file, read against the machine of that moment.
    SGDPokeManager m_pokes{*this};
    std::string m_lastLoadPath;
    TQError m_lastLoadResult = TQError::ok;
    uint32_t m_breakpointSnippetsRunning = 0;
    // Whether a breakpoint's snippet failed in this run.
    bool m_breakpointSnippetFailed = false;
    bool m_hexDisplay = false;
    bool m_readOnly = false;
    std::atomic<uint32_t> m_failedWriteBacks{0};
    bool m_audioMuted = false;
    bool m_throttle = true;
    bool m_canvasUpdates = true;
    bool m_tapeAutoLoad = true;
    bool m_tapeFlashLoad = true;
    bool m_startPaused = false;
    bool m_symbolAutoLoad = false;
    std::array<bool, 5> m_soundEnables{};
    std::array<int16_t, kSoundFrameSamples> m_soundFrame{};
    int64_t m_nextFrameDueNs = 0;
    bool m_nextFrameDueValid = false;
    int64_t m_frameStartNs = 0;
    bool m_frameStartRecorded = false;
    int32_t m_runState = 1;
    std::unique_ptr<CassetteDeckBase> m_tapeDeck;
    CassetteDeck* m_cassetteDeck = nullptr;
    SpeccyTapeDeckLink m_speccyTapeDeck;
    std::unique_ptr<Disassembler> m_disassembler;
    SymbolCollection m_symbols;
    std::unique_ptr<DebuggerEvalExpr> m_debuggerEvaluator;
    std::mt19937 m_random;
    std::function<void()> m_flushMessages;
    mutable std::mutex m_messageMutex;
    std::deque<UserMessage> m_messages;
    std::vector<HostListener*> m_listeners;
    std::mutex m_listenerMutex;
    FileInfoLines m_fileInfoLines;
    FrameTimeRing m_frameTimes;
    std::unique_ptr<BreakpointScriptRunner> m_scriptRunner;
    std::filesystem::path m_scriptPath;
    std::unique_ptr<tolz80::Z80Assembler> m_assembler;
    std::unique_ptr<TestSets> m_testSets;
    // A failure in test sets that a later script file discarded.
    bool m_discardedTestFailures = false;
    // The running GIF recording, if any; a failed one stays until it is replaced or stopped.
    std::unique_ptr<AnimatedGIF> m_gifRecorder;
    // The script interface goes first when the host goes: closing its state may still reach every
    // other member.
    std::unique_ptr<LuaInterface> m_lua;
};
