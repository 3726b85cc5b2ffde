/*
 * Implements the CPU's hooks on top of a flat memory array and optional callbacks, so that a test
 * can see what the core did and when. Hooks write their entries through Log, which stamps them
 * with the current tStates; whether a hook logs before or after advancing the clock therefore
 * decides the recorded time. BusEvents and Calls filter the finished log for the tests.
 */
#include "RecordingZ80.h"

namespace z80test
{

// The 16-bit address wraps, so bytes loaded past 0xFFFF continue at 0x0000.
void RecordingZ80::Load(uint16_t address, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        memory[address++] = b;
}

std::vector<BusEvent> RecordingZ80::BusEvents() const
{
    std::vector<BusEvent> out;
    // Bus kinds are the two-letter ones starting with M or P. A new hook name must not have that
    // form, or it would be counted as bus traffic.
    for (const BusEvent& e : events)
        if (e.kind.size() == 2 && (e.kind[0] == 'M' || e.kind[0] == 'P'))
            out.push_back(e);
    return out;
}

std::vector<BusEvent> RecordingZ80::Calls(const std::string& kind) const
{
    std::vector<BusEvent> out;
    for (const BusEvent& e : events)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

void RecordingZ80::Log(const char* kind, uint16_t address, int data)
{
    if (record)
        events.push_back({tStates, kind, address, data, memoryCycle, inOpcodeFetch, 1});
}

void RecordingZ80::AddMemoryTStates(uint32_t n, uint16_t address)
{
    Log("MC", address, -1);
    // Replaces the length of 1 that Log gives. With recording off Log adds nothing, and back() on
    // an empty vector would be undefined.
    if (record)
        events.back().length = n;
    tStates += n;
    if (onMemoryHook)
        onMemoryHook(address);
}

void RecordingZ80::AddBusTStates(uint32_t n, uint16_t address)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        Log("MC", address, -1);
        ++tStates;
    }
}

void RecordingZ80::OnInterruptAcknowledge(uint8_t& busByte)
{
    // The byte goes into the address field, and is logged before the callback can change it.
    Log("IntAck", busByte, -1);
    if (onAcknowledge)
        onAcknowledge(busByte);
}

void RecordingZ80::OnNMIStart()
{
    Log("NMIStart", 0, -1);
}

void RecordingZ80::BeforeInstruction(uint16_t pc)
{
    Log("Before", pc, -1);
    if (onBeforeInstruction)
        onBeforeInstruction();
}

void RecordingZ80::OnInterruptTaken()
{
    Log("IntTaken", PC, -1);
    if (onInterruptTaken)
        onInterruptTaken();
}

void RecordingZ80::OnNMITaken()
{
    Log("NMITaken", PC, -1);
    if (onNMITaken)
        onNMITaken();
}

void RecordingZ80::OnUndefinedED(uint16_t address, uint8_t opcode)
{
    Log("UndefinedED", address, opcode);
}

void RecordingZ80::OnRETI(uint16_t newPC)
{
    Log("RETI", newPC, -1);
}

void RecordingZ80::OnHaltWithInterruptsDisabled(uint16_t address)
{
    Log("HaltDI", address, -1);
}

uint8_t RecordingZ80::ReadMemory(uint16_t address)
{
    const uint8_t v = memory[address];
    Log("MR", address, v);
    return v;
}

void RecordingZ80::WriteMemory(uint16_t address, uint8_t value)
{
    Log("MW", address, value);
    memory[address] = value;
}

// The Spectrum's I/O cycle as the suite's harness logs it: a port whose high byte lies in
// 0x40-0x7F is contended on its first T-state; an even port is contended by the ULA on its
// second; an odd contended port repeats the check on each remaining T-state.
void RecordingZ80::PortCycle(uint16_t port, const char* kind, int data)
{
    if (!spectrumPortPattern)
    {
        ++tStates;
        Log(kind, port, data);
        tStates += 3;
        return;
    }
    // Contended odd port 0x40FF, from T-state 0: PC at 0, the access at 1, PC at 1, 2 and 3. Port
    // 0x40FE: PC at 0, the access at 1, one PC at 1. Both take 4 T-states.
    const bool high_contended = (port & 0xC000) == 0x4000;
    if (high_contended)
        Log("PC", port, -1);
    ++tStates;
    Log(kind, port, data);
    if ((port & 1) == 0)
    {
        Log("PC", port, -1);
        tStates += 3;
    }
    else if (high_contended)
    {
        for (int i = 0; i < 3; ++i)
        {
            Log("PC", port, -1);
            ++tStates;
        }
    }
    else
        tStates += 3;
}

uint8_t RecordingZ80::ReadPort(uint16_t port)
{
    const uint8_t v = portValue ? portValue(port) : static_cast<uint8_t>(port >> 8);
    PortCycle(port, "PR", v);
    return v;
}

void RecordingZ80::WritePort(uint16_t port, uint8_t value)
{
    PortCycle(port, "PW", value);
}

} // namespace z80test
