// Long runs on a small stack. With nothing due, each step jumps straight to the next, and in an
// optimised build those jumps take no stack: a chain of millions of steps must run on a thread with
// 64 KB of stack, through the engine over the core's virtual hooks and through the Spectrum's CPU
// class. (Built and run in the optimised tree; a build where the jumps are calls cuts its chains
// short instead, and passes too.)

#include <array>
#include <cstdint>
#include <functional>
#include <pthread.h>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "z80/Z80.h"

namespace
{

constexpr size_t kSmallStack = 64 * 1024;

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

// NOPs everywhere and no hook before the instructions: one chain from the run's start to its end.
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
    EXPECT_EQ(cpu.instructionCount, 10'000'000u);
    EXPECT_EQ(cpu.executionState, tolz80::ExecutionState::exhausted);
}

TEST(ChainStack, SpectrumRunsMillionsOfStepsOnASmallStack)
{
    // DI; JP $8000, where JR $ spins in uncontended RAM: 12 T-states a pass.
    speccytest::MachineOptions options;
    options.rom = speccytest::MakeROM({0xF3, 0xC3, 0x00, 0x80});
    speccytest::Rig rig(options);
    const std::array<uint8_t, 2> spin = {0x18, 0xFE};
    rig.Poke(0x8000, spin);
    SpecZ80& cpu = rig.CPU();
    const uint64_t before = cpu.instructionCount;
    uint32_t used = 0;
    ASSERT_TRUE(RunOnSmallStack([&] { used = cpu.Execute(48'000'000); }));
    EXPECT_GE(used, 48'000'000u);
    EXPECT_EQ(cpu.PC, 0x8000);
    EXPECT_GT(cpu.instructionCount - before, 3'999'000u);
}

} // namespace
