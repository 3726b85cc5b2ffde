#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/LogSeverity.h"
#include "foundation/MessageStyle.h"

class BreakpointEvaluator;
class BreakpointScriptRunner;

// Everything a machine's breakpoint list reaches outside itself: the CPU's stop request and
// instruction count, the machine's page maps, the host's listeners, message queue and snippet
// guard, the configured snippets, and the log. The machine supplies it; tests use a fake.
class BreakpointContext
{
public:
    virtual ~BreakpointContext() = default;

    // The CPU's count of execution steps.
    virtual uint64_t GetInstructionCount() const = 0;

    // Asks the CPU to stop at the next instruction boundary with this exit token.
    virtual void RequestCPUExit(uint64_t token) = 0;

    // Disarms the CPU's R countdown (countdown 0, not armed).
    virtual void DisarmRCountdown() = 0;

    // The ROM id and RAM id the page maps give for a 1 KB page (0-63); 255 none.
    virtual uint8_t GetPageROMId(uint32_t page) const = 0;
    virtual uint8_t GetPageRAMId(uint32_t page) const = 0;

    // Tells the host's listeners that the breakpoint list changed.
    virtual void NotifyBreakpointsChanged() = 0;

    // Whether a hit is also queued as a user message.
    virtual bool ShowHitMessages() const = 0;

    // Queues a message for the user.
    virtual void AddMessageForUser(const std::string& text, MessageStyle style) = 0;

    // The code of configured snippet 1-10; empty for any other number.
    virtual std::optional<std::string> GetSnippetCode(uint64_t number) const = 0;

    // Raised while a breakpoint snippet runs; the host refuses machine changes meanwhile.
    virtual void BeginSnippet() = 0;
    virtual void EndSnippet() = 0;
    // A breakpoint's snippet failed (after its error was logged).
    virtual void SnippetFailed() {}

    // Either may be null when the host has none; a condition then counts as false and a snippet
    // as failed.
    virtual BreakpointEvaluator* GetEvaluator() = 0;
    virtual BreakpointScriptRunner* GetScriptRunner() = 0;

    virtual void Log(LogSeverity severity, const std::string& text) = 0;
};
