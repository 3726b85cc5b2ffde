// The host's debugger: the evaluator's view of the host, breakpoint addresses, snippets, the CPU
// registers and the disassembler.

#include "host/HostDebugger.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "config/Config.h"
#include "foundation/AtomicFileWriter.h"
#include "foundation/FileIO.h"
#include "foundation/LogLevel.h"
#include "foundation/Logger.h"
#include "foundation/TemporaryFiles.h"
#include "foundation/Unicode.h"
#include "host/HostRun.h"
#include "lua/LuaInterface.h"
#include "machine/Machine.h"
#include "tools/DebuggerEvalExpr.h"
#include "tools/Disassembler.h"
#include "z80/Z80RegisterTable.h"

namespace
{

// The highest ROM id and RAM page a breakpoint address may name; 255 stands for "any".
constexpr int64_t kHighestROMId = 19;
constexpr int64_t kHighestRAMPage = 9;
constexpr int64_t kAnyPage = 255;

} // namespace

HostDebugger::HostDebugger(HostRun& run, const std::unique_ptr<Machine>& machine)
    : m_run(run), m_machine(machine),
      m_symbols([this] { return m_machine.get(); },
                [this]
                {
                    return SymbolCollection::Options{
                        .exposeSystemVariables = m_exposeSystemVariables,
                        .logLoads = LogLevel{m_run.GetConfig().DebuggerLogLevel} != LogLevel::off};
                })
{
    m_hexDisplay = m_run.GetConfig().DebuggerResolveInHex;
    m_exposeSystemVariables = m_run.GetConfig().DebuggerExposeSysVars;
    m_debuggerEvaluator = std::make_unique<DebuggerEvalExpr>(*this);
}

HostDebugger::~HostDebugger() = default;

BreakpointList* HostDebugger::GetBreakpoints() const
{
    return m_run.GetBreakpoints();
}

void HostDebugger::AddMessageForUser(const std::string& text, MessageStyle style)
{
    m_run.AddMessageForUser(text, style);
}

BreakpointEvaluator* HostDebugger::GetBreakpointEvaluator()
{
    return m_debuggerEvaluator.get();
}

Disassembler& HostDebugger::GetDisassembler()
{
    if (!m_disassembler)
    {
        const ConfigValues& config = m_run.GetConfig();
        m_disassembler = std::make_unique<Disassembler>(
            *this,
            Disassembler::Style{.hex = m_hexDisplay,
                                .upperCase = config.DebuggerUppercaseDisassembly,
                                .blankLineAfterBranch = config.DebuggerBlankLineAfterBranch});
    }
    return *m_disassembler;
}

bool HostDebugger::FindSymbol(std::string_view name, PageDescriptor& location)
{
    return m_symbols.FindByName(name, location);
}

bool HostDebugger::ParseBreakpointAddress(const std::string& text, PageDescriptor& out)
{
    if (text.empty())
        return false;

    std::string address_text = text;
    if (const size_t colon = text.find(':'); colon != std::string::npos)
    {
        const std::string prefix = text.substr(0, colon);
        address_text = text.substr(colon + 1);
        if (prefix.size() < 3)
            return false;
        const std::string kind = prefix.substr(0, 3);
        const bool rom = kind == "ROM" || kind == "rom";
        const bool ram = kind == "RAM" || kind == "ram";
        if (!rom && !ram)
            return false;
        int64_t page = 0;
        if (prefix.size() > 3 && m_debuggerEvaluator->Evaluate(prefix.substr(3), page))
        {
            const int64_t highest = rom ? kHighestROMId : kHighestRAMPage;
            if ((page < 0 || page > highest) && page != kAnyPage)
                return false;
            if (rom)
            {
                out.rom_id = static_cast<RomId>(page);
                out.ram_page = RamId::none;
            }
            else
            {
                out.ram_page = static_cast<RamId>(page);
                out.rom_id = RomId::none;
            }
        }
    }

    int64_t address = 0;
    if (address_text.empty() || !m_debuggerEvaluator->Evaluate(address_text, address) ||
        address < 0 || address > 0xFFFF)
        return false;
    out.address = static_cast<uint16_t>(address);
    return true;
}

TQError HostDebugger::RunSnippet(uint32_t n)
{
    if (n >= SnippetStore::kSnippetCount)
    {
        m_run.AddMessageForUser("RunSnippet - snippet out of range: " + std::to_string(n),
                                MessageStyle::warning);
        return TQError::bad_param;
    }
    const Snippet* snippet = m_run.GetStores().snippets.Find(static_cast<int64_t>(n) + 1);
    BreakpointScriptRunner* runner = GetBreakpointScriptRunner();
    const int status = runner->RunBuffer(snippet != nullptr ? snippet->code : "");
    if (status == 0 || status == 1)
        return TQError::ok;
    m_run.AddMessageForUser("Error while executing snippet: " + runner->GetLastError(),
                            MessageStyle::warning);
    return TQError::script_error;
}

void HostDebugger::EndBreakpointSnippet()
{
    if (m_breakpointSnippetsRunning > 0)
        --m_breakpointSnippetsRunning;
}

int32_t HostDebugger::GetZ80Register(uint32_t index) const
{
    const tolz80::Z80RegisterRow* row = tolz80::FindZ80Register(index);
    if (!m_machine || row == nullptr)
        return 0;
    return static_cast<int32_t>(row->get(m_machine->GetZ80()));
}

void HostDebugger::SetZ80Register(uint32_t index, uint32_t value)
{
    const tolz80::Z80RegisterRow* row = tolz80::FindZ80Register(index);
    if (!m_machine || row == nullptr || !row->writable)
        return;
    row->set(m_machine->GetZ80(), value);
}

std::string HostDebugger::ExpandDebuggerText(const std::string& text)
{
    std::string expanded = text;
    m_debuggerEvaluator->Expand(expanded);
    return expanded;
}

TQError HostDebugger::Disassemble(const std::string& path, uint16_t start, uint16_t end,
                                  bool show_addresses, bool labels)
{
    constexpr size_t kLongestPath = 258;
    if (m_run.IsReadOnly())
        return TQError::read_only;
    if (path.size() > kLongestPath)
        return TQError::bad_param;
    const PageDescriptor from{start, RamId::none, RomId::none};
    // A pipe or terminal takes the listing as it comes.
    if (AtomicFileWriter::IsWrittenDirectly(path))
        return GetDisassembler().Disassemble(path, from, end, show_addresses, labels);
    // The listing goes into a new file beside the file it replaces (the one a link leads to) and
    // replaces it only when complete.
    std::error_code link_error;
    const std::filesystem::path target = AtomicFileWriter::ReplacedFile(path, link_error);
    if (link_error)
        return TQError::error_opening_file;
    std::filesystem::path temporary;
    const int descriptor = utils::CreateTemporaryBeside(target, temporary);
    if (descriptor < 0)
        return TQError::error_opening_file;
    ::close(descriptor);
    TQError result = GetDisassembler().Disassemble(utils::PathToUtf8(temporary), from, end,
                                                   show_addresses, labels);
    std::error_code error;
    if (IsOk(result))
    {
        std::filesystem::rename(temporary, target, error);
        if (error)
        {
            Logger::Get().Write(LogSeverity::error, "[HOST] Unable to write the disassembly " +
                                                        path + ": " + error.message());
            result = TQError::error_saving_file;
        }
    }
    if (!IsOk(result))
        std::filesystem::remove(temporary, error);
    utils::UnlistTemporaryFile(temporary);
    return result;
}

bool HostDebugger::EvaluateDebuggerExpression(const std::string& text, int64_t& value)
{
    return m_debuggerEvaluator->Evaluate(text, value);
}

void HostDebugger::SetDisplayHex(bool on)
{
    m_run.SetMachineResolveInHex(on);
    if (on != m_hexDisplay)
    {
        m_hexDisplay = on;
        m_run.NotifyListeners(HostEvent::hex_display, 0);
    }
}

void HostDebugger::SetScriptRunner(std::unique_ptr<BreakpointScriptRunner> runner)
{
    m_scriptRunner = std::move(runner);
}

BreakpointScriptRunner* HostDebugger::GetBreakpointScriptRunner()
{
    if (m_scriptRunner)
        return m_scriptRunner.get();
    return &m_run.GetLuaInterface();
}
