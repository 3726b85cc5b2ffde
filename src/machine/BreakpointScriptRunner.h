#pragma once

#include <string>

// What the breakpoints need of the scripting layer: running a snippet's text as a chunk.
class BreakpointScriptRunner
{
public:
    virtual ~BreakpointScriptRunner() = default;

    // Loads the text as a chunk and runs it in protected mode. 0 and 1 are success, 2 or more an
    // error.
    virtual int RunBuffer(const std::string& text) = 0;

    // The text of the last failure; empty when the runner keeps none.
    virtual std::string GetLastError() const { return {}; }
};
