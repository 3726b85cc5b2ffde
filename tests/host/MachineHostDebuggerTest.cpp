#include "host/MachineHost.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"
#include "foundation/FileIO.h"
#include "machine/Breakpoint.h"
#include "machine/BreakpointList.h"
#include "machine/Machine.h"
#include "tools/DebuggerEvalExpr.h"

namespace
{

using hosttest::HostRig;
using hosttest::kMillisecond;

// Runs frames until the host pauses for a breakpoint; the number of frames run, or -1 when none
// stopped within the limit.
int RunUntilPaused(MachineHost& host, int limit)
{
    host.Pause(false);
    for (int frame = 0; frame < limit; ++frame)
    {
        host.RunFrame(frame * 20 * kMillisecond);
        if (host.IsPaused())
            return frame;
    }
    return -1;
}

Breakpoint FetchBreakpoint(uint16_t address, const std::string& condition)
{
    Breakpoint breakpoint;
    breakpoint.type = kBreakpointOpRead;
    breakpoint.address = address;
    breakpoint.condition = condition;
    return breakpoint;
}

// Every host has its debugger evaluator from the start, machine or not.
TEST(MachineHostDebuggerTest, TheHostEvaluatesWithAndWithoutAMachine)
{
    hosttest::HostTestConfig config;
    MachineHost bare{config, config.Stores()};
    int64_t value = 0;
    EXPECT_TRUE(bare.GetDebugger().GetDebuggerEvaluator().Evaluate("@pc + *0", value));
    EXPECT_EQ(value, 0xFFFF);
    EXPECT_EQ(bare.GetDebugger().GetBreakpointEvaluator(),
              &bare.GetDebugger().GetDebuggerEvaluator());

    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    rig.host.GetDebugger().SetZ80Register(0, 0x1234);
    rig.host.GetDebugger().SetZ80Register(2, 0x0041);
    rig.machine->WriteByte(0x9000, 0x21);
    rig.machine->WriteByte(0x9001, 0x43);
    EXPECT_TRUE(
        rig.host.GetDebugger().GetDebuggerEvaluator().Evaluate("@pc + @z + @nc + *$9000", value));
    EXPECT_EQ(value, 0x1234 + 1 + 0 + 0x4321);
    EXPECT_EQ(rig.host.GetDebugger().GetDebuggerEvaluator().GetLastResult(),
              utils::Evaluator::Result::OK);
}

// The counter program's handler adds one to the word at 0x9000; a fetch breakpoint on the handler
// whose condition reads registers and memory stops when the count reaches three, and the hit
// report names what the condition read.
TEST(MachineHostDebuggerTest, AConditionReadingRegistersAndMemoryStopsTheRun)
{
    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    hosttest::LogCapture log;
    const uint32_t id = rig.host.GetBreakpoints()->Add(
        FetchBreakpoint(0x0038, "@iff1 == 0 && *$9000 == 3 && @sp < $8000"));

    EXPECT_GE(RunUntilPaused(rig.host, 10), 0);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(0), 0x0038);
    EXPECT_EQ(rig.machine->PeekWord(hosttest::kCounterAddress), 3);
    const Breakpoint* hit = rig.host.GetBreakpoints()->Find(id);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->hitCount, 1u);
    EXPECT_EQ(hit->variables, "@iff1=0,@sp=32766");
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[MACH] Breakpoint hit: Breakpoint #" +
                                                    std::to_string(id) +
                                                    ". @iff1 == 0 && *$9000 == 3 && @sp < $8000 "
                                                    "(@iff1=0,@sp=32766)"));
}

// A condition the evaluator cannot evaluate counts as false: the run never stops and the
// breakpoint's counter stays.
TEST(MachineHostDebuggerTest, AnUnknownNameInAConditionNeverStops)
{
    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    const uint32_t id =
        rig.host.GetBreakpoints()->Add(FetchBreakpoint(0x0038, "@iff1 == 0 || nosuch"));
    EXPECT_EQ(RunUntilPaused(rig.host, 5), -1);
    EXPECT_EQ(rig.host.GetBreakpoints()->Find(id)->hitCount, 0u);
    EXPECT_EQ(rig.host.GetDebugger().GetDebuggerEvaluator().GetLastResult(),
              utils::Evaluator::Result::UnknownSymbol);
}

// The real 48K ROM: the interrupt routine at 0x0038 runs with interrupts off and counts FRAMES;
// the condition names FRAMES through the system-variable set, and the hit report shows both
// names it read.
TEST(MachineHostDebuggerTest, TheRealROMStopsWhenFramesReachesFifty)
{
    TOLCLI_REQUIRE_TESTDATA(rom_path, "roms/48.rom");
    std::vector<uint8_t> rom;
    ASSERT_TRUE(utils::ReadFile(rom_path, rom));
    HostRig rig(rom);
    ASSERT_NE(rig.machine, nullptr);
    rig.host.GetDebugger().SetExposeSystemVariables(true);
    hosttest::LogCapture log;
    const std::string condition = "@iff1 == 0 && (*FRAMES & $FF) == 50";
    const uint32_t id = rig.host.GetBreakpoints()->Add(FetchBreakpoint(0x0038, condition));

    EXPECT_GE(RunUntilPaused(rig.host, 500), 50);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(0), 0x0038);
    EXPECT_EQ(rig.machine->ReadByte(0x5C78), 50);
    const std::string variables = "@iff1=0,FRAMES=" + std::to_string(0x5C78);
    EXPECT_EQ(rig.host.GetBreakpoints()->Find(id)->variables, variables);
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[MACH] Breakpoint hit: Breakpoint #" +
                                                    std::to_string(id) + ". " + condition + " (" +
                                                    variables + ")"));
}

// System-variable names resolve through the machine's set only while they are exposed; a
// condition naming one then fails like any unknown name and never stops the run.
TEST(MachineHostDebuggerTest, SystemVariableNamesFollowTheExposeSetting)
{
    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    DebuggerEvalExpr& evaluator = rig.host.GetDebugger().GetDebuggerEvaluator();
    int64_t value = 0;
    {
        rig.host.GetDebugger().SetExposeSystemVariables(true);
        ASSERT_TRUE(evaluator.Evaluate("ERR_NR", value));
        EXPECT_EQ(value, 0x5C3A);
        PageDescriptor location;
        EXPECT_TRUE(rig.host.GetDebugger().ParseBreakpointAddress("FRAMES + 2", location));
        EXPECT_EQ(location.address, 0x5C7A);
    }
    rig.host.GetDebugger().SetExposeSystemVariables(false);
    EXPECT_FALSE(evaluator.Evaluate("ERR_NR", value));
    EXPECT_EQ(evaluator.GetLastResult(), utils::Evaluator::Result::UnknownSymbol);
    const uint32_t id = rig.host.GetBreakpoints()->Add(FetchBreakpoint(0x0038, "ERR_NR != 0"));
    EXPECT_EQ(RunUntilPaused(rig.host, 3), -1);
    EXPECT_EQ(rig.host.GetBreakpoints()->Find(id)->hitCount, 0u);
}

} // namespace
