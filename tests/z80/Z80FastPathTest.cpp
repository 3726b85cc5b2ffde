// The engine's fast paths that make many steps at once (a halted CPU's fetches, the passes of a
// wait loop) and its word accesses at page edges, against the plain engine: the suites run one
// instruction at a time, which never reaches them.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "FastPathZ80.h"
#include "RecordingZ80.h"

namespace
{

using z80test::FastPathZ80;
using z80test::RecordingZ80;

struct Program
{
    const char* name;
    uint16_t origin;
    std::vector<uint8_t> code;
    int32_t countdown; // armed when not negative
    uint32_t tStates;  // for each of the two runs
};

struct Outcome
{
    tolz80::Z80Registers registers;
    uint32_t tStates;
    uint64_t instructions;
    uint8_t rCounter;
    int32_t countdown;
    tolz80::ExecutionState state;
    bool operator==(const Outcome&) const = default;
};

template <class Cpu> Outcome RunProgram(const Program& program, Cpu& cpu)
{
    cpu.record = false;
    cpu.SetBeforeInstructionWanted(false);
    for (size_t k = 0; k < program.code.size(); ++k)
        cpu.memory[static_cast<uint16_t>(program.origin + k)] = program.code[k];
    cpu.PC = program.origin;
    cpu.SetSP(0xC000);
    cpu.SetHL(0x8000);
    cpu.SetRCounter(0x7D);
    if (program.countdown >= 0)
    {
        cpu.SetRCountdown(program.countdown);
        cpu.SetRCountdownArmed(true);
    }
    // The second run starts where the first stopped, in a loop's pass or a halt.
    Outcome outcome{};
    for (int run = 0; run < 2; ++run)
    {
        (void)cpu.Execute(program.tStates);
        outcome = {cpu.GetRegisters(), cpu.tStates,      cpu.InstructionCount(),
                   cpu.RCounter(),     cpu.RCountdown(), cpu.executionState};
    }
    return outcome;
}

// clang-format off
// Addresses: odd 1 KB pages are watched by the fast-path CPU ($0400, $8400, $0C00), even ones
// plain ($0000, $8000, $0800).
const Program kPrograms[] = {
    {"halted on a plain page",           0x0000, {0x76}, -1, 1001},
    {"halted on a watched page",         0x0400, {0x76}, -1, 1001},
    {"halted until the countdown",       0x0000, {0x76}, 77, 1001},
    // BIT 0,(HL); JR Z,-4 with (HL) clear: the ROMs' wait for a flag.
    {"wait loop, byte on a plain page",   0x0000, {0xCB, 0x46, 0x28, 0xFC}, -1, 5003},
    {"wait loop, byte on a watched page", 0x0000, {0x21, 0x00, 0x84, 0xCB, 0x46, 0x28, 0xFC}, -1, 5003},
    {"wait loop, code on a watched page", 0x0400, {0xCB, 0x46, 0x28, 0xFC}, -1, 5003},
    {"wait loop until the countdown",     0x0000, {0xCB, 0x46, 0x28, 0xFC}, 101, 5003},
    // JR NZ waits while the bit is set: SET 0,(HL) first.
    {"wait loop on a set bit",            0x0000, {0xCB, 0xC6, 0xCB, 0x46, 0x20, 0xFC}, -1, 5003},
    // LD SP,$0C01; LD HL,$1234; PUSH HL; LD ($0BFF),HL; POP DE; LD BC,($0BFF); INC HL;
    // LD ($0801),HL; LD IX,($0801); EX (SP),IX; JR back to the PUSH: words across a page edge,
    // inside a plain page and on a watched one.
    {"word accesses at page edges",      0x0000, {0x31, 0x01, 0x0C, 0x21, 0x34, 0x12, 0xE5, 0x22,
                                                  0xFF, 0x0B, 0xD1, 0xED, 0x4B, 0xFF, 0x0B, 0x23,
                                                  0x22, 0x01, 0x08, 0xDD, 0x2A, 0x01, 0x08, 0xDD,
                                                  0xE3, 0x18, 0xEB}, -1, 3001},
};
// clang-format on

TEST(Z80FastPaths, ManyStepsAtOnceEndAsThePlainEngineLeavesThem)
{
    for (const Program& program : kPrograms)
    {
        SCOPED_TRACE(program.name);
        RecordingZ80 plain;
        FastPathZ80 fast;
        const Outcome want = RunProgram(program, plain);
        const Outcome got = RunProgram(program, fast);
        EXPECT_EQ(got.registers, want.registers);
        EXPECT_EQ(got.tStates, want.tStates);
        EXPECT_EQ(got.instructions, want.instructions);
        EXPECT_EQ(got.rCounter, want.rCounter);
        EXPECT_EQ(got.countdown, want.countdown);
        EXPECT_EQ(got.state, want.state);
        EXPECT_TRUE(fast.memory == plain.memory);
    }
}

} // namespace
