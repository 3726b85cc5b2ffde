#pragma once

#include <cstdint>
#include <string_view>

class BreakpointList;
class Machine;
struct PageDescriptor;

// What the debugger's evaluator reads of the host that owns it. The host replaces its machine
// during a run, so the evaluator asks again for every name and every peek.
class DebuggerEvalHost
{
public:
    virtual ~DebuggerEvalHost() = default;

    // Null when the host has no machine.
    virtual Machine* GetMachine() const = 0;
    // The current machine's breakpoints, whose last tested access gives "addr" and "rw"; null
    // without a machine.
    virtual BreakpointList* GetBreakpoints() const = 0;
    // The host's register access by index (0 pc .. 21 postei); 0 without a machine.
    virtual int32_t GetZ80Register(uint32_t index) const = 0;
    // The location a symbol name stands for; false when no source knows it.
    virtual bool FindSymbol(std::string_view name, PageDescriptor& location) = 0;
};
