#include "models/JupiterZ80.h"

#include "machine/Breakpoint.h"
#include "machine/WatchedBus.h"
#include "models/Jupiter.h"
#include "z80/Z80Engine.h"

namespace
{

// The video RAM addresses the ETI colour interface watches.
constexpr uint16_t kColourFirst = 0x2400;
constexpr uint16_t kColourLast = 0x2700;

// The only device that watches the memory bus; the others answer ports and cost writes nothing.
constexpr uint32_t kJupiterBusWatchers = PeripheralBit(PeripheralId::eti_colour_video);

} // namespace

uint32_t JupiterZ80::Execute(uint32_t n)
{
    return Run<JupiterZ80>(n);
}

uint8_t JupiterZ80::ReadMemory(uint16_t address)
{
    return watchedbus::ReadMemory(m_machine, address, [&] { return m_machine.ReadByte(address); });
}

void JupiterZ80::WriteMemory(uint16_t address, uint8_t value)
{
    if ((m_machine.GetAttachedMask() & kJupiterBusWatchers) != 0 ||
        m_machine.HasEnabledBreakpoints())
    {
        WriteMemoryWatched(address, value);
        return;
    }
    m_machine.WriteByte(address, value);
}

void JupiterZ80::WriteMemoryWatched(uint16_t address, uint8_t value)
{
    const auto access = [&]
    {
        if (address >= kColourFirst && address <= kColourLast)
        {
            if (Peripheral* eti = m_machine.GetPeripheral(PeripheralId::eti_colour_video))
                (void)eti->WritePort(address, value);
        }
        m_machine.WriteByte(address, value);
    };
    watchedbus::WriteMemory(m_machine, address, value, access);
}

uint8_t JupiterZ80::ReadPort(uint16_t port)
{
    tStates += 4;
    return watchedbus::ReadPort(m_machine, port, [&] { return m_machine.ReadPort(port); });
}

void JupiterZ80::WritePort(uint16_t port, uint8_t value)
{
    tStates += 4;
    watchedbus::WritePort(m_machine, port, value, [&] { m_machine.WritePort(port, value); });
}

void JupiterZ80::BeforeInstruction(uint16_t pc)
{
    constexpr uint32_t kFetchOrCondition = kBreakpointOpRead | kBreakpointCondition;
    m_machine.CheckBreakpoint(kFetchOrCondition, pc, 0);
}

void JupiterZ80::OnInterruptTaken()
{
    m_machine.CheckBreakpointEvent(kBreakpointIntTaken);
}

void JupiterZ80::OnNMITaken()
{
    m_machine.CheckBreakpointEvent(kBreakpointNMITaken);
}

void JupiterZ80::OnHaltWithInterruptsDisabled(uint16_t /*address*/)
{
    m_machine.CheckBreakpointEvent(kBreakpointDIHalt);
}
