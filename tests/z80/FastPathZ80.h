#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "RecordingZ80.h"

namespace z80test
{

// The recording CPU as a final class that offers the engine every fast path there is, so that a
// suite run through it checks the engine's fused cycles, chained steps, word accesses, IR cycles
// and wait-loop passes against what the plain engine does. Every fast path makes its cycles
// through the recording hooks, so that the bus events are the same as the plain engine's. The bus
// is flat: a page of 1 KB is plain or watched (odd pages), and on a watched page the hooks that
// ask whether an access is the plain one say no, so that the engine's fallbacks run too.
//
// The chain of steps runs only without BeforeInstruction, which this CPU turns off; a test that
// needs it turns it on again.
class FastPathZ80 final : public RecordingZ80
{
public:
    FastPathZ80() { SetBeforeInstructionWanted(false); }

    // The engine over this class's own hooks.
    uint32_t Execute(uint32_t n) override;

    static constexpr bool kFusedBusCycles = true;

    static bool IsWatched(uint16_t address) { return ((address >> 10) & 1) != 0; }
    // Whether the two writes at address and the next go through TryPlainWordWrite as one.
    static bool IsPlainWordWrite(uint16_t address)
    {
        return !IsWatched(address) && (address & 0x3FF) != 0x3FF;
    }

    // Called at each opcode fetch (not the second byte of CB or ED) before it is made. With record
    // false the memory cycles are the plain access and this alone, for the long programs.
    std::function<void(uint16_t)> onOpcodeFetch;

private:
    friend class tolz80::Z80;

    uint8_t OpcodeFetchCycle(uint16_t address)
    {
        if (onOpcodeFetch)
            onOpcodeFetch(address);
        inOpcodeFetch = true;
        const uint8_t value = ReadCycleOf(4, address);
        inOpcodeFetch = false;
        return value;
    }
    uint8_t RefreshFetchCycle(uint16_t address) { return ReadCycleOf(4, address); }
    uint8_t MemoryReadCycle(uint16_t address) { return ReadCycleOf(3, address); }
    void MemoryWriteCycle(uint16_t address, uint8_t value)
    {
        if (!record)
        {
            tStates += 3;
            memory[address] = value;
            return;
        }
        memoryCycle = true;
        AddMemoryTStates(3, address);
        WriteMemory(address, value);
        memoryCycle = false;
    }
    bool TryPlainOpcodeFetch(uint16_t address, uint8_t& value)
    {
        if (IsWatched(address))
            return false;
        value = OpcodeFetchCycle(address);
        return true;
    }
    bool IsPlainRefreshFetch(uint16_t address) const { return !IsWatched(address); }
    // Any two reads in one page, watched or not.
    bool TryWordReadInPage(uint16_t address, uint16_t& value)
    {
        if ((address & 0x3FF) == 0x3FF)
            return false;
        const uint8_t low = MemoryReadCycle(address);
        const uint8_t high = MemoryReadCycle(static_cast<uint16_t>(address + 1));
        value = static_cast<uint16_t>((high << 8) | low);
        return true;
    }
    // The low byte first, whatever order the instruction makes its writes in (OrderWordWrites).
    bool TryPlainWordWrite(uint16_t address, uint16_t value)
    {
        if (!IsPlainWordWrite(address))
            return false;
        MemoryWriteCycle(address, static_cast<uint8_t>(value));
        MemoryWriteCycle(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
        return true;
    }
    void AddIRTStates(uint32_t n)
    {
        if (n == 1)
            AddMemoryTStates(1, IR());
        else
            AddBusTStates(n, IR());
    }
    // With record false the cycles that only take time take it and nothing else, as the memory
    // cycles do: zexdoc's run spends a tenth of its time here otherwise.
    void AddMemoryTStates(uint32_t n, uint16_t address) override
    {
        if (record || onMemoryHook)
            RecordingZ80::AddMemoryTStates(n, address);
        else
            tStates += n;
    }
    void AddBusTStates(uint32_t n, uint16_t address) override
    {
        if (record)
            RecordingZ80::AddBusTStates(n, address);
        else
            tStates += n;
    }
    uint8_t PeekCodeByte(uint16_t address) const { return memory[address]; }
    // Nothing on this bus is ever held.
    uint32_t HoldFreeUntil(uint32_t /*from*/, uint32_t limit) const { return limit; }

    uint8_t ReadCycleOf(uint32_t n, uint16_t address)
    {
        if (!record)
        {
            tStates += n;
            return memory[address];
        }
        memoryCycle = true;
        AddMemoryTStates(n, address);
        const uint8_t value = ReadMemory(address);
        memoryCycle = false;
        return value;
    }
};

static_assert(tolz80::HasFusedBusCycles<FastPathZ80>);
static_assert(tolz80::HasPlainOpcodeFetch<FastPathZ80>);
static_assert(tolz80::HasPlainRefreshFetch<FastPathZ80>);
static_assert(tolz80::HasWordReadInPage<FastPathZ80>);
static_assert(tolz80::HasPlainWordWrite<FastPathZ80>);
static_assert(tolz80::HasIRTStates<FastPathZ80>);
static_assert(tolz80::HasCodePeek<FastPathZ80>);
static_assert(tolz80::HasHoldFreeUntil<FastPathZ80>);

// A plain word write makes its two writes low byte first, where a push makes the high byte first:
// the two orders differ only to a recorder (a CPU class says a word write is plain only where
// nothing times or watches either byte). Puts each pair of writes made back to back, the second at
// the address below the first, in address order where the pair is a plain word write, each keeping
// its place and time; the memory cycle before each write (an MC event at its address), where the
// list has one, goes with it. Elsewhere the engine writes byte by byte, and the order stays as it
// is checked. Applied to what the fast-path CPU records and to what a suite expects of it alike.
template <class Event> void OrderWordWrites(std::vector<Event>& events)
{
    for (size_t k = 0; k < events.size(); ++k)
    {
        if (events[k].kind != "MW")
            continue;
        const bool cycles = k > 0 && k + 2 < events.size() && events[k - 1].kind == "MC" &&
                            events[k + 1].kind == "MC";
        const size_t next = cycles ? k + 2 : k + 1;
        if (next >= events.size() || events[next].kind != "MW" ||
            events[next].address != static_cast<uint16_t>(events[k].address - 1) ||
            !FastPathZ80::IsPlainWordWrite(events[next].address))
            continue;
        std::swap(events[k].address, events[next].address);
        std::swap(events[k].data, events[next].data);
        if (cycles)
        {
            events[k - 1].address = events[k].address;
            events[k + 1].address = events[next].address;
        }
        k = next;
    }
}

} // namespace z80test
