// Long runs on a small stack. With nothing due, each step jumps straight to the next; where the
// compiler makes those jumps calls (unoptimised, instrumented or profiling code), a chain still
// goes back to the run loop every 1,024 T-states. Runs of millions of steps, through the engine
// over the core's virtual hooks and through the Spectrum's CPU class (every kind of step, in plain
// and contended memory), must end on a thread with 256 KB of stack.

#include <array>
#include <cstdint>
#include <functional>
#include <pthread.h>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "z80/Z80.h"

namespace
{

constexpr size_t kSmallStack = 256 * 1024;

// Runs work on a thread of its own with a stack of kSmallStack bytes; false when no such thread
// could be made.
bool RunOnSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_t thread;
    const bool made = pthread_attr_setstacksize(&attributes, kSmallStack) == 0 &&
                      pthread_create(
                          &thread, &attributes,
                          [](void* argument) -> void*
                          {
                              (*static_cast<const std::function<void()>*>(argument))();
                              return nullptr;
                          },
                          const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    return made && pthread_join(thread, nullptr) == 0;
}

// NOPs everywhere and no hook before the instructions.
class NopBusZ80 : public tolz80::Z80
{
public:
    NopBusZ80() { SetBeforeInstructionWanted(false); }

protected:
    uint8_t ReadMemory(uint16_t /*address*/) override { return 0x00; }
    void WriteMemory(uint16_t /*address*/, uint8_t /*value*/) override {}
    uint8_t ReadPort(uint16_t /*port*/) override
    {
        tStates += 4;
        return 0xFF;
    }
    void WritePort(uint16_t /*port*/, uint8_t /*value*/) override { tStates += 4; }
};

TEST(ChainStack, CoreOverVirtualHooksRunsMillionsOfStepsOnASmallStack)
{
    NopBusZ80 cpu;
    cpu.PowerOn();
    uint32_t used = 0;
    ASSERT_TRUE(RunOnSmallStack([&] { used = cpu.Execute(40'000'000); }));
    EXPECT_EQ(used, 40'000'000u);
    EXPECT_EQ(cpu.InstructionCount(), 10'000'000u);
    EXPECT_EQ(cpu.executionState, tolz80::ExecutionState::exhausted);
}

// A loop of plain, CB, ED, DD, FD and DD CB steps, a JR cc and a run of prefixes.
constexpr std::array<uint8_t, 27> kEveryKindOfStep = {
    0xDD, 0x7E, 0x01,       // loop: LD A,(IX+1)
    0x34,                   // INC (HL)
    0xFD, 0xCB, 0x02, 0x6E, // BIT 5,(IY+2)
    0xCB, 0x01,             // RLC C
    0xE5, 0xD1,             // PUSH HL / POP DE
    0xED, 0xA0,             // LDI
    0xDD, 0xFD, 0xDD, 0x23, // INC IX after two prefixes that are lost
    0xCB, 0x6E,             // BIT 5,(HL)
    0x20, 0x00,             // JR NZ to the next instruction, taken or not
    0x10, 0xE8,             // DJNZ loop
    0x18, 0xE6,             // JR loop
    0x00,
};

TEST(ChainStack, SpectrumRunsMillionsOfStepsOnASmallStack)
{
    for (const uint16_t code : {0x8000, 0x6000})
    {
        SCOPED_TRACE(testing::Message() << "code at " << code);
        speccytest::Rig rig(speccytest::MachineOptions{});
        rig.Poke(code, kEveryKindOfStep);
        SpecZ80& cpu = rig.CPU();
        cpu.PC = code;
        cpu.SetIX(0x9000);
        cpu.SetIY(0x9000);
        cpu.SetHL(0x9100);
        cpu.SetDE(0x9200);
        cpu.SetSP(0xA000);
        const uint64_t before = cpu.InstructionCount();
        uint32_t used = 0;
        ASSERT_TRUE(RunOnSmallStack([&] { used = cpu.Execute(20'000'000); }));
        EXPECT_GE(used, 20'000'000u);
        EXPECT_GT(cpu.InstructionCount() - before, 1'000'000u);
    }
}

} // namespace
