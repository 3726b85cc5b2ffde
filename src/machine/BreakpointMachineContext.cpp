#include "machine/BreakpointMachineContext.h"

#include "foundation/Logger.h"
#include "machine/BreakpointHost.h"
#include "machine/HostServices.h"
#include "machine/Machine.h"

BreakpointMachineContext::BreakpointMachineContext(Machine& machine, BreakpointHost* host)
    : m_machine(machine), m_host(host)
{
}

uint64_t BreakpointMachineContext::GetInstructionCount() const
{
    return m_machine.GetZ80().InstructionCount();
}

void BreakpointMachineContext::RequestCPUExit(uint64_t token)
{
    tolz80::Z80& cpu = m_machine.GetZ80();
    cpu.SetExitRequested(true);
    cpu.exitToken = token;
}

void BreakpointMachineContext::DisarmRCountdown()
{
    tolz80::Z80& cpu = m_machine.GetZ80();
    cpu.SetRCountdown(0);
    cpu.SetRCountdownArmed(false);
}

uint8_t BreakpointMachineContext::GetPageROMId(uint32_t page) const
{
    return page < Machine::kPageCount ? static_cast<uint8_t>(m_machine.GetPageROMId(page)) : 255;
}

uint8_t BreakpointMachineContext::GetPageRAMId(uint32_t page) const
{
    return page < Machine::kPageCount ? static_cast<uint8_t>(m_machine.GetPageRAMId(page)) : 255;
}

void BreakpointMachineContext::NotifyBreakpointsChanged()
{
    if (HostServices* host = m_machine.GetHost())
        host->NotifyListeners(HostEvent::breakpoint_list, 0);
}

bool BreakpointMachineContext::ShowHitMessages() const
{
    return m_machine.GetSettings().debugger.showBreakpointHits;
}

void BreakpointMachineContext::AddMessageForUser(const std::string& text, MessageStyle style)
{
    if (m_host != nullptr)
        m_host->AddMessageForUser(text, style);
}

std::optional<std::string> BreakpointMachineContext::GetSnippetCode(uint64_t number) const
{
    if (number < 1 || number > kBreakpointSnippetCount)
        return std::nullopt;
    return m_machine.GetSettings().debugger.snippets[number - 1];
}

void BreakpointMachineContext::BeginSnippet()
{
    if (m_host != nullptr)
        m_host->BeginBreakpointSnippet();
}

void BreakpointMachineContext::EndSnippet()
{
    if (m_host != nullptr)
        m_host->EndBreakpointSnippet();
}

void BreakpointMachineContext::SnippetFailed()
{
    if (m_host != nullptr)
        m_host->BreakpointSnippetFailed();
}

BreakpointEvaluator* BreakpointMachineContext::GetEvaluator()
{
    return m_host != nullptr ? m_host->GetBreakpointEvaluator() : nullptr;
}

BreakpointScriptRunner* BreakpointMachineContext::GetScriptRunner()
{
    return m_host != nullptr ? m_host->GetBreakpointScriptRunner() : nullptr;
}

void BreakpointMachineContext::Log(LogSeverity severity, const std::string& text)
{
    Logger::Get().Write(severity, text);
}
