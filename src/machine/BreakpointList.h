#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/Breakpoint.h"

class BreakpointContext;

// A machine's breakpoints: the list in the order they were added, the ids handed out, the OR of
// the enabled types that the CPU hooks test before scanning, and the last access the hooks
// offered (the evaluator's "addr" and "rw"). It belongs to the machine's thread and takes no lock.
//
// A hit that fires asks the CPU to stop at the next instruction boundary with the breakpoint's id
// as exit token; the frame runner turns that into a pause. A fetch breakpoint remembers the
// instruction count it stopped at, so the resumed run executes the instruction instead of stopping
// on it again.
class BreakpointList
{
public:
    explicit BreakpointList(BreakpointContext& context);

    // Appends a copy with a fresh id and returns that id. A record of type 0 adds nothing and
    // gives back the record's own id.
    uint32_t Add(const Breakpoint& breakpoint);

    // Takes over the editable fields of the record into the breakpoint with the record's id; the
    // id, last hit, hidden flag and snippet state stay. False when no breakpoint has the id.
    bool Amend(const Breakpoint& breakpoint);

    bool Delete(uint32_t id);

    // Removes every breakpoint that is not hidden.
    void DeleteAll();

    // Disarms the CPU's R countdown and removes the breakpoints of exactly that type.
    void RemoveRCountdownBreakpoints();

    // The test for bus accesses and instruction fetches: stores the access, then offers it to
    // each matching breakpoint in list order until one fires.
    void Check(uint32_t mask, uint16_t address, uint8_t value);

    // The test for interrupts, NMIs and HALT: every enabled breakpoint of exactly this type, in
    // list order, until one fires. True when one fired.
    bool CheckEvent(uint32_t type);

    // Condition, hit counting and the effects of a hit for the breakpoint with this id. False when
    // it does not fire (or no breakpoint has the id).
    bool Hit(uint32_t id);

    // Rewrites the variables text from what the evaluator recorded for the condition.
    void RecordConditionVariables(Breakpoint& breakpoint);

    // Whether any enabled breakpoint has a type sharing a bit with the mask: the hooks' fast test.
    bool IsAnyEnabled(uint32_t mask) const { return (m_enabledTypes & mask) != 0; }

    const std::vector<Breakpoint>& GetBreakpoints() const { return m_breakpoints; }
    const Breakpoint* Find(uint32_t id) const;
    uint32_t GetEnabledTypes() const { return m_enabledTypes; }
    uint32_t GetLastHitId() const { return m_lastHitId; }
    uint16_t GetLastAccessAddress() const { return m_lastAccessAddress; }
    uint8_t GetLastAccessValue() const { return m_lastAccessValue; }
    void SetLastAccess(uint16_t address, uint8_t value);

private:
    Breakpoint* FindMutable(uint32_t id);
    bool HitAt(std::size_t index);
    bool PassesAddressTest(const Breakpoint& breakpoint, uint16_t address) const;
    bool PassesPageTest(const Breakpoint& breakpoint, uint16_t address) const;
    // False when the snippet could not be run or failed.
    bool RunSnippet(const Breakpoint& breakpoint);
    void Changed();

    BreakpointContext& m_context;
    std::vector<Breakpoint> m_breakpoints;
    uint32_t m_nextId = 1;
    uint32_t m_enabledTypes = 0;
    uint32_t m_lastHitId = 0;
    uint16_t m_lastAccessAddress = 0;
    uint8_t m_lastAccessValue = 0;
};
