#pragma once

#include "foundation/LogSeverity.h"
#include "foundation/MessageStyle.h"
#include "machine/BreakpointContext.h"

class BreakpointHost;
class Machine;

// The breakpoint list's view of a machine: its CPU's stop request, instruction count and R
// countdown, its page maps, its host's listeners, and the machine's settings for snippets and hit
// messages. The host part is optional: without one, messages are dropped and conditions and
// snippets cannot run.
class BreakpointMachineContext : public BreakpointContext
{
public:
    BreakpointMachineContext(Machine& machine, BreakpointHost* host);

    uint64_t GetInstructionCount() const override;
    void RequestCPUExit(uint64_t token) override;
    void DisarmRCountdown() override;
    uint8_t GetPageROMId(uint32_t page) const override;
    uint8_t GetPageRAMId(uint32_t page) const override;
    void NotifyBreakpointsChanged() override;
    bool ShowHitMessages() const override;
    void AddMessageForUser(const std::string& text, MessageStyle style) override;
    std::optional<std::string> GetSnippetCode(uint64_t number) const override;
    void BeginSnippet() override;
    void EndSnippet() override;
    void SnippetFailed() override;
    BreakpointEvaluator* GetEvaluator() override;
    BreakpointScriptRunner* GetScriptRunner() override;
    void Log(LogSeverity severity, const std::string& text) override;

private:
    Machine& m_machine;
    BreakpointHost* m_host;
};
