// The load road of the host's media: from a path or a source to a loaded file, with the recent
// lists and the per-file settings afterwards.

#include "host/HostMedia.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include "config/Config.h"
#include "config/ProfileManager.h"
#include "foundation/CZip.h"
#include "foundation/ControlChars.h"
#include "foundation/DataSource.h"
#include "foundation/ModelTraits.h"
#include "host/HostDebugger.h"
#include "host/HostLog.h"
#include "host/HostRun.h"
#include "host/RecentFileLists.h"
#include "lua/LuaInterface.h"
#include "machine/FloppyControllerBase.h"
#include "machine/Machine.h"
#include "machine/Peripheral.h"
#include "peripherals/Interface1.h"
#include "rzx/SnapshotReaderRZX.h"
#include "snapshots/SnapshotLoad.h"
#include "snapshots/SnapshotReader.h"
#include "tape/CassetteDeck.h"

namespace
{

// The largest size that FileTypeFromPathOrSize gives a type to (a 48K SNA's).
constexpr uint64_t kLargestTypedBySize = 49179;

// A member the program picks by itself may only be data: never a script or a source that would
// run or assemble without the user having named it.
bool IsDataClass(FileClass file_class)
{
    switch (file_class)
    {
    case FileClass::snapshot:
    case FileClass::screenshot:
    case FileClass::tape:
    case FileClass::disk:
    case FileClass::mdrv:
    case FileClass::poke:
        return true;
    default:
        return false;
    }
}

// The loaders that arrive with later layers answer not_supported, naming what is missing.
TQError NotAvailable(const char* what)
{
    LogHost(LogSeverity::warning,
            std::string("Loading ") + what + " is not available in this build.");
    return TQError::not_supported;
}

// Which device files of a class go into, and how a run attaches it before loading them, or that
// the machine cannot take it.
std::string AttachHint(const std::string& files, PeripheralId device, const Machine& machine)
{
    const std::string into = files + " go into " + Peripheral::GetNameForId(device);
    if (!machine.CanAttachPeripheral(device))
        return into + ", which the " + MachineModelToString(machine.GetModel()) + " cannot take";
    const std::string attach =
        "tolq.attach_peripheral(tolq.peripheral." + Peripheral::GetScriptNameForId(device) + ")";
    return into + ", which the machine does not have: attach it before loading, with " + attach +
           " in a script, or --prescript \"" + attach + "\" on the command line";
}

std::string LowerHex(uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}

// What a load found a file to be.
struct FoundFile
{
    FileType type = FileType::unknown;
    FileClass file_class = FileClass::unknown;
};

// Only a file on the disk is an archive to walk; a memory source of that name is not.
bool IsArchiveOnDisk(const DataSource& source)
{
    return source.GetKind() == DataSourceKind::file && source.GetMember().empty() &&
           CZip::IsZipExtension(std::filesystem::path(source.GetFullPath()).extension().string());
}

// Names come from the user's folders and from archives: shown only with their control characters
// defused, so that a name cannot make lines of its own.
std::string ShownName(const DataSource& source)
{
    return utils::DefuseControlChars(source.GetFullPath());
}

// The archive's first member of a class that loads becomes the source, which is then that member.
TQError FindArchiveMember(DataSource& source, FoundFile& found)
{
    const std::string name = source.GetFullPath();
    CZip zip{std::filesystem::path(name)};
    if (!zip.IsOpen())
    {
        LogHost(LogSeverity::error, "Unable to open the .zip file " + ShownName(source));
        return TQError::error_opening_file;
    }
    std::string member;
    uint64_t member_index = 0;
    for (bool more = zip.GoToFirstEntry(); more; more = zip.GoToNextEntry())
    {
        // A damaged directory ends the walk: nothing after it can be trusted.
        if (zip.GetCurrentEntryInfo() != CZip::kOk)
            break;
        if (zip.GetEntryInfo().uncompressedSize > HostMedia::kMaxLoadSize)
            continue;
        const FileType entry_type = FileTypeFromPath(zip.GetEntryName());
        const FileClass entry_class = FileTypeToFileClass(entry_type);
        if (!IsDataClass(entry_class))
            continue;
        member = zip.GetEntryName();
        member_index = zip.GetEntryIndex();
        found = {entry_type, entry_class};
        break;
    }
    zip.Close();
    if (member.empty())
    {
        LogHost(LogSeverity::error,
                "No supported file found within .zip file: " + ShownName(source));
        return TQError::not_supported;
    }
    source.SetPath(name + ":" + member);
    // The member the walk chose, not the first of its name.
    source.SetZipMember(member, member_index);
    return TQError::ok;
}

// The type the name tells or, for a name that tells nothing, the size: a screen's or a 48K SNA's
// size tells the type, as it does for the snapshot reader. Nothing larger than those is read.
TQError FindFileType(DataSource& source, FoundFile& found)
{
    FileType type = FileTypeFromPath(source.GetDisplayName());
    if (type == FileType::unknown)
    {
        std::vector<uint8_t> bytes;
        if (source.Load(bytes, kLargestTypedBySize))
            type = FileTypeFromPathOrSize(bytes.size(), source.GetDisplayName());
    }
    found = {type, FileTypeToFileClass(type)};
    if (found.file_class == FileClass::unknown)
    {
        LogHost(LogSeverity::error, "Not a supported file: " + ShownName(source));
        return TQError::not_supported;
    }
    return TQError::ok;
}

} // namespace

void SnapshotReaderDeleter::operator()(SnapshotReader* reader) const
{
    delete reader;
}

HostMedia::HostMedia(HostRun& run, const std::unique_ptr<Machine>& machine, HostDebugger& debugger)
    : m_run(run), m_machine(machine), m_debugger(debugger)
{
    m_fileInfoLines.SetCollecting(true);
    m_placeholderReader.reset(SnapshotReader::CreatePlaceholder(*this).release());
    SetTapeDeck(std::make_unique<CassetteDeck>(*this));
}

HostMedia::~HostMedia()
{
    m_fileInfoLines.Finish();
}

TQError HostMedia::LoadFile(const std::string& path, bool add_to_recent)
{
    auto source = std::make_shared<DataSource>();
    source->SetPath(path);
    return LoadDataSource(source, add_to_recent);
}

TQError HostMedia::LoadDataSource(const std::shared_ptr<DataSource>& source, bool add_to_recent)
{
    if (const TQError refused = m_run.CheckMachineChange(); refused != TQError::ok)
    {
        m_lastLoadResult = refused;
        return refused;
    }
    m_lastLoadResult = DetectAndLoad(source, add_to_recent);
    if (source && !source->GetPath().empty())
        m_lastLoadPath = source->GetFullPath();
    else
        m_lastLoadPath.clear();
    NotifyListeners(HostEvent::file_loaded, static_cast<uint32_t>(m_lastLoadResult));
    return m_lastLoadResult;
}

TQError HostMedia::DetectAndLoad(const std::shared_ptr<DataSource>& source, bool add_to_recent)
{
    if (!source || source->GetPath().empty())
        return TQError::error_opening_file;
    if (source->GetKind() == DataSourceKind::memory && source->GetData().empty())
        return TQError::bad_snapshot;
    m_fileInfoLines.Clear();

    // A file refused here never reaches the "Unable to load" line: each refusal is the run's
    // error line, kept by --quiet, which hides informative lines only.
    FoundFile found;
    const TQError refused =
        IsArchiveOnDisk(*source) ? FindArchiveMember(*source, found) : FindFileType(*source, found);
    if (refused != TQError::ok)
        return refused;

    source->SetFileType(found.type);
    const TQError result = LoadStoppingTape(source, found.file_class);
    KeepInRecentList(source, found.type, found.file_class, result, add_to_recent);
    return result;
}

TQError HostMedia::LoadStoppingTape(const std::shared_ptr<DataSource>& source, FileClass file_class)
{
    // A script runs its first stretch inside its own load and may load a tape there, which must
    // go on playing: its deck is stopped before it starts rather than after.
    const bool stops_tape = file_class != FileClass::tape && file_class != FileClass::assembly;
    if (stops_tape && file_class == FileClass::script)
        StopTapeDeck();
    const TQError result = Load(source, file_class);
    if (stops_tape && file_class != FileClass::script)
        StopTapeDeck();
    return result;
}

void HostMedia::KeepInRecentList(const std::shared_ptr<DataSource>& source, FileType type,
                                 FileClass file_class, TQError result, bool add_to_recent)
{
    if (result == TQError::ok || result == TQError::assembler_error ||
        result == TQError::script_error)
    {
        if (add_to_recent)
            GetRecentList(m_run.GetStores().recent, file_class).Add(source->GetFullPath());
        if (type != FileType::wav)
            ApplyFileSettings(source);
    }
    else if (add_to_recent && result != TQError::recording_in_progress &&
             result != TQError::device_busy && result != TQError::prohibited)
    {
        RemoveFromRecentList(m_run.GetStores().recent, file_class, *source);
    }
}

TQError HostMedia::Load(const std::shared_ptr<DataSource>& source, FileClass file_class)
{
    if (!source)
        return TQError::error_opening_file;
    const std::string name = utils::DefuseControlChars(source->GetFullPath());
    LogHost(LogSeverity::info, "Loading " + name);
    ScopedTimer timer("Loading \"" + name + "\"");
    // A file that asks for more memory than there is fails as a load, never ends the run.
    TQError result = TQError::out_of_memory;
    try
    {
        result = LoadByClass(source, file_class);
    }
    catch (const std::bad_alloc&)
    {
    }
    m_fileInfoLines.Finish();
    if (result != TQError::ok)
    {
        timer.StopQuietly();
        LogHost(LogSeverity::error,
                "Unable to load " + name + " (" + TQErrorToString(result) + ")");
        if (result == TQError::requires_peripheral && file_class == FileClass::mdrv && m_machine)
            LogHost(LogSeverity::error,
                    AttachHint("Microdrive cartridges", PeripheralId::interface1, *m_machine));
    }
    return result;
}

TQError HostMedia::LoadByClass(const std::shared_ptr<DataSource>& source, FileClass file_class)
{
    // A running script cannot replace itself: refused before anything of the run changes.
    if (file_class == FileClass::script &&
        !m_run.GetLuaInterface().CanStartScript(utils::DefuseControlChars(source->GetFullPath())))
        return TQError::prohibited;
    // A new load of any class ends what the previous reader or recording was doing, and the
    // symbols loaded for the previous file go.
    DropActivePlayer();
    m_debugger.GetSymbols().ClearLoadedSymbols();

    switch (file_class)
    {
    case FileClass::snapshot:
    case FileClass::screenshot:
        return LoadSnapshot(source);
    case FileClass::mdrv:
        return LoadCartridge(source);
    case FileClass::tape:
        return m_cassetteDeck != nullptr ? m_cassetteDeck->LoadTape(source, true)
                                         : NotAvailable("tape images");
    case FileClass::disk:
        return LoadDisk(source);
    case FileClass::poke:
        return LoadPOK(source);
    case FileClass::script:
        return m_run.LoadScript(source);
    case FileClass::assembly:
        return m_run.LoadAssemblySource(source);
    default:
        return TQError::not_supported;
    }
}

TQError HostMedia::LoadSnapshot(const std::shared_ptr<DataSource>& source)
{
    // The source names its file or member exactly: no archive walk of its own.
    source->SetAcceptedExtensions({});
    if (!source->Load(kMaxLoadSize))
        return source->GetStatus();

    // Trainers belong to the machine they were read against.
    m_pokes.Clear();
    std::unique_ptr<SnapshotReader> reader;
    const TQError status = SnapshotLoad::Run(*this, source, reader);
    // The reader stays as the current player, also after a failed decode.
    m_activePlayer.reset(reader.release());
    if (status != TQError::ok)
        return status;

    m_debugger.LoadSymbolsForFile(*source);
    if (m_activePlayer)
    {
        if (const std::optional<bool> pause = m_activePlayer->GetPauseAfterLoad())
            m_run.Pause(*pause);
    }
    NotifyListeners(HostEvent::snapshot_loaded, 0);
    return TQError::ok;
}

TQError HostMedia::LoadPOK(const std::shared_ptr<DataSource>& source)
{
    const TQError result = m_pokes.Load(source);
    // The report is one text, each diagnostic ended by a line break. It is logged one line per
    // message line (a line break inside a log line would be shown as '?'), and what follows the
    // last break, empty after any diagnostics and the whole text without them, is the closing
    // bare "[HOST] " line.
    const std::string& report = m_pokes.GetErrorText();
    size_t start = 0;
    for (size_t end = report.find('\n'); end != std::string::npos; end = report.find('\n', start))
    {
        m_fileInfoLines.Report(LogSeverity::info, "[HOST] ", report.substr(start, end - start));
        start = end + 1;
    }
    Logger::Get().Write(LogSeverity::info,
                        "[HOST] " + utils::DefuseControlChars(report.substr(start)));
    const std::vector<PokeTrainer>& trainers = m_pokes.GetTrainers();
    for (size_t i = 0; i < trainers.size(); ++i)
        m_fileInfoLines.Report(LogSeverity::info, "[HOST] ",
                               "  Trainer #" + std::to_string(i + 1) + ": " + trainers[i].name +
                                   " (" + std::to_string(trainers[i].entries.size()) + " bytes)");
    return result;
}

void HostMedia::LoadSnapshotLevel(uint16_t address, uint8_t level)
{
    if (!m_activePlayer || m_activePlayer->GetFileType() != FileType::slt)
        return;
    if (m_activePlayer->LoadLevel(address, level) != TQError::ok)
        m_run.AddMessageForUser("Unable to load SLT level #" + std::to_string(level),
                                MessageStyle::error);
}

TQError HostMedia::LoadCartridge(const std::shared_ptr<DataSource>& source)
{
    if (!m_machine)
        return TQError::no_machine;
    if (!Traits(m_machine->GetModel()).IsSpectrum())
        return TQError::requires_other_machine;
    auto* interface1 =
        dynamic_cast<Interface1*>(m_machine->GetPeripheral(PeripheralId::interface1));
    if (interface1 == nullptr)
        return TQError::requires_peripheral;
    return interface1->InsertCartridge(source);
}

TQError HostMedia::LoadDisk(const std::shared_ptr<DataSource>& source)
{
    constexpr uint8_t kBootUnit = 0;
    if (m_machine && m_machine->GetFloppyController() != nullptr)
    {
        // What a reset cannot change is checked first, so that a refusal leaves the running
        // machine as it was.
        const TQError early = m_machine->GetFloppyController()->CheckInsertionBeforeReset(
            kBootUnit, source->GetFullPath());
        if (early != TQError::ok)
            return early;
        m_machine->Reset();
    }
    else
    {
        (void)m_run.CreateMachine(MachineModel::plus3);
    }
    if (!m_machine)
        return TQError::no_machine;
    FloppyControllerBase* controller = m_machine->GetFloppyController();
    if (controller == nullptr)
        return TQError::hardware_not_present;
    const TQError result = controller->InsertDisk(kBootUnit, source);
    if (result == TQError::ok && m_run.GetMachineSettings().hardware.floppyAutoBoot)
    {
        if (const TQError queued = m_machine->QueueKeys("", true); queued != TQError::ok)
            LogHost(LogSeverity::error, "Unable to queue keyboard command: \"\". Result: " +
                                            std::to_string(static_cast<int32_t>(queued)));
    }
    return result;
}

void HostMedia::DropActivePlayer()
{
    if (!m_activePlayer)
        return;
    if (m_machine)
        m_machine->OnPlayerDetached();
    m_activePlayer.reset();
    // What the recording held back while it played is counted once it is gone.
    m_fileInfoLines.Finish();
}

void HostMedia::StopTapeDeck()
{
    if (m_tapeDeck)
        m_tapeDeck->Stop();
}

std::unique_ptr<SnapshotReader> HostMedia::CreateReaderOfType(FileType type,
                                                              std::shared_ptr<DataSource> source)
{
    if (type == FileType::rzx)
        return std::make_unique<SnapshotReaderRZX>(*this, std::move(source));
    return nullptr;
}

bool HostMedia::IsPlayingRZX() const
{
    return m_activePlayer && m_activePlayer->IsPlaying() &&
           m_activePlayer->GetFileType() == FileType::rzx;
}

RecordingPlayer* HostMedia::GetPlayingRecording()
{
    return IsPlayingRZX() ? m_activePlayer.get() : nullptr;
}

bool HostMedia::DidRecordingPlaySuccessfully() const
{
    return m_activePlayer && m_activePlayer->IsFinished();
}

void HostMedia::SetTapeDeck(std::unique_ptr<CassetteDeckBase> deck)
{
    m_cassetteDeck = dynamic_cast<CassetteDeck*>(deck.get());
    m_speccyTapeDeck.SetDeck(m_cassetteDeck);
    m_tapeDeck = std::move(deck);
}

bool HostMedia::AttachPeripheralsByMask(uint32_t mask)
{
    return m_machine ? m_machine->AttachPeripherals(mask) : false;
}

uint32_t HostMedia::GetJoystickPeripherals()
{
    return m_machine ? m_machine->GetJoystickPeripherals() : 0;
}

std::array<EmulatedJoystick, kControllerTypeCount> HostMedia::GetSelectedJoysticks() const
{
    return m_run.GetStores().profiles.GetSelectedJoysticks();
}

void HostMedia::SetEmulatedJoystick(ControllerType controller, EmulatedJoystick joystick)
{
    m_run.GetStores().profiles.SetEmulatedJoystick(controller, joystick);
}

void HostMedia::ApplyFileSettings(const std::shared_ptr<DataSource>& source)
{
    if (!source)
        return;
    const std::string& digest = source->GetSHA1();
    const SnapCustomRecord* record = m_run.GetStores().snapCustoms.Find(digest);
    if (record == nullptr)
        return;

    const auto mask = static_cast<uint32_t>(record->peripherals);
    if (mask != 0)
    {
        LogHost(LogSeverity::info,
                "Adding peripherals ($ " + LowerHex(mask) + ") for file with SHA-1 of " + digest);
        if (m_machine)
            (void)m_machine->AttachPeripherals(mask);
    }

    if (record->profile.empty())
        return;
    LogHost(LogSeverity::info, "Adding customised controller profile " + record->profile);
    m_run.GetStores().profiles.ChooseProfileForControllers(record->profile);
}

Machine* HostMedia::CreateMachineOfModel(MachineModel model)
{
    return m_run.CreateMachineOfModel(model);
}

Machine* HostMedia::CreateMachineWithDefaults(MachineModel model)
{
    return m_run.CreateMachineWithDefaults(model);
}

bool HostMedia::IsReadOnly() const
{
    return m_run.IsReadOnly();
}

void HostMedia::AddMessageForUser(const std::string& text, MessageStyle style)
{
    m_run.AddMessageForUser(text, style);
}

void HostMedia::NotifyListeners(HostEvent event, uint32_t value)
{
    m_run.NotifyListeners(event, value);
}
