#pragma once

#include <cstdint>

#include "machine/Breakpoint.h"
#include "machine/Machine.h"

// What a model's CPU class does for the debugger around a memory or port access, written once so
// that every model traces and offers its accesses to the breakpoints in the same order. The
// access itself (the model's byte, its T-states and devices) is the caller's, passed in as a
// callable; everything here is forced inline, so that a hook that calls it compiles to what it
// would be written out (left to itself the compiler outlined some of them, a call more per port
// access).
//
// A read is offered to the breakpoints once its byte is known, after the port trace has counted
// it. A port write is traced before it is made, so that its trace line comes before anything the
// write itself logs and shows the T-state counter as the caller had it then (a Spectrum before its
// contention; the ZX80/ZX81 and ACE after their four T-states), and offered to the breakpoints
// after it, so that a breakpoint's condition sees the device as the write left it. A memory write
// is offered before the byte is stored, so that a condition still sees the byte it replaces. The
// ports are traced on every access; the port trace decides by itself whether it records anything.
namespace watchedbus
{

template <typename Access>
[[gnu::always_inline]] inline uint8_t ReadMemory(Machine& machine, uint16_t address, Access access)
{
    const uint8_t value = access();
    machine.CheckBreakpoint(kBreakpointMemRead, address, value);
    return value;
}

template <typename Access>
[[gnu::always_inline]] inline void WriteMemory(Machine& machine, uint16_t address, uint8_t value,
                                               Access access)
{
    machine.CheckBreakpoint(kBreakpointMemWrite, address, value);
    access();
}

template <typename Access>
[[gnu::always_inline]] inline uint8_t ReadPort(Machine& machine, uint16_t port, Access access)
{
    const uint8_t value = access();
    machine.TracePortRead(port, value);
    machine.CheckBreakpoint(kBreakpointPortRead, port, value);
    return value;
}

template <typename Access>
[[gnu::always_inline]] inline void WritePort(Machine& machine, uint16_t port, uint8_t value,
                                             Access access)
{
    machine.TracePortWrite(port, value);
    access();
    machine.CheckBreakpoint(kBreakpointPortWrite, port, value);
}

} // namespace watchedbus
