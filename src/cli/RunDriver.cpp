#include "cli/RunDriver.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/nowide/iostream.hpp>
#include <sqlite3.h>

#include "cli/CommandLineOptions.h"
#include "cli/ConsoleOutput.h"
#include "cli/ListingCommands.h"
#include "cli/PlayAllCommand.h"
#include "cli/PlayCommands.h"
#include "config/Config.h"
#include "config/ConfigSerialiser.h"
#include "config/Database.h"
#include "config/SnippetStore.h"
#include "config/TolqyLogEmitterDB.h"
#include "foundation/Console.h"
#include "foundation/ControlChars.h"
#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "foundation/TQError.h"
#include "foundation/TolqyLogEmitterFile.h"
#include "foundation/TolqyLogEmitterStdOut.h"
#include "host/MachineHost.h"
#include "lua/LuaInterface.h"
#include "lua/TestSets.h"
#include "machine/Machine.h"

namespace
{

void LogCLI(LogSeverity severity, const std::string& text)
{
    Logger::Get().Write(severity, "[CLI ] " + text);
}

// Steps that stop the run before any log output exists. Nullopt when the run goes on.
std::optional<int> RunEarlySteps(const CommandLineOptions& options)
{
    if (!options.animatedGIFPath.empty() && !options.singleFrameGIFPath.empty())
    {
        std::cout << SetConsoleRed << "Error: " << ResetConsoleColour
                  << "--makegif and --savegif are mutually exclusive.\n";
        std::cout.flush();
        return kExitUsageError;
    }

    // The program-information listings.
    if (options.listFunctions)
        ListLuaFunctions(GetConsoleWidth(), std::cout);
    if (options.listConstants)
        ListLuaConstants(GetConsoleWidth(), std::cout);
    if (options.listDirectives)
        ListAssemblerDirectives(std::cout);
    if (options.listFunctions || options.listConstants || options.listDirectives)
        return kExitSuccess;
    return std::nullopt;
}

// Log outputs; false when the support folders cannot be found. With --log, the file output is
// handed back (the logger owns it) so that the run can finish it and report a failure.
bool SetUpLogging(const CommandLineOptions& options, TolqyLogEmitterFile*& log_file)
{
    Logger& logger = Logger::Get();
    logger.SetBuffering(true);
    Folders::Get().SetCreateConfigFolder(!options.readOnly);

    std::filesystem::path program_folder;
    std::filesystem::path program_path;
    if (!Folders::Get().Locate(program_folder, program_path, false))
    {
        std::cout << SetConsoleRed << kFoldersNotFoundMessage << ResetConsoleColour << "\n";
        std::cout.flush();
        logger.SetBuffering(false);
        return false;
    }

    logger.AddEmitter(std::make_unique<TolqyLogEmitterStdOut>(false, options.quiet));
    log_file = nullptr;
    if (options.logToFile)
    {
        auto file = std::make_unique<TolqyLogEmitterFile>(
            TolqyLogEmitterFile::MakeFileName(std::chrono::system_clock::now()));
        log_file = file.get();
        logger.AddEmitter(std::move(file));
    }
    if (options.verboseGiven && options.verboseValue)
    {
        logger.ReplayBuffered(TolqyLogEmitter::kKindConsole);
        logger.ReplayBuffered(TolqyLogEmitter::kKindFile);
    }
    logger.SetBuffering(false);
    // The user asked for a log: a log that cannot be made is said at once and fails the run.
    if (log_file != nullptr && !log_file->IsOpen())
        LogCLI(LogSeverity::error, "Unable to create the log file " +
                                       utils::DefuseControlChars(log_file->GetPath().string()) +
                                       ": " + log_file->GetErrorText());
    return true;
}

// Ends the log file: true when every line reached it and it has its name.
bool FinishLogFile(TolqyLogEmitterFile* log_file)
{
    if (log_file == nullptr)
        return true;
    if (!log_file->IsOpen())
        return false;
    const std::string name = utils::DefuseControlChars(log_file->GetPath().string());
    if (log_file->Finish() == TQError::ok)
        return true;
    LogCLI(LogSeverity::error,
           "Unable to write the log file " + name + ": " + log_file->GetErrorText());
    return false;
}

// A file the engine found damaged is moved aside before anything writes into it, and a new one
// takes its place; the user is told where the old one went. False when it could not be moved.
bool ReplaceDamagedDatabase(Database& database, int32_t archive_set)
{
    const std::filesystem::path path = database.Path();
    const std::filesystem::path saved = database.CloseAndMoveAside();
    if (saved.empty())
        return false;
    LogCLI(LogSeverity::warning,
           "The configuration database " + utils::DefuseControlChars(path.string()) +
               " is damaged: it has been moved aside as " +
               utils::DefuseControlChars(saved.string()) + " and a new one started.");
    database.OpenFile(path, archive_set);
    return true;
}

// Opens the database and reads the configuration, timing the read; true when the read found
// stored keys. A read-only run opens the file without changing it in any way.
bool ReadConfiguration(Config& config, std::optional<ScopedTimer>& timer, bool read_only)
{
    Database& database = Database::Get();
    const std::filesystem::path path = Folders::Get().GetDatabasePath();
    const int32_t archive_set = config.GetKind() == 2 ? 0 : 1;
    if (read_only)
        database.OpenFileReadOnly(path, archive_set);
    else
        database.OpenFile(path, archive_set);
    // Damage found while opening: the file is set aside before the read writes factory settings.
    if (!read_only && database.Connection().IsCorrupt())
        static_cast<void>(ReplaceDamagedDatabase(database, archive_set));

    bool read = false;
    {
        ConfigSerialiser serialiser(config, database.Connection());
        timer.emplace("Read configuration");
        read = serialiser.Read();
        // Reported later, and only when verbose information is wanted.
        timer->StopQuietly();
    }
    // Damage found by the read: the read has written nothing; the new file gets the factory
    // settings as a first run's would.
    if (!read_only && database.Connection().IsCorrupt() &&
        ReplaceDamagedDatabase(database, archive_set))
    {
        ConfigSerialiser serialiser(config, database.Connection());
        read = serialiser.Read();
    }

    // Whatever went wrong, a damaged file left in place (a read-only run) or a database that holds
    // no settings now neither gave this run its settings nor will keep them.
    const bool damaged = database.Connection().IsCorrupt();
    if (damaged || (!read && !ConfigSerialiser(config, database.Connection()).HasStoredKeys()))
    {
        const int32_t result = damaged ? SQLITE_CORRUPT : database.Connection().LastResult();
        LogCLI(LogSeverity::warning, "Settings could not be read from " +
                                         utils::DefuseControlChars(path.string()) + " (" +
                                         sqlite3_errstr(result) + ") and will not be saved.");
    }
    if (config.LogToDatabase && database.IsOpen() && !read_only)
        Logger::Get().AddEmitter(std::make_unique<TolqyLogEmitterDB>(database.Connection()));
    return read;
}

// The recent-file lists and histories go back at the end of a run that read them. A file found
// damaged only now is moved aside at once, with nothing of this run written into it.
void WriteBackConfiguration(Config& config)
{
    Database& database = Database::Get();
    if (!database.IsOpen())
        return;
    ConfigSerialiser serialiser(config, database.Connection());
    static_cast<void>(serialiser.Write(ConfigSerialiser::s_writeRecent));
    if (database.Connection().IsCorrupt())
    {
        const std::filesystem::path path = database.Path();
        const std::filesystem::path saved = database.CloseAndMoveAside();
        if (!saved.empty())
            LogCLI(LogSeverity::warning, "The configuration database " +
                                             utils::DefuseControlChars(path.string()) +
                                             " is damaged: it has been moved aside as " +
                                             utils::DefuseControlChars(saved.string()) + ".");
    }
}

void ApplyOverrides(const CommandLineOptions& options, Config& config)
{
    if (options.hexGiven)
        config.DebuggerResolveInHex = options.hexValue;
    if (options.verboseGiven)
        config.VerboseInformation = options.verboseValue;

    const int32_t levels[] = {
        config.AssemblerLogLevel, config.FloppyLogLevel,       config.TapeLogLevel,
        config.AYLogLevel,        config.EventLogLevel,        config.HardwareLogLevel,
        config.DebuggerLogLevel,  config.ZXInterface1LogLevel, config.GameControllerLogLevel};
    for (const int32_t level : levels)
    {
        if (level != 0)
        {
            Console::SetColour(std::cout, consolecolour::kYellow);
            std::cout
                << "One or more diagnostic options are enabled on the GUI's Logging options page";
            Console::RestoreColour(std::cout);
            std::cout << "\n";
            break;
        }
    }
}

MachineModel ChooseModel(const CommandLineOptions& options, const Config& config)
{
    if (options.machineModel != MachineModel::none)
        return options.machineModel;
    if (config.StartupModel != static_cast<int32_t>(MachineModel::none))
        return static_cast<MachineModel>(config.StartupModel);
    return static_cast<MachineModel>(config.LastModel);
}

void ReportScriptFailure(const char* which, const std::string& text)
{
    std::cout << SetConsoleRed << "Error! " << ResetConsoleColour << "Unable to execute " << which
              << ": " << text << "\n";
    std::cout.flush();
}

// The listing after the load; false when it failed.
bool RunListing(const CommandLineOptions& options, MachineHost& host)
{
    if (options.listingCommand == CommandLineOptions::kListNone)
        return true;
    // A failed load may leave the run without a machine.
    if (host.GetMachine() == nullptr)
    {
        std::cerr << "Unable to list: " << TQErrorToString(TQError::no_machine) << "\n";
        return false;
    }
    switch (options.listingCommand)
    {
    case CommandLineOptions::kListTapeBlocks:
        return ListTapeBlocks(host, std::cout, std::cerr);
    case CommandLineOptions::kListBASIC:
        return ListBASIC(host, std::cout, std::cerr);
    case CommandLineOptions::kListBASICVariables:
        return ListBASICVariables(host, std::cout, std::cerr);
    case CommandLineOptions::kListSystemVariables:
        ListSystemVariables(*host.GetMachine(), options.showVariableValues,
                            host.GetDebugger().GetDisplayHex(), std::cout);
        return true;
    default:
        return true;
    }
}

// Whether a script or snippet has asked the run to end (os.exit).
bool IsExitRequested(MachineHost& host)
{
    return host.GetLuaInterface().GetExitRequest().has_value();
}

// Runs a script the options hold and shows what it said; false when it could not run.
bool RunScriptOption(const std::string& script, const char* which,
                     const CommandLineOptions& options, MachineHost& host)
{
    const bool ran = host.GetLuaInterface().RunString(script);
    if (!ran)
        ReportScriptFailure(which, script);
    ShowUserMessages(host, options.quiet, boost::nowide::cout);
    return ran;
}

// The snippets the options name, in their order; an unknown number is skipped with a warning and a
// failed snippet stops the rest. False when one failed.
bool RunSnippets(const CommandLineOptions& options, MachineHost& host, Config& config)
{
    for (const uint64_t number : options.snippets)
    {
        if (IsExitRequested(host))
            break;
        if (number < 1 || number > SnippetStore::kSnippetCount)
        {
            Console::SetColour(std::cout, consolecolour::kYellow);
            std::cout << "Ignoring out of range snippet #" << number;
            Console::RestoreColour(std::cout);
            std::cout << "\n";
            continue;
        }
        const auto index = static_cast<uint32_t>(number - 1);
        boost::nowide::cout << "Running snippet #" << number << ": "
                            << config.GetSnippets().GetSnippets()[index].name << "\n";
        const TQError result = host.GetDebugger().RunSnippet(index);
        ShowUserMessages(host, options.quiet, boost::nowide::cout);
        if (!IsOk(result))
            return false;
    }
    return true;
}

// Whether a command still runs once a script has asked the run to end.
enum class AfterExitRequest
{
    skipped,
    runs,
};

// One of the commands a run carries out after its machine is made: whether the options ask for
// it, and the command itself, which reports its own failure and returns false on it.
struct RunCommandStep
{
    bool (*wanted)(const CommandLineOptions& options);
    AfterExitRequest afterExitRequest;
    bool (*run)(const CommandLineOptions& options, MachineHost& host, Config& config);
};

// The commands in the order they run.
const RunCommandStep kRunCommandSteps[] = {
    {[](const CommandLineOptions& o) { return !o.preScript.empty(); }, AfterExitRequest::runs,
     [](const CommandLineOptions& o, MachineHost& host, Config&)
     { return RunScriptOption(o.preScript, "pre-script", o, host); }},
    // The load road logs its own failures; the run only remembers that one happened.
    {[](const CommandLineOptions& o) { return !o.loadPath.empty(); }, AfterExitRequest::skipped,
     [](const CommandLineOptions& o, MachineHost& host, Config&)
     { return IsOk(host.GetMedia().LoadFile(o.loadPath, true)); }},
    {[](const CommandLineOptions&) { return true; }, AfterExitRequest::runs,
     [](const CommandLineOptions&, MachineHost& host, Config&)
     {
         if (!host.GetCanvasUpdates())
             LogCLI(LogSeverity::warning, "Canvas updates are disabled.");
         return true;
     }},
    // The GIF is one of the run's writes: it starts even when a script has already asked the run
    // to end, and then holds the single frame the run ends with.
    {[](const CommandLineOptions& o) { return !o.animatedGIFPath.empty(); }, AfterExitRequest::runs,
     [](const CommandLineOptions& o, MachineHost& host, Config& config)
     {
         const TQError result = host.GetRecorder().StartGIFRecording(
             o.animatedGIFPath, config.GIFTargetFPS, config.GIFIncludeBorder);
         if (!IsOk(result))
             LogCLI(LogSeverity::warning, "Unable to record GIF: " + TQErrorToString(result));
         return IsOk(result);
     }},
    {[](const CommandLineOptions&) { return true; }, AfterExitRequest::skipped,
     [](const CommandLineOptions& o, MachineHost& host, Config&) { return RunListing(o, host); }},
    {[](const CommandLineOptions& o) { return !o.postScript.empty(); }, AfterExitRequest::skipped,
     [](const CommandLineOptions& o, MachineHost& host, Config&)
     { return RunScriptOption(o.postScript, "post-script", o, host); }},
    {[](const CommandLineOptions& o) { return !o.snippets.empty(); }, AfterExitRequest::skipped,
     RunSnippets},
    {[](const CommandLineOptions& o) { return o.playRecording; }, AfterExitRequest::skipped,
     [](const CommandLineOptions& o, MachineHost& host, Config&)
     { return PlayRecording(host, o.quiet, boost::nowide::cout); }},
    {[](const CommandLineOptions& o) { return o.playTape; }, AfterExitRequest::skipped,
     [](const CommandLineOptions& o, MachineHost& host, Config&)
     { return PlayTape(host, o.quiet, boost::nowide::cout); }},
    {[](const CommandLineOptions& o) { return o.playAll; }, AfterExitRequest::skipped,
     [](const CommandLineOptions& o, MachineHost&, Config& config)
     {
         return PlayRecordingFolder(o.playAllFolder, DefaultPlayAllWorkers(), boost::nowide::cout,
                                    config);
     }},
};

// The commands that follow a successful machine creation, up to the run's writes; false when any
// of them failed. Once a script asks the run to end, the commands left are skipped.
bool RunCommands(const CommandLineOptions& options, MachineHost& host, Config& config)
{
    bool all_done = true;
    for (const RunCommandStep& step : kRunCommandSteps)
    {
        if (!step.wanted(options) ||
            (step.afterExitRequest == AfterExitRequest::skipped && IsExitRequested(host)))
            continue;
        if (!step.run(options, host, config))
            all_done = false;
    }
    WaitForScript(
        host, [&host] { return host.IsScriptRunning() && !IsExitRequested(host); }, options.quiet,
        boost::nowide::cout);
    // A script that failed after its first slice has only told the user so far.
    if (host.GetLuaInterface().HasScriptFailed())
        all_done = false;
    // A failed test is what a CI job runs the scripts for: it fails the run, summarised or not, as
    // the error of a breakpoint's snippet does.
    if (const TestSets* sets = host.GetTestSets())
        sets->ReportOpenSets(host.GetConfig().VerboseInformation);
    if (host.HasTestFailures() || host.GetDebugger().HasBreakpointSnippetFailed())
        all_done = false;
    return all_done;
}

// The run's writes, whatever came before: the GIFs, the state shown, the snapshot; false when any
// of them failed.
bool FinishRun(const CommandLineOptions& options, MachineHost& host, Config& config)
{
    bool all_done = true;
    if (host.GetRecorder().IsRecordingGIF() && host.GetRecorder().GetGIFFramesAdded() == 0)
    {
        LogCLI(LogSeverity::warning,
               "--makegif specified but no recordings or tapes played back, so adding a single "
               "frame.");
        LogCLI(LogSeverity::warning,
               "Use --savegif to save a single frame (non-animated) GIF image.");
        host.GetRecorder().AddGIFFrame();
    }
    // The animation is complete only once written: a full disk shows only now.
    if (!host.GetRecorder().FinishGIFRecording())
    {
        LogCLI(LogSeverity::warning,
               "Unable to record GIF: " + TQErrorToString(TQError::error_saving_file));
        all_done = false;
    }
    if (!options.singleFrameGIFPath.empty())
    {
        const TQError result =
            host.GetRecorder().SaveGIF(options.singleFrameGIFPath, config.GIFIncludeBorder);
        if (!IsOk(result))
        {
            LogCLI(LogSeverity::warning, "Unable to save GIF: " + TQErrorToString(result));
            all_done = false;
        }
    }
    if (options.showState && host.GetMachine() == nullptr)
    {
        LogCLI(LogSeverity::error,
               "Unable to show the machine state: " + TQErrorToString(TQError::no_machine));
        all_done = false;
    }
    else if (options.showState)
    {
        std::vector<std::string> lines;
        host.GetMachine()->GetStateDump(lines);
        for (const std::string& line : lines)
            ShowUserLine(line, boost::nowide::cout);
    }
    // A save that fails has logged why; --readonly never stops the file the user named.
    if (!options.savePath.empty() && !IsOk(host.GetMedia().Save(options.savePath, true)))
        all_done = false;
    ShowUserMessages(host, options.quiet, boost::nowide::cout);
    return all_done;
}

} // namespace

int PerformCommand(const CommandLineOptions& options, Config& config)
{
    if (const auto status = RunEarlySteps(options))
        return *status;
    TolqyLogEmitterFile* log_file = nullptr;
    if (!SetUpLogging(options, log_file))
        return kExitFailed;

    std::optional<ScopedTimer> read_timer;
    bool configuration_read = false;
    // --readonly writes nothing the user did not name: a database that does not exist yet is not
    // created (the run keeps the factory settings in memory), one that does is read without a
    // change, and nothing is written back (see the end of the run).
    const bool read_database =
        options.loadConfiguration &&
        (!options.readOnly || std::filesystem::exists(Folders::Get().GetDatabasePath()));
    if (read_database)
        configuration_read = ReadConfiguration(config, read_timer, options.readOnly);
    ApplyOverrides(options, config);
    if (configuration_read && config.VerboseInformation)
        read_timer->Report();

    int status = kExitSuccess;
    {
        MachineHost host(config, config.Stores());
        host.SetCanvasUpdates(options.canvasEnabled || !options.animatedGIFPath.empty());
        host.SetAudioMuted(true);
        host.SetReadOnly(options.readOnly);
        host.SetFlushMessagesCallback(
            [&host, &options] { ShowUserMessages(host, options.quiet, boost::nowide::cout); });

        const MachineModel model = ChooseModel(options, config);
        LogCLI(LogSeverity::info, "Creating " + MachineModelToString(model));
        if (host.CreateMachine(model) == nullptr)
        {
            LogCLI(LogSeverity::error, "Unable to create machine.");
            status = kExitFailed;
        }
        else
        {
            const bool commands_done = RunCommands(options, host, config);
            bool written = FinishRun(options, host, config);
            // A changed cartridge is written back as its machine goes.
            written = host.ReleaseMachine() && written;
            // os.exit's status stands unless something asked for failed (a write, a load, a
            // test, a snippet).
            if (!commands_done || !written)
                status = kExitFailed;
            else if (const std::optional<int> exit = host.GetLuaInterface().GetExitRequest())
                status = *exit;
            if (options.loadConfiguration && !options.readOnly)
                WriteBackConfiguration(config);
        }
    }
    if (!FinishLogFile(log_file))
        status = kExitFailed;
    return status;
}
