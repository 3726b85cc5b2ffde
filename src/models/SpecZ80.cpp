#include "models/SpecZ80.h"

#include "machine/InputRecorder.h"
#include "machine/WatchedBus.h"
#include "models/Speccy.h"
#include "z80/Z80Engine.h"

namespace
{

// The devices that watch the memory bus; the others (joysticks, sound boxes) answer only ports and
// cost the memory hooks nothing.
constexpr uint32_t kSpeccyBusWatchers = PeripheralBit(PeripheralId::currah_microspeech) |
                                        PeripheralBit(PeripheralId::currah_microsource) |
                                        PeripheralBit(PeripheralId::multiface) |
                                        PeripheralBit(PeripheralId::interface1);

} // namespace

SpecZ80::SpecZ80(Speccy& machine) : m_machine(machine)
{
    RefreshPlainPages();
}

uint32_t SpecZ80::Execute(uint32_t n)
{
    m_busWatchedInRun = IsBusWatched();
    // BeforeInstruction checks breakpoints, which only a watched run has.
    SetBeforeInstructionWanted(m_busWatchedInRun);
    // A run that a device or a breakpoint watches goes through the core's own engine, every bus
    // cycle a call of the hooks above, which test for what watches at each access. The engine
    // instantiated here then has only the unwatched cycles to make: no step of it has a call for
    // what watches the bus, and a step whose cycles all stay inline needs no stack frame.
    if (m_busWatchedInRun)
        return Z80::Execute(n);
    return Run<SpecZ80>(n);
}

void SpecZ80::SetContentionDelays(std::span<const uint8_t> delays)
{
    m_contentionDelays = delays.data();
    m_contentionLength = static_cast<uint32_t>(delays.size());
    m_nextHold.assign(delays.size(), 0xFFFFFFFF);
    uint32_t next = 0xFFFFFFFF;
    for (size_t t = delays.size(); t-- > 0;)
    {
        if (delays[t] != 0)
            next = static_cast<uint32_t>(t);
        m_nextHold[t] = next;
    }
}

void SpecZ80::SetContendedAreas(const std::array<uint8_t, 8>& areas)
{
    for (size_t area = 0; area < areas.size(); ++area)
        m_areaFlags[area] = static_cast<uint8_t>((m_areaFlags[area] & ~kAreaContended) |
                                                 (areas[area] != 0 ? kAreaContended : 0));
    RefreshPlainPages();
}

void SpecZ80::RefreshPlainPages()
{
    static_assert(kPageCount == Machine::kPageCount && kPageSize == Machine::kPageSize);
    for (uint32_t page = 0; page < kPageCount; ++page)
    {
        const uint32_t start = page * kPageSize;
        const uint8_t flags = m_areaFlags[start >> 13];
        const bool contended = (flags & kAreaContended) != 0;
        const uint8_t* read = m_machine.GetReadPage(page);
        m_plainReadPages[page] = contended ? 0 : PageEntry(read, start);
        m_plainWritePages[page] = flags == 0 ? PageEntry(m_machine.GetWritePage(page), start) : 0;
        m_contendedReadPages[page] = contended ? PageEntry(read, start) : 0;
    }
}

inline uint8_t SpecZ80::PeekCodeByte(uint16_t address) const
{
    return m_machine.ReadByte(address);
}

inline bool SpecZ80::IsBusWatched() const
{
    return (m_machine.GetAttachedMask() & kSpeccyBusWatchers) != 0 ||
           m_machine.HasEnabledBreakpoints();
}

// The hold comes before the access on every memory cycle (the +2A/+3 gate array holds memory
// cycles as the ULA does); the floating-bus latch keeps what a contended access carried. Every page
// has its entry in one of the two tables.
inline uint8_t SpecZ80::ReadCycleOf(uint32_t n, uint16_t address)
{
    if (const uintptr_t page = m_plainReadPages[PageOf(address)]) [[likely]]
    {
        tStates += n;
        return *ReadAt(page, address);
    }
    tStates += ContentionAt(tStates) + n;
    const uint8_t value = *ReadAt(m_contendedReadPages[PageOf(address)], address);
    SetFloatingBusLatch(value);
    return value;
}

inline void SpecZ80::MemoryWriteCycle(uint16_t address, uint8_t value)
{
    if (const uintptr_t page = m_plainWritePages[PageOf(address)])
    {
        tStates += 3;
        *WriteAt(page, address) = value;
        return;
    }
    WriteCycleSlow(address, value);
}

void SpecZ80::WriteCycleSlow(uint16_t address, uint8_t value)
{
    const bool contended = IsAreaContended(address);
    if (contended)
        tStates += ContentionAt(tStates);
    tStates += 3;
    AccessWrite(address, value, contended);
}

void SpecZ80::HoldBusTStates(uint32_t n)
{
    // The ULA sees the address on every one of these T-states and may hold each of them.
    for (uint32_t i = 0; i < n; ++i)
        tStates += ContentionAt(tStates) + 1;
}

void SpecZ80::AddMemoryTStates(uint32_t n, uint16_t address)
{
    // Held only in contended memory, and there on the +2A/+3 only during a memory cycle.
    if (IsAreaContended(address) && (ContendsBusCycles() || memoryCycle))
        tStates += ContentionAt(tStates);
    tStates += n;
}

void SpecZ80::AddBusTStates(uint32_t n, uint16_t address)
{
    if (n < 1 || n > 7)
        return;
    if (!IsAreaContended(address) || (!ContendsBusCycles() && !memoryCycle))
    {
        tStates += n;
        return;
    }
    HoldBusTStates(n);
}

inline uint8_t SpecZ80::AccessRead(uint16_t address, bool contended)
{
    const uint8_t value = m_machine.ReadByte(address);
    if (contended)
        SetFloatingBusLatch(value);
    return value;
}

inline void SpecZ80::AccessWrite(uint16_t address, uint8_t value, bool contended)
{
    if (address >= 0x4000 && address <= 0x5AFF)
        m_machine.OnScreenWrite(address, value);
    m_machine.WriteByte(address, value);
    if (contended)
        SetFloatingBusLatch(value);
}

// Most cycles meet no device on the bus and no enabled breakpoint: one test sends the rest to the
// watched paths.
uint8_t SpecZ80::ReadMemory(uint16_t address)
{
    if (IsBusWatched())
        return ReadMemoryWatched(address, inOpcodeFetch);
    return AccessRead(address, IsAreaContended(address));
}

void SpecZ80::WriteMemory(uint16_t address, uint8_t value)
{
    if (IsBusWatched())
    {
        WriteMemoryWatched(address, value);
        return;
    }
    AccessWrite(address, value, IsAreaContended(address));
}

uint8_t SpecZ80::ReadMemoryWatched(uint16_t address, bool opcode_fetch)
{
    // What watches the bus may look at the CPU.
    CountChainedSteps();
    const uint32_t attached = m_machine.GetAttachedMask() & kSpeccyBusWatchers;
    if (attached != 0)
    {
        if (m_machine.IsPeripheralAttached(PeripheralId::currah_microsource))
        {
            // The MicroSource pages itself by watching reads; its answer is not a byte.
            uint8_t ignored = 0xFF;
            (void)m_machine.GetPeripheral(PeripheralId::currah_microsource)
                ->ReadPort(address, ignored);
        }
        if (opcode_fetch)
        {
            if (address == 0x0066 && m_machine.IsPeripheralAttached(PeripheralId::multiface))
                m_machine.GetPeripheral(PeripheralId::multiface)->SetPagedIn(true);
            if ((address == 0x0008 || address == 0x1708) &&
                m_machine.IsPeripheralAttached(PeripheralId::interface1))
                m_machine.GetPeripheral(PeripheralId::interface1)->SetPagedIn(true);
        }
    }

    // An opcode fetch is offered to the breakpoints before the instruction, not as a read.
    const auto access = [&] { return AccessRead(address, IsAreaContended(address)); };
    uint8_t value = opcode_fetch ? access() : watchedbus::ReadMemory(m_machine, address, access);

    if (attached != 0)
    {
        if (m_machine.IsPeripheralAttached(PeripheralId::currah_microspeech))
            (void)m_machine.GetPeripheral(PeripheralId::currah_microspeech)
                ->ReadPort(address, value);
        if (opcode_fetch && address == 0x0700 &&
            m_machine.IsPeripheralAttached(PeripheralId::interface1))
            m_machine.GetPeripheral(PeripheralId::interface1)->SetPagedIn(false);
    }
    return value;
}

void SpecZ80::WriteMemoryWatched(uint16_t address, uint8_t value)
{
    CountChainedSteps();
    const uint32_t attached = m_machine.GetAttachedMask() & kSpeccyBusWatchers;
    if (attached != 0 && m_machine.IsPeripheralAttached(PeripheralId::currah_microspeech))
        (void)m_machine.GetPeripheral(PeripheralId::currah_microspeech)->WritePort(address, value);
    const auto access = [&]
    {
        if (attached != 0 && m_machine.IsPeripheralAttached(PeripheralId::currah_microsource))
            (void)m_machine.GetPeripheral(PeripheralId::currah_microsource)
                ->WritePort(address, value);
        AccessWrite(address, value, IsAreaContended(address));
    };
    watchedbus::WriteMemory(m_machine, address, value, access);
}

uint8_t SpecZ80::ReadPort(uint16_t port)
{
    const auto access = [&]
    {
        if (ContendsBusCycles() && IsAreaContended(port))
            tStates += ContentionAt(tStates);
        tStates += 1;
        m_machine.ApplyIOContention(port);
        const uint8_t value = m_machine.ReadPort(port);
        if (InputRecorder* recorder = m_machine.GetRecordingRecorder())
            recorder->AddPortRead(value);
        tStates += 1;
        return value;
    };
    return watchedbus::ReadPort(m_machine, port, access);
}

void SpecZ80::WritePort(uint16_t port, uint8_t value)
{
    const auto access = [&]
    {
        if (ContendsBusCycles() && IsAreaContended(port))
            tStates += ContentionAt(tStates);
        tStates += 1;
        m_machine.WritePort(port, value);
        m_machine.ApplyIOContention(port);
        tStates += 1;
    };
    watchedbus::WritePort(m_machine, port, value, access);
}

void SpecZ80::BeforeInstruction(uint16_t pc)
{
    constexpr uint32_t kFetchOrCondition = kBreakpointOpRead | kBreakpointCondition;
    if (m_busWatchedInRun)
        m_machine.CheckBreakpoint(kFetchOrCondition, pc, 0);
}

void SpecZ80::OnInterruptTaken()
{
    // An accepted interrupt starts the recorder's next frame.
    if (InputRecorder* recorder = m_machine.GetRecordingRecorder())
        recorder->OnFrameStart();
    // The first interrupt after each assertion counts as taken, any further one in the same pulse
    // as retriggered.
    const uint32_t type =
        m_machine.IsINTRetriggered() ? kBreakpointIntRetriggered : kBreakpointIntTaken;
    m_machine.CheckBreakpointEvent(type);
    m_machine.SetINTRetriggered(true);
}

void SpecZ80::OnNMITaken()
{
    m_machine.CheckBreakpointEvent(kBreakpointNMITaken);
}

void SpecZ80::OnHaltWithInterruptsDisabled(uint16_t /*address*/)
{
    m_machine.CheckBreakpointEvent(kBreakpointDIHalt);
}

void SpecZ80::OnUndefinedED(uint16_t /*address*/, uint8_t opcode)
{
    if (opcode == 0xFB)
        m_machine.LoadSLTLevel(HL(), A());
}
