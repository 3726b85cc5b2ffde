/*
 * Keeps a machine's breakpoints and turns CPU accesses and events into hits. Check, CheckEvent and
 * Hit pick a candidate and pass its index to HitAt, which tests the condition, counts, asks for
 * the stop, runs the snippet and reports. Changes to the list's membership or to a breakpoint's
 * settings end in Changed, which rebuilds the mask that IsAnyEnabled reads and tells the
 * listeners. Callers must expect the list to differ after a hit that fired, because its snippet or
 * the one-shot rule may have altered it.
 */
#include "machine/BreakpointList.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "machine/BreakpointContext.h"
#include "machine/BreakpointEvaluator.h"
#include "machine/BreakpointScriptRunner.h"
#include "machine/MachineSettings.h"

namespace
{

// Types whose address is a memory address, so that a ROM or RAM page can be looked up for it. Port
// addresses and events have no page and skip that test.
constexpr uint32_t kPageTestedTypes = kBreakpointMemRead | kBreakpointMemWrite | kBreakpointOpRead;

} // namespace

BreakpointList::BreakpointList(BreakpointContext& context) : m_context(context) {}

uint32_t BreakpointList::Add(const Breakpoint& breakpoint)
{
    if (breakpoint.type == 0)
        return breakpoint.id;
    Breakpoint added = breakpoint;
    added.id = m_nextId++;
    // The largest count stands for no hit yet, so a record copied from a breakpoint that has
    // already hit does not suppress the first test of the new one.
    added.lastHit = ~uint64_t{0};
    m_breakpoints.push_back(std::move(added));
    Changed();
    return m_breakpoints.back().id;
}

bool BreakpointList::Amend(const Breakpoint& breakpoint)
{
    Breakpoint* target = FindMutable(breakpoint.id);
    if (target == nullptr)
        return false;
    target->type = breakpoint.type;
    target->address = breakpoint.address;
    target->ram = breakpoint.ram;
    target->rom = breakpoint.rom;
    target->addressMask = breakpoint.addressMask;
    target->enabled = breakpoint.enabled;
    target->oneShot = breakpoint.oneShot;
    target->condition = breakpoint.condition;
    target->comment = breakpoint.comment;
    target->snippet = breakpoint.snippet;
    target->hitCount = breakpoint.hitCount;
    target->breakWhen = breakpoint.breakWhen;
    target->breakWhenCount = breakpoint.breakWhenCount;
    // The recorded values belong to the condition as it was before the change, so they must not be
    // shown with the new one.
    target->variables.clear();
    Changed();
    return true;
}

bool BreakpointList::Delete(uint32_t id)
{
    auto found = std::find_if(m_breakpoints.begin(), m_breakpoints.end(),
                              [id](const Breakpoint& bp) { return bp.id == id; });
    if (found == m_breakpoints.end())
        return false;
    m_breakpoints.erase(found);
    Changed();
    return true;
}

void BreakpointList::DeleteAll()
{
    if (m_breakpoints.empty())
        return;
    std::erase_if(m_breakpoints, [](const Breakpoint& bp) { return !bp.hidden; });
    Changed();
}

// Only a type equal to the countdown bit is removed; a breakpoint that combines it with other bits
// stays. The CPU is disarmed even when the list holds no such breakpoint, and listeners hear of it
// only when something was removed.
void BreakpointList::RemoveRCountdownBreakpoints()
{
    m_context.DisarmRCountdown();
    const auto removed = std::erase_if(m_breakpoints, [](const Breakpoint& bp)
                                       { return bp.type == kBreakpointRCountdown; });
    if (removed != 0)
        Changed();
}

void BreakpointList::Check(uint32_t mask, uint16_t address, uint8_t value)
{
    // Stored before the scan, so a condition evaluated during it sees this access and not the one
    // before.
    m_lastAccessAddress = address;
    m_lastAccessValue = value;
    // A hit that returns false has changed nothing but the breakpoint's own counter, so indexing
    // stays valid; a hit that returns true may have changed the list and ends the scan.
    for (std::size_t i = 0; i < m_breakpoints.size(); ++i)
    {
        const Breakpoint& bp = m_breakpoints[i];
        // One shared bit is enough here: a breakpoint of type 3 (memory read and write) is a
        // candidate for a mask of 1 or of 2.
        if (!bp.enabled || (bp.type & mask) == 0)
            continue;
        if (!PassesAddressTest(bp, address))
            continue;
        // Read only for breakpoints at this address: most accesses a watch sees are elsewhere.
        if (bp.lastHit == m_context.GetInstructionCount())
            continue;
        if ((bp.type & kPageTestedTypes) != 0 && !PassesPageTest(bp, address))
            continue;
        if (HitAt(i))
            return;
    }
}

bool BreakpointList::CheckEvent(uint32_t type)
{
    for (std::size_t i = 0; i < m_breakpoints.size(); ++i)
    {
        const Breakpoint& bp = m_breakpoints[i];
        // The type must be equal, not just overlap, so a breakpoint that combines two event bits
        // is not matched here. HitAt is reached only when both earlier tests pass.
        if (bp.enabled && bp.type == type && HitAt(i))
            return true;
    }
    return false;
}

// Neither the enabled flag, the address nor the last hit is tested here; the caller has made that
// choice.
bool BreakpointList::Hit(uint32_t id)
{
    for (std::size_t i = 0; i < m_breakpoints.size(); ++i)
    {
        if (m_breakpoints[i].id == id)
            return HitAt(i);
    }
    return false;
}

// The index must be valid on entry. False means the condition did not hold or the counter did not
// fire; true means all effects of the hit were carried out, even for a breakpoint that does not
// stop the CPU.
bool BreakpointList::HitAt(std::size_t index)
{
    Breakpoint& bp = m_breakpoints[index];
    if (!bp.condition.empty())
    {
        BreakpointEvaluator* evaluator = m_context.GetEvaluator();
        if (evaluator == nullptr)
            return false;
        evaluator->ClearRecordedVariables();
        evaluator->SetRecording(true);
        int64_t result = 0;
        const bool evaluated = evaluator->Evaluate(bp.condition, result);
        // Switched off before the result is looked at, so that the early return below cannot leave
        // recording on.
        evaluator->SetRecording(false);
        if (!evaluated || result == 0)
            return false;
    }

    // Counts only hits whose condition held: with equal_to and a count of 2, the second such hit
    // fires, however many accesses failed the condition in between.
    ++bp.hitCount;
    if (!bp.CountFires())
        return false;
    RecordConditionVariables(bp);

    const uint32_t id = bp.id;
    // Every counted hit marks its instruction, stopping or not: a fetch seen again before the
    // instruction runs (a resumed run, a snippet that moves the frame's events) is not a new hit.
    bp.lastHit = m_context.GetInstructionCount();
    if (bp.breakWhen != BreakWhen::never)
    {
        m_context.RequestCPUExit(id);
        m_lastHitId = id;
    }

    // The snippet may add, amend or delete breakpoints, which moves or frees the element; from
    // here on the breakpoint is only reached again by its id.
    Breakpoint as_hit = bp;
    // After a failure the snippet stays switched off for later hits, while the breakpoint itself
    // goes on working.
    if (as_hit.snippet != 0 && as_hit.snippetEnabled && !RunSnippet(as_hit))
    {
        m_context.SnippetFailed();
        if (Breakpoint* again = FindMutable(id))
            again->snippetEnabled = false;
    }

    // Looked up again so that the report shows what the snippet amended; if the snippet deleted
    // the breakpoint, the copy taken before it ran is reported instead.
    const Breakpoint* current = FindMutable(id);
    const Breakpoint& shown = current != nullptr ? *current : as_hit;
    if (!shown.hidden)
    {
        const std::string description = shown.Describe();
        if (m_context.ShowHitMessages())
            m_context.AddMessageForUser(description, MessageStyle::info);
        m_context.Log(LogSeverity::info, "[MACH] Breakpoint hit: " + description);
    }
    // One deleted by its own snippet is already gone.
    if (current != nullptr && current->oneShot)
        Delete(id);
    return true;
}

bool BreakpointList::RunSnippet(const Breakpoint& breakpoint)
{
    const std::string prefix = "[MACH] Error executing breakpoint #" +
                               std::to_string(breakpoint.id) + " snippet #" +
                               std::to_string(breakpoint.snippet) + ": ";
    std::optional<std::string> code;
    if (breakpoint.snippet >= 1 && breakpoint.snippet <= kBreakpointSnippetCount)
        code = m_context.GetSnippetCode(breakpoint.snippet);
    if (!code)
    {
        m_context.Log(LogSeverity::info, prefix + "no such snippet");
        return false;
    }

    BreakpointEvaluator* evaluator = m_context.GetEvaluator();
    std::string expanded = *code;
    if (evaluator != nullptr)
        evaluator->Expand(expanded);
    BreakpointScriptRunner* runner = m_context.GetScriptRunner();
    // Starts as a failure, so a missing runner is handled like a failed run; a status below 2
    // counts as success.
    int status = 2;
    if (runner != nullptr)
    {
        m_context.BeginSnippet();
        status = runner->RunBuffer(expanded);
        m_context.EndSnippet();
    }
    if (status < 2)
        return true;
    // The log gets the code as configured, and the expanded text only when expansion changed
    // something.
    m_context.Log(LogSeverity::info, prefix + *code);
    if (expanded != *code)
        m_context.Log(LogSeverity::info, "[MACH]   Expanded command: " + expanded);
    return false;
}

// Joins the recorded pairs with commas, for example "A=2,HL=16384". It relies on the evaluator
// still holding the names from this breakpoint's condition, so HitAt calls it before the snippet
// runs.
void BreakpointList::RecordConditionVariables(Breakpoint& breakpoint)
{
    breakpoint.variables.clear();
    if (breakpoint.condition.empty())
        return;
    const BreakpointEvaluator* evaluator = m_context.GetEvaluator();
    if (evaluator == nullptr)
        return;
    for (const auto& [name, value] : evaluator->GetRecordedVariables())
    {
        if (!breakpoint.variables.empty())
            breakpoint.variables += ',';
        breakpoint.variables += name + '=' + std::to_string(value);
    }
}

const Breakpoint* BreakpointList::Find(uint32_t id) const
{
    for (const Breakpoint& bp : m_breakpoints)
    {
        if (bp.id == id)
            return &bp;
    }
    return nullptr;
}

Breakpoint* BreakpointList::FindMutable(uint32_t id)
{
    // The cast is sound because the list's elements are not const. The pointer lasts only until
    // the list next grows or shrinks.
    return const_cast<Breakpoint*>(std::as_const(*this).Find(id));
}

void BreakpointList::SetLastAccess(uint16_t address, uint8_t value)
{
    m_lastAccessAddress = address;
    m_lastAccessValue = value;
}

bool BreakpointList::PassesAddressTest(const Breakpoint& breakpoint, uint16_t address) const
{
    if (breakpoint.addressMask == 0 || breakpoint.type == kBreakpointCondition)
        return true;
    // Only the access is masked: address 0x4000 with mask 0xFF00 matches 0x4000 to 0x40FF, but a
    // stored address with bits outside the mask never matches.
    return static_cast<uint16_t>(address & breakpoint.addressMask) == breakpoint.address;
}

bool BreakpointList::PassesPageTest(const Breakpoint& breakpoint, uint16_t address) const
{
    if (breakpoint.rom == 255 && breakpoint.ram == 255)
        return true;
    // Pages are 1 KB, so address 0xC000 is page 48 and the highest address is page 63.
    const uint32_t page = address / 1024u;
    return m_context.GetPageROMId(page) == breakpoint.rom &&
           m_context.GetPageRAMId(page) == breakpoint.ram;
}

void BreakpointList::Changed()
{
    // Built anew from the whole list, because a bit may be cleared only when no other enabled
    // breakpoint shares it. It is done before the listeners are told, so they see the new mask.
    m_enabledTypes = 0;
    for (const Breakpoint& bp : m_breakpoints)
    {
        if (bp.enabled)
            m_enabledTypes |= bp.type;
    }
    m_context.NotifyBreakpointsChanged();
}
