/*
 * Turns the command line into the process exit status. A run gets its own configuration, tied to
 * the shared database before any command is performed; the other outcomes only pick a status.
 */
#include <iostream>

#include "cli/CommandLineOptions.h"
#include "cli/RunDriver.h"
#include "config/Config.h"
#include "config/Database.h"
#include "foundation/Logger.h"
#include "foundation/TemporaryFiles.h"

int main(int argc, char** argv)
{
    utils::RemoveTemporaryFilesOnSignals();
    CommandLineOptions& options = CommandLineOptions::Get();
    int status = kExitSuccess;
    switch (ParseCommandLine(argc, argv, options, std::cout, std::cerr))
    {
    case ParseOutcome::run:
    {
        Config config;
        config.SetKind(1);
        config.SetDatabase(&Database::Get());
        status = PerformCommand(options, config);
        break;
    }
    case ParseOutcome::done:
        status = kExitSuccess;
        break;
    case ParseOutcome::usage_error:
        status = kExitUsageError;
        break;
    }
    // Config has already been destroyed at the end of its block.
    Logger::Destroy();
    return status;
}
