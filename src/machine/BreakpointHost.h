#pragma once

#include <string>

#include "foundation/MessageStyle.h"

class BreakpointEvaluator;
class BreakpointScriptRunner;

// What a machine's breakpoints need of the host that owns the machine, beyond its listeners: the
// user-message queue, the guard that refuses machine changes while a breakpoint snippet runs, and
// the host's debugger evaluator and script interface.
class BreakpointHost
{
public:
    virtual ~BreakpointHost() = default;

    virtual void AddMessageForUser(const std::string& text, MessageStyle style) = 0;

    // Raise and lower the count of running breakpoint snippets.
    virtual void BeginBreakpointSnippet() = 0;
    virtual void EndBreakpointSnippet() = 0;
    // A breakpoint's snippet failed; the run is told at its end.
    virtual void BreakpointSnippetFailed() {}

    // Null when the host has none.
    virtual BreakpointEvaluator* GetBreakpointEvaluator() = 0;
    virtual BreakpointScriptRunner* GetBreakpointScriptRunner() = 0;
};
