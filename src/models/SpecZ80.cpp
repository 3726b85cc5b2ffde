#include "models/SpecZ80.h"

#include "models/Speccy.h"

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
    const uint8_t value = m_machine.ReadByte(address);
    if (m_machine.IsAreaContended(address))
        m_machine.SetFloatingBusLatch(value);
    return value;
}

void SpecZ80::WriteMemory(uint16_t address, uint8_t value)
{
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
}

void SpecZ80::OnInterruptTaken()
{
    // The first interrupt after each assertion counts as taken, any further one in the same pulse
    // as retriggered.
    m_machine.SetINTRetriggered(true);
}
