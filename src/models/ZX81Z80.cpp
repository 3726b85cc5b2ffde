#include "models/ZX81Z80.h"

#include "machine/Breakpoint.h"
#include "machine/WatchedBus.h"
#include "models/ZX81.h"
#include "z80/Z80Engine.h"

namespace
{

// The QS SoundBoard's two memory locations.
constexpr uint16_t kSoundBoardData = 0x7FFE;
constexpr uint16_t kSoundBoardSelect = 0x7FFF;

// The only device that watches the memory bus; the others answer ports and cost memory nothing.
constexpr uint32_t kZX81BusWatchers = PeripheralBit(PeripheralId::qs_soundboard);

} // namespace

uint32_t ZX81Z80::Execute(uint32_t n)
{
    return Run<ZX81Z80>(n);
}

// Most cycles meet no device on the bus and no enabled breakpoint: one test sends the rest to the
// watched paths.
uint8_t ZX81Z80::ReadMemory(uint16_t address)
{
    if ((m_machine.GetAttachedMask() & kZX81BusWatchers) != 0 || m_machine.HasEnabledBreakpoints())
        return ReadMemoryWatched(address);
    return inOpcodeFetch ? m_machine.RenderDisplayFetch(address) : m_machine.ReadByte(address);
}

void ZX81Z80::WriteMemory(uint16_t address, uint8_t value)
{
    if ((m_machine.GetAttachedMask() & kZX81BusWatchers) != 0 || m_machine.HasEnabledBreakpoints())
    {
        WriteMemoryWatched(address, value);
        return;
    }
    m_machine.WriteByte(address, value);
}

uint8_t ZX81Z80::ReadMemoryWatched(uint16_t address)
{
    const auto access = [&]
    {
        uint8_t value =
            inOpcodeFetch ? m_machine.RenderDisplayFetch(address) : m_machine.ReadByte(address);
        if (address == kSoundBoardData)
        {
            if (Peripheral* board = m_machine.GetPeripheral(PeripheralId::qs_soundboard))
                (void)board->ReadPort(address, value);
        }
        return value;
    };
    return watchedbus::ReadMemory(m_machine, address, access);
}

void ZX81Z80::WriteMemoryWatched(uint16_t address, uint8_t value)
{
    const auto access = [&]
    {
        if (address == kSoundBoardData || address == kSoundBoardSelect)
        {
            if (Peripheral* board = m_machine.GetPeripheral(PeripheralId::qs_soundboard))
                (void)board->WritePort(address, value);
        }
        // The RAM under the board's locations takes the byte as well.
        m_machine.WriteByte(address, value);
    };
    watchedbus::WriteMemory(m_machine, address, value, access);
}

uint8_t ZX81Z80::ReadPort(uint16_t port)
{
    tStates += 4;
    return watchedbus::ReadPort(m_machine, port, [&] { return m_machine.ReadPort(port); });
}

void ZX81Z80::WritePort(uint16_t port, uint8_t value)
{
    tStates += 4;
    watchedbus::WritePort(m_machine, port, value, [&] { m_machine.WritePort(port, value); });
}

void ZX81Z80::BeforeInstruction(uint16_t pc)
{
    // The line-end interrupt: the INT line follows bit 6 of the refresh address (low while 0).
    SetIntLine((RCounter() & 0x40) != 0 ? 1 : 0);
    constexpr uint32_t kFetchOrCondition = kBreakpointOpRead | kBreakpointCondition;
    m_machine.CheckBreakpoint(kFetchOrCondition, pc, 0);
}

void ZX81Z80::OnInterruptTaken()
{
    m_machine.OnInterruptTaken();
}

void ZX81Z80::OnNMITaken()
{
    m_machine.OnNMITaken();
}

void ZX81Z80::OnHaltWithInterruptsDisabled(uint16_t /*address*/)
{
    m_machine.CheckBreakpointEvent(kBreakpointDIHalt);
}
