// Assembly sources through the host: the host's assembler, an assembly run with its report, and
// the load road's loader for .asm and .s files.

#include <cstdio>
#include <string>

#include "assembler/Z80Assembler.h"
#include "config/Config.h"
#include "foundation/DataSource.h"
#include "foundation/Logger.h"
#include "foundation/Utils.h"
#include "host/MachineHost.h"

namespace
{

void LogHost(int32_t severity, const std::string& text)
{
    Logger::Get().Write(severity, "[HOST] " + text);
}

} // namespace

tolz80::Z80Assembler& MachineHost::CreateAssembler()
{
    if (!m_assembler)
    {
        // The assembler quotes source lines: shown with their control characters defused.
        m_assembler = std::make_unique<tolz80::Z80Assembler>(
            [](MessageStyle style, const std::string& text) {
                Logger::Get().Write(static_cast<int32_t>(style),
                                    "[ASM ] " + utils::DefuseControlChars(text));
            });
    }
    return *m_assembler;
}

TQError MachineHost::Assemble(tolz80::AssemblerOptions& options)
{
    tolz80::Z80Assembler& assembler = CreateAssembler();
    if (m_readOnly)
        options.readOnly = true;
    const TQError result = assembler.Assemble(options);
    if (result != TQError::ok)
        return result;

    const tolz80::AssemblerRequests& requests = assembler.GetRequests();
    const std::string source_path =
        options.source ? utils::DefuseControlChars(options.source->GetFullPath()) : std::string();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%f", static_cast<double>(requests.seconds));
    std::string report = "Assembled " + source_path + " successfully.\n" +
                         std::to_string(requests.linesProcessed) + " lines processed in " +
                         seconds + " seconds.";
    if (requests.seconds != 0)
        report += " (" +
                  std::to_string(static_cast<uint64_t>(
                      static_cast<double>(requests.linesProcessed) / requests.seconds)) +
                  " lines/sec)";

    if (assembler.GetTarget() == MachineModel::none)
    {
        if (!requests.tapePath.empty())
            LogHost(1, "SAVETAPE directives ignored due to TARGET of NONE");
        if (!requests.snapshots.empty())
            LogHost(1, "SAVESNAP directives ignored due to TARGET of NONE");
    }
    else if (TransferAssembledOutput(assembler.GetTarget()) == TQError::not_supported)
    {
        report += "\nThe current machine does not support assembler memory transfers";
    }

    if (Config::Get().AsmShowSuccessfulMessage)
        AddMessageForUser(report, MessageStyle::info);
    return TQError::ok;
}

TQError MachineHost::TransferAssembledOutput(MachineModel /*target*/)
{
    LogHost(1, "Loading an assembled program into a machine is not available in this build.");
    return TQError::not_supported;
}

TQError MachineHost::LoadAssemblySource(const std::shared_ptr<DataSource>& source)
{
    tolz80::AssemblerOptions options;
    options.source = source;
    options.memCopyMode = 0; // a new machine of the source's TARGET
    options.verbose = Config::Get().VerboseInformation;
    options.trace = Config::Get().AssemblerLogLevel >= 3;
    const TQError result = Assemble(options);
    if (result != TQError::ok)
        return result;

    const tolz80::AssemblerRequests& requests = m_assembler->GetRequests();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(requests.seconds));
    LogHost(0, std::to_string(requests.linesProcessed) + " lines processed in " + seconds +
                   " seconds");
    LogHost(0, std::to_string(requests.instructions) + " instructions assembled, including " +
                   std::to_string(requests.undocumentedInstructions) + " undocumented");
    if (!requests.generatedFiles.empty() && options.verbose)
    {
        LogHost(0, "The following files were generated during assembly:");
        for (const auto& path : requests.generatedFiles)
            LogHost(0, "  " + utils::DefuseControlChars(utils::PathToUtf8(path)));
    }
    return TQError::ok;
}
