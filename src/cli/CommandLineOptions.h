#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "foundation/NameTables.h"

// What one invocation of tolcli was asked to do, filled from the command line before the run starts
// and read by every part of the front end. Paths are UTF-8.
//
// An *action* gives the run something to do (a file to load, a script, a listing, --state ...);
// the other options only qualify a run, so a command line made of them alone prints the usage.
struct CommandLineOptions
{
    // The listing run after the load; of several given, the highest wins.
    static constexpr int32_t kListNone = 0;
    static constexpr int32_t kListTapeBlocks = 4;
    static constexpr int32_t kListBASIC = 5;
    static constexpr int32_t kListBASICVariables = 6;
    static constexpr int32_t kListSystemVariables = 7;

    // The process-wide block.
    static CommandLineOptions& Get();

    std::string loadPath;
    std::string savePath;
    std::string playAllFolder;
    std::string animatedGIFPath;
    std::string singleFrameGIFPath;
    std::string preScript;
    std::string postScript;
    std::vector<uint64_t> snippets;
    MachineModel machineModel = MachineModel::none;
    int32_t listingCommand = kListNone;
    bool playRecording = false;
    bool playTape = false;
    bool playAll = false;
    bool loadConfiguration = true;
    bool logToFile = false;
    bool readOnly = false;
    bool verboseValue = false;
    bool verboseGiven = false;
    bool hexValue = false;
    bool hexGiven = false;
    bool listFunctions = false;
    bool listConstants = false;
    bool listDirectives = false;
    bool showVariableValues = false;
    bool showState = false;
    bool canvasEnabled = true;
    bool quiet = false;
};

// How the command line ended.
enum class ParseOutcome
{
    run,         // there is something to do
    done,        // help or usage was printed
    usage_error, // the parser refused the line, or the machine name is unknown
};

// Parses the arguments into options. Help, usage, the machine-name list and the parser's errors are
// printed here: the normal text on out, the parser's own message on err.
ParseOutcome ParseCommandLine(int argc, const char* const* argv, CommandLineOptions& options,
                              std::ostream& out, std::ostream& err);

// Any letter case, short or long name; false (options untouched) for a name that is no model.
bool SetMachineFromName(CommandLineOptions& options, const std::string& name);

// The option table's help text as the parser lays it out ("Options" caption, 80 columns).
std::string GetOptionsHelpText();
