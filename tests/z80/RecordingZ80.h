#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "z80/Z80.h"

namespace z80test
{

// One bus event or hook call, in the order the CPU made it.
struct BusEvent
{
    uint32_t time;    // tStates when the event happened
    std::string kind; // MC MR MW PR PW PC (bus) or a hook name
    uint16_t address; // address, port or hook argument
    int data;         // byte read or written, -1 when there is none
    bool memoryCycle; // the CPU's memoryCycle flag at the time
    bool opcodeFetch; // the CPU's inOpcodeFetch flag at the time
    uint32_t length;  // T-states the hook call accounted (MC events of AddMemoryTStates)
};

// A CPU on a flat 64 KB memory that logs every hook call. Memory and port timings follow the
// per-instruction suite's harness: one MC per memory hook call, one MC per T-state of an internal
// run, and port cycles with the Spectrum's I/O contention pattern around them (PC events). Port
// reads return the port's high byte unless portValue says otherwise.
class RecordingZ80 : public tolz80::Z80
{
public:
    RecordingZ80() { memory.fill(0); }

    std::array<uint8_t, 0x10000> memory;
    std::vector<BusEvent> events;
    bool record = true;
    bool spectrumPortPattern = true; // false: a port cycle is 4 plain T-states with no PC events

    std::function<uint8_t(uint16_t)> portValue;
    std::function<void(uint8_t&)> onAcknowledge;
    std::function<void()> onBeforeInstruction;
    std::function<void()> onInterruptTaken;
    std::function<void()> onNMITaken;
    std::function<void(uint16_t)> onMemoryHook;

    void Load(uint16_t address, std::initializer_list<uint8_t> bytes);

    // The bus events only (MC MR MW PR PW PC), without hook calls.
    std::vector<BusEvent> BusEvents() const;
    // Hook calls of one kind.
    std::vector<BusEvent> Calls(const std::string& kind) const;

    // Test access to the protected operations.
    using tolz80::Z80::AddBusTStates;
    using tolz80::Z80::AddMemoryTStates;
    using tolz80::Z80::SetBeforeInstructionWanted;

protected:
    void AddMemoryTStates(uint32_t n, uint16_t address) override;
    void AddBusTStates(uint32_t n, uint16_t address) override;
    void OnInterruptAcknowledge(uint8_t& busByte) override;
    void OnNMIStart() override;
    void BeforeInstruction(uint16_t pc) override;
    void OnInterruptTaken() override;
    void OnNMITaken() override;
    void OnUndefinedED(uint16_t address, uint8_t opcode) override;
    void OnRETI(uint16_t newPC) override;
    void OnHaltWithInterruptsDisabled(uint16_t address) override;
    uint8_t ReadMemory(uint16_t address) override;
    void WriteMemory(uint16_t address, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;

private:
    void Log(const char* kind, uint16_t address, int data);
    void PortCycle(uint16_t port, const char* kind, int data);
};

} // namespace z80test
