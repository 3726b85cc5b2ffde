#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "z80/Z80.h"

class Speccy;

// The Z80 of every Spectrum model. Its bus hooks add the ULA's memory and I/O contention, keep the
// floating-bus latch that the +2A/+3 gate array leaves on the bus, and report screen writes to the
// machine before memory changes so that the display copy can be patched for cells the beam has yet
// to draw.
//
// Contention comes from the machine's table indexed by the frame T-state. On the 16K, 48K, 128 and
// +2 the ULA sees the address bus, so every T-state with an address in contended memory is held,
// internal cycles included, one T-state at a time, and port accesses follow the ULA's I/O patterns.
// The +2A/+3 gate array watches only the memory request line: only memory cycles are held, and
// ports take a flat 4 T-states.
//
// The pageable add-ons watch the bus too: Interface 1 pages in on an opcode fetch from $0008 or
// $1708 and out after one from $0700, the Multiface on a fetch from $0066, and the Currah units see
// every memory access (the MicroSpeech may replace a byte read).
//
// The class is final and runs the core's engine over its own hooks, so that every bus cycle is a
// direct call. A run that a bus-watching device or a breakpoint watches goes through the core's
// own engine and the virtual hooks instead.
class SpecZ80 final : public tolz80::Z80
{
public:
    // The machine's page tables hold a page for every address from its construction on.
    explicit SpecZ80(Speccy& machine);
    ~SpecZ80() override = default;

    uint32_t Execute(uint32_t n) override;

    // The engine makes each memory cycle through the fused cycle functions below.
    static constexpr bool kFusedBusCycles = true;

    // Public for the tests and the machine: the hooks are what the core calls on every bus cycle.
    void AddMemoryTStates(uint32_t n, uint16_t address) override;
    void AddBusTStates(uint32_t n, uint16_t address) override;
    uint8_t ReadMemory(uint16_t address) override;
    void WriteMemory(uint16_t address, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;

    // The ULA's view of the bus, which the machine sets whenever it changes: the contended 8 KB
    // areas, the delay table by frame T-state (not owned; the machine's table, given again after
    // every rebuild) and whether internal cycles and port accesses are held as well. Held here so
    // that every memory cycle reaches them through the CPU itself.
    void SetContendedAreas(const std::array<uint8_t, 8>& areas);
    // Takes in the machine's page tables again; the machine calls it whenever they change.
    void RefreshPlainPages();
    void SetContentionDelays(std::span<const uint8_t> delays);
    void SetContendBusCycles(bool on) { m_contendBusCycles = on; }
    bool IsAreaContended(uint16_t address) const
    {
        return (m_areaFlags[address >> 13] & kAreaContended) != 0;
    }
    // No delay past the table's end.
    uint32_t ContentionAt(uint32_t tState) const
    {
        return tState < m_contentionLength ? m_contentionDelays[tState] : 0;
    }
    // The first T-state in [from, limit) at which a cycle in contended memory is held, or limit.
    uint32_t HoldFreeUntil(uint32_t from, uint32_t limit) const
    {
        if (from >= m_contentionLength)
            return limit;
        return std::min(limit, m_nextHold[from]);
    }
    bool ContendsBusCycles() const { return m_contendBusCycles; }
    // What the last contended access carried, which the +2A/+3 gate array leaves on the bus.
    uint8_t GetFloatingBusLatch() const { return m_floatingBusLatch; }
    void SetFloatingBusLatch(uint8_t value) { m_floatingBusLatch = value; }

protected:
    void BeforeInstruction(uint16_t pc) override;
    void OnInterruptTaken() override;
    void OnNMITaken() override;
    void OnHaltWithInterruptsDisabled(uint16_t address) override;
    // ED FB asks for a level of an .slt snapshot: A the level, HL where it goes.
    void OnUndefinedED(uint16_t address, uint8_t opcode) override;

private:
    // The engine's memory cycles: the contended-area test made once for the hold and the floating
    // bus, the access direct.
    uint8_t OpcodeFetchCycle(uint16_t address) { return ReadCycleOf(4, address); }
    uint8_t RefreshFetchCycle(uint16_t address) { return ReadCycleOf(4, address); }
    bool TryPlainOpcodeFetch(uint16_t address, uint8_t& value)
    {
        const uintptr_t page = m_plainReadPages[PageOf(address)];
        if (page == 0)
            return false;
        tStates += 4;
        value = *ReadAt(page, address);
        return true;
    }
    // Two reads in one page: in a plain one 6 T-states and the two bytes, low first; in contended
    // memory each held as a read alone is. A word whose second byte starts the next page is read
    // byte by byte.
    bool TryWordReadInPage(uint16_t address, uint16_t& value)
    {
        if ((address & (kPageSize - 1)) == kPageSize - 1)
            return false;
        if (const uintptr_t page = m_plainReadPages[PageOf(address)]) [[likely]]
        {
            tStates += 6;
            const uint8_t* bytes = ReadAt(page, address);
            value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
            return true;
        }
        const uint8_t* bytes = ReadAt(m_contendedReadPages[PageOf(address)], address);
        tStates += ContentionAt(tStates) + 3;
        tStates += ContentionAt(tStates) + 3;
        value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
        SetFloatingBusLatch(bytes[1]);
        return true;
    }
    // Two writes in one plain page, the low byte at address: 6 T-states and the two bytes.
    bool TryPlainWordWrite(uint16_t address, uint16_t value)
    {
        if ((address & (kPageSize - 1)) == kPageSize - 1)
            return false;
        const uintptr_t page = m_plainWritePages[PageOf(address)];
        if (page == 0)
            return false;
        tStates += 6;
        uint8_t* bytes = WriteAt(page, address);
        bytes[0] = static_cast<uint8_t>(value);
        bytes[1] = static_cast<uint8_t>(value >> 8);
        return true;
    }
    // Outside contended memory a refresh fetch is 4 T-states.
    bool IsPlainRefreshFetch(uint16_t address) const { return !IsAreaContended(address); }
    // The byte a fetch would read, for the engine's look at a loop before it runs it; the engine
    // instantiated here runs only unwatched, where a fetch is the access alone.
    uint8_t PeekCodeByte(uint16_t address) const;
    uint8_t MemoryReadCycle(uint16_t address) { return ReadCycleOf(3, address); }
    // n internal T-states with IR on the bus, which the engine counts here: IR's high byte is I, so
    // that whether they can be held is I's matter alone.
    void AddIRTStates(uint32_t n)
    {
        if ((m_areaFlags[I >> 5] & kAreaContended) == 0)
        {
            tStates += n;
            return;
        }
        if (n == 1)
            AddMemoryTStates(1, IR());
        else
            AddBusTStates(n, IR());
    }
    void MemoryWriteCycle(uint16_t address, uint8_t value);
    uint8_t ReadCycleOf(uint32_t n, uint16_t address);
    // A write that is more than the plain access (held, or into the screen, which the renderer
    // hears of first): out of line and marked cold, so that the steps, which inline every cycle,
    // stay small and their plain paths get the registers. The held runs of internal T-states are
    // inline: a step that reads and holds but writes nothing then makes no call at all.
    [[gnu::noinline, gnu::cold]] void WriteCycleSlow(uint16_t address, uint8_t value);
    void HoldBusTStates(uint32_t n);

    // True when a device watches the memory bus or a breakpoint is enabled: the test that sends a
    // run, and the memory hooks, to the watched paths.
    bool IsBusWatched() const;

    // The bus access itself, as every kind of hook makes it: the byte read or written (a write
    // into the screen told to the renderer first) and, in contended memory, the floating-bus latch.
    uint8_t AccessRead(uint16_t address, bool contended);
    void AccessWrite(uint16_t address, uint8_t value, bool contended);
    // The memory hooks with the devices that watch the bus and the breakpoints: rare, kept out of
    // the engine's steps.
    [[gnu::noinline]] uint8_t ReadMemoryWatched(uint16_t address, bool opcode_fetch);
    [[gnu::noinline]] void WriteMemoryWatched(uint16_t address, uint8_t value);

    // The engine calls the protected hooks on this class.
    friend class tolz80::Z80;

    Speccy& m_machine;
    // IsBusWatched as it was when the current run started. Only a breakpoint's action could
    // enable a breakpoint or attach a device during a run, and with none enabled there is none to
    // run; with one enabled the watched paths test everything again at every access.
    bool m_busWatchedInRun = true;
    bool m_contendBusCycles = true;
    // Per 8 KB area, what a memory cycle there does beyond the plain access: the ULA's hold and the
    // floating-bus latch, and the screen-write test (the area from $4000). A cycle with neither is
    // one load and one test.
    enum AreaFlag : uint8_t
    {
        kAreaContended = 1,
        kAreaScreen = 2,
    };
    std::array<uint8_t, 8> m_areaFlags{0, 0, kAreaScreen, 0, 0, 0, 0, 0};
    // Per 1 KB page, where a read (or a write) there is the plain access with none of the above:
    // the machine's page less the page's own address, so that the byte at an address is the
    // entry plus the whole address; otherwise 0. A plain cycle is one load, one test and the
    // access. Rebuilt from the machine's page tables and the area flags whenever either changes;
    // a 0 in the write table only sends a cycle the long way, which is right for every page.
    static constexpr uint32_t kPageCount = 64;
    static constexpr uint32_t kPageSize = 1024;
    std::array<uintptr_t, kPageCount> m_plainReadPages{};
    std::array<uintptr_t, kPageCount> m_plainWritePages{};
    // Per 1 KB page, as above, where a read there is held and sets the floating bus (contended
    // memory): the ROMs read their system variables there all the time. A page has its entry in
    // exactly one of the two read tables (the machine never leaves a page without memory).
    std::array<uintptr_t, kPageCount> m_contendedReadPages{};
    // An address's page, taken as a whole-width index from the start: the compiler then widens
    // the address once (divided as a 32-bit value, it was masked and widened again per cycle).
    static size_t PageOf(uint16_t address) { return size_t{address} / kPageSize; }
    // The entry of a page table for a page of the machine's that starts at address page_start.
    static uintptr_t PageEntry(const uint8_t* page, uint32_t page_start)
    {
        return page == nullptr ? 0 : reinterpret_cast<uintptr_t>(page) - page_start;
    }
    static const uint8_t* ReadAt(uintptr_t entry, uint16_t address)
    {
        return reinterpret_cast<const uint8_t*>(entry + address);
    }
    static uint8_t* WriteAt(uintptr_t entry, uint16_t address)
    {
        return reinterpret_cast<uint8_t*>(entry + address);
    }
    const uint8_t* m_contentionDelays = nullptr;
    uint32_t m_contentionLength = 0;
    // Per T-state of the table: the first one from there on with a delay (0xFFFFFFFF for none).
    std::vector<uint32_t> m_nextHold;
    uint8_t m_floatingBusLatch = 255;
};

// Every fast path the engine knows of: a hook misnamed or mistyped fails here, not in a benchmark.
static_assert(tolz80::HasFusedBusCycles<SpecZ80>);
static_assert(tolz80::HasPlainOpcodeFetch<SpecZ80>);
static_assert(tolz80::HasPlainRefreshFetch<SpecZ80>);
static_assert(tolz80::HasWordReadInPage<SpecZ80>);
static_assert(tolz80::HasPlainWordWrite<SpecZ80>);
static_assert(tolz80::HasIRTStates<SpecZ80>);
static_assert(tolz80::HasCodePeek<SpecZ80>);
static_assert(tolz80::HasHoldFreeUntil<SpecZ80>);
