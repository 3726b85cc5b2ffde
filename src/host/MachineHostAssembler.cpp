// Assembly sources through the host: the host's assembler, an assembly run with its report, the
// hand-off of its result (memory, registers, snapshots, the tape) and the load road's loader for
// .asm and .s files.

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "assembler/TapeFromAssembly.h"
#include "assembler/Z80Assembler.h"
#include "config/Config.h"
#include "foundation/ControlChars.h"
#include "foundation/DataSource.h"
#include "foundation/HexText.h"
#include "foundation/LogLevel.h"
#include "foundation/Logger.h"
#include "foundation/Process.h"
#include "foundation/Unicode.h"
#include "host/HostLog.h"
#include "host/MachineHost.h"
#include "host/RecentFileLists.h"
#include "machine/Machine.h"
#include "machine/MachineAssembledPages.h"
#include "machine/MachineBASIC.h"
#include "tape/CassetteDeck.h"
#include "tools/DebuggerRegisters.h"
#include "z80/Z80.h"

// Takes an assembly source to a machine ready to run it. LoadAssemblySource sets the options and
// calls Assemble, which runs the assembler, hands the bytes to a machine through
// TransferAssembledOutput, then writes the requested snapshots and the tape image. The steps share
// one assembler, made on first use: its pages, options and requests carry the results from one
// step to the next, so the later steps make sense only after an assembly has run. The transfer has
// to come first, since it may replace the machine that the snapshot and tape steps use. After a
// failure, RunExternalProgramOnError takes the error's place from the same requests.
tolz80::Z80Assembler& MachineHost::CreateAssembler()
{
    if (!m_assembler)
    {
        // The assembler quotes source lines: shown with their control characters defused.
        m_assembler = std::make_unique<tolz80::Z80Assembler>(
            [](MessageStyle style, const std::string& text) {
                Logger::Get().Write(ToLogSeverity(style),
                                    "[ASM ] " + utils::DefuseControlChars(text));
            });
    }
    return *m_assembler;
}

// An error of the assembler itself is returned as it is, with no report queued. A transfer that
// the machine does not support adds a line to the report and still counts as success, while
// another transfer failure or a failed tape image gives post_assembler_error. Snapshot failures
// are logged and leave the result alone.
TQError MachineHost::Assemble(tolz80::AssemblerOptions& options)
{
    tolz80::Z80Assembler& assembler = CreateAssembler();
    // Overwrites whatever the caller put there; the snapshot and tape steps below test this field.
    options.readOnly = m_readOnly;
    TQError result = assembler.Assemble(options);
    const int32_t log_level = m_config.AssemblerLogLevel;
    // Stands before the result check so that a failed assembly can be dumped too. Level 2 passes
    // false and level 3 passes true; tracing passes true at whatever level.
    if (log_level > 1 || options.trace)
        assembler.DumpState(log_level > 2 || options.trace);
    if (result != TQError::ok)
        return result;

    tolz80::AssemblerRequests& requests = assembler.GetRequestsForHost();
    const std::string source_path =
        options.source ? utils::DefuseControlChars(options.source->GetFullPath()) : std::string();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%f", static_cast<double>(requests.seconds));
    std::string report = "Assembled " + source_path + " successfully.\n" +
                         std::to_string(requests.linesProcessed) + " lines processed in " +
                         seconds + " seconds.";
    // The rate is left out when no time was measured, which avoids a division by zero. With 1200
    // lines in 0.5 seconds it reads 2400 lines/sec; a fraction is cut off.
    if (requests.seconds != 0)
        report += " (" +
                  std::to_string(static_cast<uint64_t>(
                      static_cast<double>(requests.linesProcessed) / requests.seconds)) +
                  " lines/sec)";
    MessageStyle report_style = MessageStyle::info;

    // Without a target the current machine stays untouched, and ignored directives are logged
    // without making the run fail.
    if (assembler.GetTarget() == MachineModel::none)
    {
        if (!requests.tapePath.empty())
            LogHost(LogSeverity::warning, "SAVETAPE directives ignored due to TARGET of NONE");
        if (!requests.snapshots.empty())
            LogHost(LogSeverity::warning, "SAVESNAP directives ignored due to TARGET of NONE");
    }
    else
    {
        const TQError transfer = TransferAssembledOutput(assembler.GetTarget());
        if (transfer == TQError::ok)
        {
            // Snapshots are taken from the machine, so they wait for a transfer that put the
            // program there.
            if (!options.readOnly)
                SaveSnapFromAssembler(requests);
        }
        else if (transfer == TQError::not_supported)
        {
            report += "\nThe current machine does not support assembler memory transfers";
        }
        else
        {
            report += "\nUnable to transfer assembled output to machine! (" +
                      TQErrorToString(transfer) + ")";
            report_style = MessageStyle::warning;
            // The method does not return yet: the tape step is handed the assembler and needs the
            // machine just for its BASIC model, so it can still run after a failed transfer.
            result = TQError::post_assembler_error;
        }
        if (!requests.tapePath.empty() && !options.readOnly)
        {
            const std::string tape =
                utils::DefuseControlChars(utils::PathToUtf8(requests.tapePath));
            // Without a machine the transfer has already failed and set post_assembler_error, so a
            // log line is enough here.
            if (!m_machine)
            {
                LogHost(LogSeverity::error, "Unable to make tape image: have no machine!");
            }
            else if (assembler.IsInputFile(requests.tapePath))
            {
                // Never written over a file the assembly read.
                LogHost(LogSeverity::warning,
                        "SAVETAPE has been disabled as its path names a file the assembly "
                        "reads: \"" +
                            tape + "\"");
            }
            else
            {
                if (!requests.endAddress && !requests.tapeStartAddress)
                    LogHost(LogSeverity::warning,
                            "No program start address has been specified for the tape image");
                const MachineBASIC* basic = m_machine->GetBASIC();
                // The result is kept in the requests because LoadAssemblySource reads it there
                // before it loads the tape. A machine without BASIC gives not_supported, which
                // fails the run.
                requests.tapeImageResult =
                    basic != nullptr ? CreateTapeFromAssembly(assembler, basic->GetBASICModel())
                                     : TQError::not_supported;
                if (requests.tapeImageResult != TQError::ok)
                {
                    LogHost(LogSeverity::error, "Unable to make tape image: " + tape + " (" +
                                                    TQErrorToString(requests.tapeImageResult) +
                                                    ")");
                    AddMessageForUser(report, report_style);
                    return TQError::post_assembler_error;
                }
                requests.generatedFiles.push_back(requests.tapePath);
                GetRecentList(m_stores.recent,
                              FileTypeToFileClass(FileTypeFromPath(requests.tapePath)))
                    .Add(utils::PathToUtf8(requests.tapePath));
            }
        }
    }

    // A failure report is queued whatever AsmShowSuccessfulMessage says; that setting governs
    // successful runs.
    if (result != TQError::ok)
    {
        AddMessageForUser(report, report_style);
        return result;
    }
    if (m_config.AsmShowSuccessfulMessage)
        AddMessageForUser(report, MessageStyle::info);
    return TQError::ok;
}

// In over_existing mode the program goes into the current machine, whose RAM is not cleared and
// whose registers stay, apart from PC when END gives an address. Otherwise a new machine is made,
// cleared and given the requested registers before the pages are loaded.
TQError MachineHost::TransferAssembledOutput(MachineModel target)
{
    tolz80::Z80Assembler& assembler = CreateAssembler();
    const tolz80::AssemblerOptions& options = assembler.GetOptions();
    const bool over_existing = options.memCopyMode == tolz80::MemCopyMode::over_existing;
    // CreateMachine can return null and keep the old machine, for example while a breakpoint
    // snippet runs. The returned pointer therefore decides, not m_machine, and the old machine is
    // not written to.
    Machine* machine = over_existing ? m_machine.get() : CreateMachine(target);
    if (machine == nullptr)
        return TQError::error_creating_machine;
    tolz80::AssemblerRequests& requests = assembler.GetRequestsForHost();
    requests.hostValue = machine->GetAbsoluteTStates();

    const auto& registers = assembler.GetRegisterRequests();
    if (!over_existing)
    {
        std::vector<uint8_t>& ram = machine->GetRAM();
        // Must happen before the pages are loaded, or it would wipe the program.
        std::fill(ram.begin(), ram.end(), uint8_t{0});
        for (const tolz80::AssemblerRegisterRequest& request : registers)
        {
            if (options.verbose)
                LogHost(LogSeverity::info, "  Setting register " + request.name + " to " +
                                               utils::HexWord(request.value));
            // A name that the register table does not know is skipped.
            if (const DebuggerRegister* row = FindDebuggerRegister(request.name))
            {
                // A table row may cover part of a register, so the other bits are kept. With shift
                // 8 and mask 0xFF00, a request of 0x56 on a register holding 0x1234 gives 0x5600 |
                // 0x0034 = 0x5634. Bits of the value that fall outside the mask are dropped.
                const auto old = static_cast<uint32_t>(m_debugger.GetZ80Register(row->index));
                const uint32_t placed =
                    (static_cast<uint32_t>(request.value) << row->shift) & row->mask;
                m_debugger.SetZ80Register(row->index, (old & ~uint32_t{row->mask}) | placed);
            }
        }
    }
    else if (!registers.empty())
    {
        LogHost(LogSeverity::warning,
                assembler.GetDirectiveName(tolz80::Z80Assembler::kSetRegister) +
                    " has been used but " +
                    assembler.GetDirectiveName(tolz80::Z80Assembler::kMemCopyMode) +
                    " is in OVEREXISTING mode, so will be unused.");
    }

    MachineAssembledPages* assembled = machine->GetAssembledPages();
    // Over an existing machine just the written range is asked for, so that memory around the
    // program survives. A machine without the page interface gives not_supported, and by then a
    // new machine has already replaced the old one.
    const TQError result =
        assembled != nullptr
            ? assembled->LoadAssembledPages(assembler.GetPages(),
                                            over_existing ? AssembledPageRange::written_range
                                                          : AssembledPageRange::whole_page)
            : TQError::not_supported;
    if (result == TQError::ok)
    {
        // Set after the register requests, so the END address has the last word on PC. Without
        // one, an existing machine keeps its PC and no warning is logged.
        if (requests.endAddress)
            machine->GetZ80().PC = *requests.endAddress;
        else if (!over_existing)
            LogHost(LogSeverity::warning,
                    "No program start address specified (use the END directive to do this)");
        // Has to follow CreateMachine, which drops the loaded symbols.
        if (options.source)
            m_debugger.LoadSymbolsForFile(*options.source);
    }
    else if (result != TQError::not_supported)
    {
        LogHost(LogSeverity::error, "Cannot transfer assembled memory to a " +
                                        MachineModelToString(target) + ": " +
                                        TQErrorToString(result));
    }
    return result;
}

// A request that is refused or fails is logged and the next one is still tried. Files that were
// written join generatedFiles, which LoadAssemblySource lists in verbose mode.
void MachineHost::SaveSnapFromAssembler(tolz80::AssemblerRequests& requests)
{
    if (requests.snapshots.empty() || !m_machine)
        return;
    tolz80::Z80& z80 = m_machine->GetZ80();
    // The loop changes PC on the live machine, so the value left by the transfer is kept and put
    // back; otherwise the program would start at the address of the last snapshot.
    const uint16_t kept = z80.PC;
    for (const tolz80::AssemblerSnapshotRequest& request : requests.snapshots)
    {
        const std::string path = utils::PathToUtf8(request.path);
        if (m_assembler->IsInputFile(request.path))
        {
            // Never written over a file the assembly read.
            LogHost(LogSeverity::warning,
                    "SAVESNAP has been disabled as its path names a file the assembly reads: \"" +
                        utils::DefuseControlChars(path) + "\"");
            continue;
        }
        // The request's own address wins over END: with 0x8000 here and END at 0x9000 the snapshot
        // starts at 0x8000, and without its own address at 0x9000.
        if (request.startAddress)
            z80.PC = *request.startAddress;
        else if (requests.endAddress)
            z80.PC = *requests.endAddress;
        else
            LogHost(LogSeverity::warning,
                    "SAVESNAP: no start address specified with none specified with END either");
        const TQError result = m_media.Save(path, false);
        if (result == TQError::ok)
            requests.generatedFiles.push_back(request.path);
        else
            LogHost(LogSeverity::error,
                    "Unable to create SAVESNAP file: " + utils::DefuseControlChars(path) + " (" +
                        TQErrorToString(result) + ")");
    }
    z80.PC = kept;
}

void MachineHost::RunExternalProgramOnError()
{
    const ConfigValues& config = m_config;
    if (m_readOnly || config.GetKind() != 0 || !config.AsmOnErrorRunProgram || !m_assembler ||
        config.AsmOnErrorProgramPath.empty())
        return;
    const tolz80::AssemblerRequests& requests = m_assembler->GetRequests();
    // A failure that recorded no source file has no place to show, so nothing is started.
    if (requests.errorFile.empty())
        return;

    // Split at every space and tab; empty pieces between separators are arguments too.
    std::vector<std::string> arguments;
    const std::string& text = config.AsmOnErrorProgramArgs;
    size_t start = 0;
    // Two spaces in a row give an empty argument: "-g", two spaces and "x" become "-g", "" and
    // "x". An empty text gives one empty argument.
    while (true)
    {
        const size_t end = text.find_first_of(" \t", start);
        arguments.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The fields are filled in after the split, so a path with spaces stays within one argument.
    const std::pair<const char*, std::string> fields[] = {
        {"$(PATH)", utils::PathToUtf8(requests.errorFile)},
        {"$(LINE)", std::to_string(requests.errorLine)},
        {"$(COL)", std::to_string(requests.errorColumn)},
    };
    for (std::string& argument : arguments)
    {
        for (const auto& [field, value] : fields)
            if (const size_t at = argument.find(field); at != std::string::npos)
                argument.replace(at, std::string_view(field).size(), value);
    }
    utils::StartDetachedProcess(config.AsmOnErrorProgramPath, arguments);
}

TQError MachineHost::LoadAssemblySource(const std::shared_ptr<DataSource>& source)
{
    tolz80::AssemblerOptions options;
    options.source = source;
    // This is the mode handed to the assembler; TransferAssembledOutput reads the mode back from
    // the assembler's own options.
    options.memCopyMode = tolz80::MemCopyMode::new_machine;
    options.verbose = m_config.VerboseInformation;
    options.trace = LogLevel{m_config.AssemblerLogLevel} >= LogLevel::details;
    const TQError result = Assemble(options);
    if (result != TQError::ok)
    {
        RunExternalProgramOnError();
        return result;
    }

    const tolz80::AssemblerRequests& requests = m_assembler->GetRequests();
    const bool tape_ready = !requests.tapePath.empty() && requests.tapeImageResult == TQError::ok;
    using tolz80::ExecuteMode;
    const ExecuteMode mode = requests.executeMode;
    // Automatic mode and tape mode both prefer a finished tape image, and both need a cassette
    // deck. Otherwise the program stays as the transfer left it in memory.
    if ((mode == ExecuteMode::automatic || mode == ExecuteMode::tape) && tape_ready &&
        m_media.GetCassetteDeck() != nullptr)
    {
        auto tape = std::make_shared<DataSource>();
        tape->SetPath(utils::PathToUtf8(requests.tapePath));
        (void)m_media.GetCassetteDeck()->LoadTape(tape, true);
    }
    else
    {
        // Automatic mode falls back to memory silently; an explicit request for the tape is
        // answered with a warning, also when the image exists but the machine has no deck.
        if (mode == ExecuteMode::tape)
            AddMessageForUser("Assembler EXECUTE TAPE has been used, but no tape is available",
                              MessageStyle::warning);
        // Keeps a tape that is already running from playing on beside the new program.
        m_media.StopTapeDeck();
    }

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(requests.seconds));
    LogHost(LogSeverity::info, std::to_string(requests.linesProcessed) + " lines processed in " +
                                   seconds + " seconds");
    LogHost(LogSeverity::info,
            std::to_string(requests.instructions) + " instructions assembled, including " +
                std::to_string(requests.undocumentedInstructions) + " undocumented");
    if (!requests.generatedFiles.empty() && options.verbose)
    {
        LogHost(LogSeverity::info, "The following files were generated during assembly:");
        for (const auto& path : requests.generatedFiles)
            LogHost(LogSeverity::info, "  " + utils::DefuseControlChars(utils::PathToUtf8(path)));
    }
    return TQError::ok;
}
