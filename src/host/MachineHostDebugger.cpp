// The debugger's side of MachineHost: the evaluator's view of the host, breakpoint addresses,
// snippets, the CPU registers and the disassembler.

#include "host/MachineHost.h"

#include "config/Config.h"
#include "machine/Machine.h"
#include "tools/DebuggerEvalExpr.h"
#include "tools/Disassembler.h"

namespace
{

// The highest ROM id and RAM page a breakpoint address may name; 255 stands for "any".
constexpr int64_t kHighestROMId = 19;
constexpr int64_t kHighestRAMPage = 9;
constexpr int64_t kAnyPage = 255;

} // namespace

BreakpointEvaluator* MachineHost::GetBreakpointEvaluator()
{
    return m_debuggerEvaluator.get();
}

Disassembler& MachineHost::GetDisassembler()
{
    if (!m_disassembler)
        m_disassembler = std::make_unique<Disassembler>(*this);
    return *m_disassembler;
}

bool MachineHost::FindSymbol(std::string_view name, PageDescriptor& location)
{
    return m_symbols.FindByName(name, location);
}

bool MachineHost::ParseBreakpointAddress(const std::string& text, PageDescriptor& out)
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

TQError MachineHost::RunSnippet(uint32_t n)
{
    if (n >= SnippetStore::kSnippetCount)
    {
        AddMessageForUser("RunSnippet - snippet out of range: " + std::to_string(n),
                          MessageStyle::warning);
        return TQError::bad_param;
    }
    const Snippet* snippet = Config::Get().GetSnippets().Find(static_cast<int64_t>(n) + 1);
    if (!m_scriptRunner)
    {
        AddMessageForUser("Error while executing snippet: no script interface",
                          MessageStyle::warning);
        return TQError::script_error;
    }
    const int status = m_scriptRunner->RunBuffer(snippet != nullptr ? snippet->code : "");
    if (status == 0 || status == 1)
        return TQError::ok;
    AddMessageForUser("Error while executing snippet: script status " + std::to_string(status),
                      MessageStyle::warning);
    return TQError::script_error;
}

void MachineHost::EndBreakpointSnippet()
{
    if (m_breakpointSnippetsRunning > 0)
        --m_breakpointSnippetsRunning;
}

int32_t MachineHost::GetZ80Register(uint32_t index) const
{
    if (!m_machine || index >= kRegisterCount)
        return 0;
    const tolz80::Z80& cpu = m_machine->GetZ80();
    switch (index)
    {
    case 0:
        return cpu.PC;
    case 1:
        return cpu.SP();
    case 2:
        return cpu.AF();
    case 3:
        return cpu.BC();
    case 4:
        return cpu.DE();
    case 5:
        return cpu.HL();
    case 6:
        return cpu.AF2();
    case 7:
        return cpu.BC2();
    case 8:
        return cpu.DE2();
    case 9:
        return cpu.HL2();
    case 10:
        return cpu.IX();
    case 11:
        return cpu.IY();
    case 12:
        return cpu.I;
    case 13:
        return cpu.VisibleR();
    case 14:
        return cpu.IM;
    case 15:
        return cpu.WZ();
    case 16:
        return cpu.IM == 2 ? (cpu.I << 8) | cpu.interruptBusByte : 0x38;
    case 17:
        // Q: F as the last instruction left it when that instruction changed the flags.
        return cpu.lastInstructionSetFlags ? cpu.F() : 0;
    case 18:
        return cpu.IFF1 ? 1 : 0;
    case 19:
        return cpu.IFF2 ? 1 : 0;
    case 20:
        return cpu.halted ? 1 : 0;
    case 21:
        return cpu.postEI ? 1 : 0;
    default:
        return 0;
    }
}

void MachineHost::SetZ80Register(uint32_t index, uint32_t value)
{
    if (!m_machine)
        return;
    tolz80::Z80& cpu = m_machine->GetZ80();
    const auto word = static_cast<uint16_t>(value);
    const auto byte = static_cast<uint8_t>(value);
    switch (index)
    {
    case 0:
        cpu.PC = word;
        break;
    case 1:
        cpu.SetSP(word);
        break;
    case 2:
        cpu.SetAF(word);
        break;
    case 3:
        cpu.SetBC(word);
        break;
    case 4:
        cpu.SetDE(word);
        break;
    case 5:
        cpu.SetHL(word);
        break;
    case 6:
        cpu.SetAF2(word);
        break;
    case 7:
        cpu.SetBC2(word);
        break;
    case 8:
        cpu.SetDE2(word);
        break;
    case 9:
        cpu.SetHL2(word);
        break;
    case 10:
        cpu.SetIX(word);
        break;
    case 11:
        cpu.SetIY(word);
        break;
    case 12:
        cpu.I = byte;
        break;
    case 13:
        cpu.SetVisibleR(byte);
        break;
    case 14:
        if (byte <= 2)
            cpu.IM = byte;
        break;
    case 15:
        cpu.SetWZ(word);
        break;
    case 18:
        if (byte <= 1)
            cpu.IFF1 = byte == 1;
        break;
    case 19:
        if (byte <= 1)
            cpu.IFF2 = byte == 1;
        break;
    case 20:
        cpu.halted = word != 0;
        break;
    case 21:
        cpu.postEI = word != 0;
        break;
    default:
        // intvec and affectedflags are read-only; unknown indices are ignored.
        break;
    }
}
