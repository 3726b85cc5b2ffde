#pragma once

#include <cstdint>

#include "z80/Z80.h"

class Jupiter;

// The Z80 of the Jupiter ACE. Nothing holds it: memory and ports take their plain T-states. The ACE
// puts 0x20 on the data bus when it acknowledges an interrupt. Writes to 0x2400-0x2700 are offered
// to the ETI colour interface, which keeps its colour copy of video RAM from them.
//
// The class is final and runs the core's engine over its own hooks, so that every bus cycle is a
// direct call.
class JupiterZ80 final : public tolz80::Z80
{
public:
    // The byte on the data bus during an interrupt acknowledge.
    static constexpr uint8_t kInterruptBusByte = 0x20;

    explicit JupiterZ80(Jupiter& machine) : m_machine(machine) {}
    ~JupiterZ80() override = default;

    uint32_t Execute(uint32_t n) override;

    // Public for the tests and the machine: the hooks are what the core calls on every bus cycle.
    uint8_t ReadMemory(uint16_t address) override;
    void WriteMemory(uint16_t address, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;

protected:
    void OnInterruptAcknowledge(uint8_t& bus_byte) override { bus_byte = kInterruptBusByte; }
    void BeforeInstruction(uint16_t pc) override;
    void OnInterruptTaken() override;
    void OnNMITaken() override;
    void OnHaltWithInterruptsDisabled(uint16_t address) override;

private:
    // The write hook with a device on the bus or breakpoints enabled.
    [[gnu::noinline]] void WriteMemoryWatched(uint16_t address, uint8_t value);

    // The engine calls the protected hooks on this class.
    friend class tolz80::Z80;

    Jupiter& m_machine;
};
