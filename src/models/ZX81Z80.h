#pragma once

#include <cstdint>

#include "z80/Z80.h"

class ZX81;

// The Z80 of the ZX80 and ZX81. Nothing holds it: memory and ports take their plain T-states. The
// bus is where the picture comes from: an opcode fetched above 0x8000 from a byte with bit 6 clear
// is a display character that the machine draws while the CPU executes a NOP instead, and the
// maskable interrupt that ends each display line comes from bit 6 of R, sampled before every
// instruction. A QS SoundBoard sits in memory at 0x7FFE (data) and 0x7FFF (register select).
//
// The class is final and runs the core's engine over its own hooks, so that every bus cycle is a
// direct call.
class ZX81Z80 final : public tolz80::Z80
{
public:
    explicit ZX81Z80(ZX81& machine) : m_machine(machine) {}
    ~ZX81Z80() override = default;

    uint32_t Execute(uint32_t n) override;

    // Public for the tests and the machine: the hooks are what the core calls on every bus cycle.
    uint8_t ReadMemory(uint16_t address) override;
    void WriteMemory(uint16_t address, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;

protected:
    void BeforeInstruction(uint16_t pc) override;
    void OnInterruptTaken() override;
    void OnNMITaken() override;
    void OnHaltWithInterruptsDisabled(uint16_t address) override;

private:
    // The memory hooks with a sound board on the bus or breakpoints enabled: rare, kept out of
    // the plain hooks, which the engine calls on every memory cycle.
    [[gnu::noinline]] uint8_t ReadMemoryWatched(uint16_t address);
    [[gnu::noinline]] void WriteMemoryWatched(uint16_t address, uint8_t value);

    // The engine calls the protected hooks on this class.
    friend class tolz80::Z80;

    ZX81& m_machine;
};
