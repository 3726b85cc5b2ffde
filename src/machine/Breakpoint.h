#pragma once

#include <cstdint>
#include <string>

// Kinds of breakpoint, as bits, so that a machine can keep the OR of every enabled breakpoint's
// type and its CPU hooks can decide with one AND whether a list scan is needed at all.
enum BreakpointType : uint32_t
{
    kBreakpointMemRead = 1,
    kBreakpointMemWrite = 2,
    kBreakpointPortRead = 4,
    kBreakpointPortWrite = 8,
    kBreakpointOpRead = 16,
    kBreakpointRCountdown = 32,
    kBreakpointIntTaken = 64,
    kBreakpointDIHalt = 128,
    kBreakpointCondition = 256,
    kBreakpointIntRetriggered = 512,
    kBreakpointNMITaken = 1024,
};

// How the hit counter decides whether a counted hit fires.
enum class BreakWhen : int32_t
{
    always = 0,
    equal_to = 1,
    equal_or_greater = 2,
    multiple_of = 3,
    never = 4, // counts, reports and runs its snippet, but never stops the CPU
};

// One breakpoint as the machine keeps it. A plain value: copies are independent.
struct Breakpoint
{
    uint32_t type = kBreakpointOpRead;
    uint32_t id = 0;
    BreakWhen breakWhen = BreakWhen::always;
    uint32_t hitCount = 0;
    uint32_t breakWhenCount = 1;
    // The CPU's instruction count when this breakpoint last stopped it; a fetch breakpoint is not
    // tested again while the count is unchanged, so a resumed run executes the instruction.
    uint64_t lastHit = ~uint64_t{0};
    uint16_t address = 0;
    uint8_t ram = 255; // RAM page the address must lie in; 255 any
    uint8_t rom = 255; // ROM the address must lie in; 255 any
    std::string condition;
    std::string variables; // "name=value" pairs the condition read at the last hit
    std::string comment;
    uint64_t snippet = 0; // configured snippet 1-10 run at each hit; 0 none
    uint16_t addressMask = 0xFFFF;
    bool enabled = true;
    bool oneShot = false;
    bool hidden = false; // internal: silent, and kept by DeleteAll
    bool snippetEnabled = true;

    // "Breakpoint #3 [comment] hit (one-shot). A==2 (A=2). Snippet #4"
    std::string Describe() const;

    // The hit-count decision for a counter that has just been incremented.
    bool CountFires() const;
};
