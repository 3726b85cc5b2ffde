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

#include "cli/CommandLineOptions.h"
#include "cli/ConsoleOutput.h"
#include "cli/ListingCommands.h"
#include "config/Config.h"
#include "config/ConfigSerialiser.h"
#include "config/Database.h"
#include "config/SnippetStore.h"
#include "config/TolqyLogEmitterDB.h"
#include "foundation/Console.h"
#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "foundation/TQError.h"
#include "foundation/TolqyLogEmitterFile.h"
#include "foundation/TolqyLogEmitterStdOut.h"
#include "host/MachineHost.h"
#include "machine/Machine.h"

namespace
{

void LogCLI(int32_t severity, const std::string& text)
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

    // The program-information listings describe the script interface and the assembler, which
    // this build does not contain yet.
    const bool any_listing =
        options.listFunctions || options.listConstants || options.listDirectives;
    if (options.listFunctions)
        std::cerr << "Unable to list the Lua extension functions: "
                  << TQErrorToString(TQError::not_supported) << "\n";
    if (options.listConstants)
        std::cerr << "Unable to list the Lua extension constants: "
                  << TQErrorToString(TQError::not_supported) << "\n";
    if (options.listDirectives)
        std::cerr << "Unable to list the assembler's directives: "
                  << TQErrorToString(TQError::not_supported) << "\n";
    if (any_listing)
        return kExitFailed;
    return std::nullopt;
}

// Log outputs; false when the support folders cannot be found.
bool SetUpLogging(const CommandLineOptions& options)
{
    Logger& logger = Logger::Get();
    logger.SetBuffering(true);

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
    if (options.logToFile)
        logger.AddEmitter(std::make_unique<TolqyLogEmitterFile>(
            TolqyLogEmitterFile::MakeFileName(std::chrono::system_clock::now())));
    if (options.verboseGiven && options.verboseValue)
    {
        logger.ReplayBuffered(TolqyLogEmitter::kKindConsole);
        logger.ReplayBuffered(TolqyLogEmitter::kKindFile);
    }
    logger.SetBuffering(false);
    return true;
}

// Opens the database and reads the configuration, timing the read; true when the read found
// stored keys.
bool ReadConfiguration(Config& config, std::optional<ScopedTimer>& timer)
{
    Database& database = Database::Get();
    database.OpenFile(Folders::Get().GetDatabasePath(), config.GetKind() == 2 ? 0 : 1);
    bool read = false;
    {
        ConfigSerialiser serialiser(config, database.Connection());
        timer.emplace("Read configuration");
        read = serialiser.Read();
        // Reported later, and only when verbose information is wanted.
        timer->StopQuietly();
    }
    if (config.LogToDatabase && database.IsOpen())
        Logger::Get().AddEmitter(std::make_unique<TolqyLogEmitterDB>(database.Connection()));
    return read;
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
        ListSystemVariables(*host.GetMachine(), options.showVariableValues, std::cout);
        return true;
    default:
        return true;
    }
}

// The commands that follow a successful machine creation; false when any of them failed.
bool RunCommands(const CommandLineOptions& options, MachineHost& host, Config& config)
{
    bool all_done = true;
    const auto show_messages = [&] { ShowUserMessages(host, options.quiet, boost::nowide::cout); };

    if (!options.preScript.empty())
    {
        // The script interface is not part of this build: every script fails to run.
        ReportScriptFailure("pre-script", options.preScript);
        all_done = false;
        show_messages();
    }
    // The load road logs its own failures; the run only remembers that one happened.
    if (!options.loadPath.empty())
    {
        if (!IsOk(host.LoadFile(options.loadPath, true)))
            all_done = false;
    }
    if (!host.GetCanvasUpdates())
        LogCLI(1, "Canvas updates are disabled.");
    if (!options.animatedGIFPath.empty())
    {
        const TQError result = host.StartGIFRecording(options.animatedGIFPath, config.GIFTargetFPS,
                                                      config.GIFIncludeBorder);
        if (!IsOk(result))
        {
            LogCLI(1, "Unable to record GIF: " + TQErrorToString(result));
            all_done = false;
        }
    }
    if (!RunListing(options, host))
        all_done = false;
    if (!options.postScript.empty())
    {
        ReportScriptFailure("post-script", options.postScript);
        all_done = false;
        show_messages();
    }
    for (const uint64_t number : options.snippets)
    {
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
        const TQError result = host.RunSnippet(index);
        show_messages();
        if (!IsOk(result))
        {
            all_done = false;
            break;
        }
    }
    if (options.playRecording)
    {
        std::cout << "Play: No recording has been loaded\n";
        all_done = false;
    }
    if (options.playTape)
    {
        std::cout << "PlayTape: No tape image has been loaded\n";
        all_done = false;
    }
    if (options.playAll)
    {
        LogCLI(2, "Unable to play the recordings in " + options.playAllFolder + " (" +
                      TQErrorToString(TQError::not_supported) + ")");
        all_done = false;
    }
    WaitForScript(host, {}, options.quiet, boost::nowide::cout);
    if (!options.singleFrameGIFPath.empty())
    {
        LogCLI(1, "Unable to save GIF: " + TQErrorToString(TQError::not_supported));
        all_done = false;
    }
    if (options.showState && host.GetMachine() == nullptr)
    {
        LogCLI(2, "Unable to show the machine state: " + TQErrorToString(TQError::no_machine));
        all_done = false;
    }
    else if (options.showState)
    {
        std::vector<std::string> lines;
        host.GetMachine()->GetStateDump(lines);
        for (const std::string& line : lines)
            ShowUserLine(line, boost::nowide::cout);
    }
    if (!options.savePath.empty())
    {
        LogCLI(2, "Unable to save: " + options.savePath + " (" +
                      TQErrorToString(TQError::not_supported) + ")");
        all_done = false;
    }
    show_messages();
    return all_done;
}

} // namespace

int PerformCommand(const CommandLineOptions& options)
{
    if (const auto status = RunEarlySteps(options))
        return *status;
    if (!SetUpLogging(options))
        return kExitFailed;

    Config& config = Config::Get();
    std::optional<ScopedTimer> read_timer;
    bool configuration_read = false;
    // --readonly writes nothing the user did not name: a database that does not exist yet is not
    // created, and nothing is written back into one that does (see the end of the run).
    const bool read_database =
        options.loadConfiguration &&
        (!options.readOnly || std::filesystem::exists(Folders::Get().GetDatabasePath()));
    if (read_database)
        configuration_read = ReadConfiguration(config, read_timer);
    ApplyOverrides(options, config);
    if (configuration_read && config.VerboseInformation)
        read_timer->Report();

    int status = kExitSuccess;
    {
        MachineHost host;
        host.SetCanvasUpdates(options.canvasEnabled || !options.animatedGIFPath.empty());
        host.SetAudioMuted(true);
        host.SetReadOnly(options.readOnly);
        host.SetFlushMessagesCallback(
            [&host, &options] { ShowUserMessages(host, options.quiet, boost::nowide::cout); });

        const MachineModel model = ChooseModel(options, config);
        LogCLI(0, "Creating " + MachineModelToString(model));
        if (host.CreateMachine(model) == nullptr)
        {
            LogCLI(2, "Unable to create machine.");
            status = kExitFailed;
        }
        else
        {
            if (!RunCommands(options, host, config))
                status = kExitFailed;
            if (options.loadConfiguration && !options.readOnly && Database::Get().IsOpen())
            {
                ConfigSerialiser serialiser(config, Database::Get().Connection());
                static_cast<void>(serialiser.Write(ConfigSerialiser::s_writeRecent));
            }
        }
    }
    return status;
}
