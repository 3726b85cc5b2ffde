#include "models/SpecZ80.h"

#include "machine/BreakpointList.h"
#include "models/Speccy.h"

namespace
{

// Device ids the bus watches.
constexpr uint32_t kInterface1 = 4;
constexpr uint32_t kCurrahMicroSpeech = 7;
constexpr uint32_t kCurrahMicroSource = 8;
constexpr uint32_t kMultiface = 13;

bool IsAttached(const Speccy& machine, uint32_t id)
{
    return (machine.GetAttachedMask() >> id) & 1;
}

} // namespace

void SpecZ80::AddMemoryTStates(uint32_t n, uint16_t address)
{
    if (!m_machine.ContendsBusCycles() && !memoryCycle)
    {
        tStates += n;
        return;
    }
    if (m_machine.IsAreaContended(address))
        tStates += m_machine.ContentionAt(tStates);
    tStates += n;
}

void SpecZ80::AddBusTStates(uint32_t n, uint16_t address)
{
    if (n < 1 || n > 7)
        return;
    if (!m_machine.ContendsBusCycles() && !memoryCycle)
    {
        tStates += n;
        return;
    }
    if (!m_machine.IsAreaContended(address))
    {
        tStates += n;
        return;
    }
    // The ULA sees the address on every one of these T-states and may hold each of them.
    for (uint32_t i = 0; i < n; ++i)
        tStates += m_machine.ContentionAt(tStates) + 1;
}

uint8_t SpecZ80::ReadMemory(uint16_t address)
{
    const uint32_t attached = m_machine.GetAttachedMask();
    if (attached != 0)
    {
        if (IsAttached(m_machine, kCurrahMicroSource))
        {
            // The MicroSource pages itself by watching reads; its answer is not a byte.
            uint8_t ignored = 0xFF;
            (void)m_machine.GetPeripheral(kCurrahMicroSource)->ReadPort(address, ignored);
        }
        if (inOpcodeFetch)
        {
            if (address == 0x0066 && IsAttached(m_machine, kMultiface))
                m_machine.GetPeripheral(kMultiface)->SetPagedIn(true);
            if ((address == 0x0008 || address == 0x1708) && IsAttached(m_machine, kInterface1))
                m_machine.GetPeripheral(kInterface1)->SetPagedIn(true);
        }
    }

    uint8_t value = m_machine.ReadByte(address);
    if (m_machine.IsAreaContended(address))
        m_machine.SetFloatingBusLatch(value);

    if (!inOpcodeFetch)
    {
        if (BreakpointList* breakpoints = m_machine.GetBreakpoints();
            breakpoints != nullptr && breakpoints->IsAnyEnabled(kBreakpointMemRead))
            breakpoints->Check(kBreakpointMemRead, address, value);
    }

    if (attached != 0)
    {
        if (IsAttached(m_machine, kCurrahMicroSpeech))
            (void)m_machine.GetPeripheral(kCurrahMicroSpeech)->ReadPort(address, value);
        if (inOpcodeFetch && address == 0x0700 && IsAttached(m_machine, kInterface1))
            m_machine.GetPeripheral(kInterface1)->SetPagedIn(false);
    }
    return value;
}

void SpecZ80::WriteMemory(uint16_t address, uint8_t value)
{
    const uint32_t attached = m_machine.GetAttachedMask();
    if (attached != 0 && IsAttached(m_machine, kCurrahMicroSpeech))
        (void)m_machine.GetPeripheral(kCurrahMicroSpeech)->WritePort(address, value);
    if (BreakpointList* breakpoints = m_machine.GetBreakpoints();
        breakpoints != nullptr && breakpoints->IsAnyEnabled(kBreakpointMemWrite))
        breakpoints->Check(kBreakpointMemWrite, address, value);
    if (attached != 0 && IsAttached(m_machine, kCurrahMicroSource))
        (void)m_machine.GetPeripheral(kCurrahMicroSource)->WritePort(address, value);

    if (address >= 0x4000 && address <= 0x5AFF)
        m_machine.OnScreenWrite(address, value);
    m_machine.WriteByte(address, value);
    if (m_machine.IsAreaContended(address))
        m_machine.SetFloatingBusLatch(value);
}

uint8_t SpecZ80::ReadPort(uint16_t port)
{
    if (m_machine.ContendsBusCycles() && m_machine.IsAreaContended(port))
        tStates += m_machine.ContentionAt(tStates);
    tStates += 1;
    m_machine.ApplyIOContention(port);
    const uint8_t value = m_machine.ReadPort(port);
    tStates += 1;
    m_machine.TracePortRead(port, value);
    if (BreakpointList* breakpoints = m_machine.GetBreakpoints();
        breakpoints != nullptr && breakpoints->IsAnyEnabled(kBreakpointPortRead))
        breakpoints->Check(kBreakpointPortRead, port, value);
    return value;
}

void SpecZ80::WritePort(uint16_t port, uint8_t value)
{
    m_machine.TracePortWrite(port, value);
    if (m_machine.ContendsBusCycles() && m_machine.IsAreaContended(port))
        tStates += m_machine.ContentionAt(tStates);
    tStates += 1;
    m_machine.WritePort(port, value);
    m_machine.ApplyIOContention(port);
    tStates += 1;
    if (BreakpointList* breakpoints = m_machine.GetBreakpoints();
        breakpoints != nullptr && breakpoints->IsAnyEnabled(kBreakpointPortWrite))
        breakpoints->Check(kBreakpointPortWrite, port, value);
}

void SpecZ80::BeforeInstruction(uint16_t pc)
{
    constexpr uint32_t kFetchOrCondition = kBreakpointOpRead | kBreakpointCondition;
    if (BreakpointList* breakpoints = m_machine.GetBreakpoints();
        breakpoints != nullptr && breakpoints->IsAnyEnabled(kFetchOrCondition))
        breakpoints->Check(kFetchOrCondition, pc, 0);
}

void SpecZ80::OnInterruptTaken()
{
    // The first interrupt after each assertion counts as taken, any further one in the same pulse
    // as retriggered.
    const uint32_t type =
        m_machine.IsINTRetriggered() ? kBreakpointIntRetriggered : kBreakpointIntTaken;
    if (BreakpointList* breakpoints = m_machine.GetBreakpoints();
        breakpoints != nullptr && breakpoints->IsAnyEnabled(type))
        (void)breakpoints->CheckEvent(type);
    m_machine.SetINTRetriggered(true);
}

void SpecZ80::OnNMITaken()
{
    if (BreakpointList* breakpoints = m_machine.GetBreakpoints();
        breakpoints != nullptr && breakpoints->IsAnyEnabled(kBreakpointNMITaken))
        (void)breakpoints->CheckEvent(kBreakpointNMITaken);
}

void SpecZ80::OnHaltWithInterruptsDisabled(uint16_t /*address*/)
{
    if (BreakpointList* breakpoints = m_machine.GetBreakpoints();
        breakpoints != nullptr && breakpoints->IsAnyEnabled(kBreakpointDIHalt))
        (void)breakpoints->CheckEvent(kBreakpointDIHalt);
}
