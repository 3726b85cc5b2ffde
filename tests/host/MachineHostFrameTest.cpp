#include "host/MachineHost.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"
#include "machine/Breakpoint.h"
#include "machine/BreakpointList.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"
#include "models/Speccy.h"

namespace
{

using hosttest::HostRig;
using hosttest::kMillisecond;
using hosttest::RecordingListener;

constexpr uint32_t kFrameLength48K = 69888;

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// Fifty frames without throttling, one per tick at the same clock time, then the CPU part of the
// state dump: the program took one interrupt per frame boundary and waits in HALT just after the
// last frame's start, with the next interrupt asserted.
TEST(MachineHostFrameTest, UnthrottledFramesThenTheStateDump)
{
    constexpr int kFrames = 50;
    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    rig.host.SetThrottle(false);
    for (int i = 0; i < kFrames; ++i)
        ASSERT_TRUE(rig.host.Tick(1000)) << "frame " << i;

    // The interrupt raised at the end of frame k is taken at the start of frame k + 1.
    EXPECT_EQ(rig.machine->PeekWord(hosttest::kCounterAddress), kFrames - 1);
    EXPECT_EQ(rig.machine->GetElapsedTStates() / kFrameLength48K, static_cast<uint64_t>(kFrames));
    EXPECT_EQ(rig.machine->GetEventList().GetCursor(), 0u);

    std::vector<std::string> lines;
    rig.machine->GetStateDump(lines);
    EXPECT_TRUE(HasLine(lines, "Base Machine - ZX Spectrum 48k"));
    EXPECT_TRUE(HasLine(lines, "  PC : $000D, SP : $8000, WZ : $000C"));
    EXPECT_TRUE(
        HasLine(lines, "  Halted: true, Post-EI: false, Last Instruction Set Flags: false"));
    EXPECT_TRUE(HasLine(lines, "  INT line: low, interrupt pending: true"));
}

struct PacingCase
{
    const char* name;
    uint32_t speed;
    int64_t period_ns;
};

TEST(MachineHostFrameTest, FramePeriodFollowsTheSpeedSetting)
{
    const PacingCase cases[] = {
        {"0 counts as 100", 0, 20 * kMillisecond},
        {"100 %", 100, 20 * kMillisecond},
        {"200 %", 200, 10 * kMillisecond},
        {"300 % truncates to whole microseconds", 300, 6666000},
        {"50 %", 50, 40 * kMillisecond},
    };
    for (const PacingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.host.SetSpeedPercent(c.speed);
        const int64_t start = 5 * kMillisecond;
        EXPECT_TRUE(rig.host.IsFrameDue(start)); // the first call is always due
        EXPECT_EQ(rig.host.GetNextFrameDue(), start + c.period_ns);
        EXPECT_FALSE(rig.host.IsFrameDue(start + c.period_ns - 1));
        EXPECT_TRUE(rig.host.IsFrameDue(start + c.period_ns));
        EXPECT_EQ(rig.host.GetNextFrameDue(), start + 2 * c.period_ns);
    }
}

TEST(MachineHostFrameTest, ALateTickRunsOneFrameAndDueTimeMovesPastNow)
{
    HostRig rig;
    ASSERT_TRUE(rig.host.Tick(0));
    const uint64_t after_first = rig.machine->GetElapsedTStates();
    // Five periods and a bit late: one frame, not five.
    const int64_t late = 5 * 20 * kMillisecond + 3 * kMillisecond;
    EXPECT_TRUE(rig.host.Tick(late));
    EXPECT_EQ((rig.machine->GetElapsedTStates() - after_first) / kFrameLength48K, 1u);
    EXPECT_EQ(rig.host.GetNextFrameDue(), 6 * 20 * kMillisecond);
    EXPECT_FALSE(rig.host.Tick(late));
    EXPECT_FALSE(rig.host.Tick(6 * 20 * kMillisecond - 1));
    EXPECT_TRUE(rig.host.Tick(6 * 20 * kMillisecond));
}

TEST(MachineHostFrameTest, ThrottledTicksBetweenDueTimesRunNothing)
{
    HostRig rig;
    ASSERT_TRUE(rig.host.Tick(0));
    const uint64_t elapsed = rig.machine->GetElapsedTStates();
    for (int64_t t : {int64_t{1}, 5 * kMillisecond, 20 * kMillisecond - 1})
        EXPECT_FALSE(rig.host.Tick(t));
    EXPECT_EQ(rig.machine->GetElapsedTStates(), elapsed);
}

TEST(MachineHostFrameTest, WithThrottleOffEveryTickRunsAFrameAndTheDueTimeStays)
{
    HostRig rig;
    rig.host.SetThrottle(false);
    ASSERT_TRUE(rig.host.Tick(0));
    const auto due = rig.host.GetNextFrameDue();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(rig.host.Tick(1));
    EXPECT_EQ(rig.host.GetNextFrameDue(), due);
    EXPECT_EQ(rig.machine->GetElapsedTStates() / kFrameLength48K, 6u);
}

// A deck that only has a pulse phase.
class PhaseOnlyDeck : public CassetteDeckBase
{
public:
    void OnEdge() override {}
    void SendStateEvent() override {}
};

TEST(MachineHostFrameTest, APlayingTapeRunsUnthrottledOnlyWhenTheSettingAsks)
{
    struct Case
    {
        const char* name;
        TapePulsePhase phase;
        bool unthrottled_setting;
        bool due_early;
    };
    const Case cases[] = {
        {"playing, setting on", TapePulsePhase::pilot, true, true},
        {"playing, setting off", TapePulsePhase::pilot, false, false},
        {"stopped at a selection", TapePulsePhase::stopped_at_selection, true, false},
        {"stopped at the end", TapePulsePhase::stopped, true, false},
        {"recording", TapePulsePhase::recording, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostRig rig;
        auto deck = std::make_unique<PhaseOnlyDeck>();
        deck->pulsePhase = c.phase;
        rig.host.GetMedia().SetTapeDeck(std::move(deck));
        rig.config.TapeUnthrottledLoad = c.unthrottled_setting;
        rig.host.ApplyConfiguration(rig.config);
        ASSERT_TRUE(rig.host.IsFrameDue(0));
        EXPECT_EQ(rig.host.IsFrameDue(1), c.due_early);
    }
}

TEST(MachineHostFrameTest, WhilePausedOnlyTheFlashPhaseAdvancesOncePerPeriod)
{
    HostRig rig;
    auto* speccy = dynamic_cast<Speccy*>(rig.machine);
    ASSERT_NE(speccy, nullptr);
    rig.host.Pause(true);
    rig.host.SetThrottle(false); // pausing wins over an unthrottled host
    const uint64_t elapsed = rig.machine->GetElapsedTStates();
    const uint32_t flash = speccy->GetFlashCounter();

    EXPECT_TRUE(rig.host.Tick(0));
    EXPECT_FALSE(rig.host.Tick(10 * kMillisecond));
    EXPECT_TRUE(rig.host.Tick(20 * kMillisecond));
    EXPECT_EQ(rig.machine->GetElapsedTStates(), elapsed);
    EXPECT_EQ(speccy->GetFlashCounter(), flash + 2);
}

// The spooler takes its step on every tick, paused or not, and reaches the host's throttle.
TEST(MachineHostFrameTest, TicksStepTheKeyboardSpoolerEvenWhilePaused)
{
    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    KeyboardSpooler* spooler = rig.host.GetKeyboardSpooler();
    ASSERT_NE(spooler, nullptr);
    RecordingListener listener;
    rig.host.AddListener(&listener);
    rig.host.Pause(true);
    // What the ROM's editor looks like when it waits for a key.
    rig.machine->GetZ80().SetIY(0x5C3A);
    rig.machine->WriteByte(0x5C00, 0xFF);
    rig.machine->WriteByte(0x5C04, 0xFF);
    rig.machine->WriteByte(0x5C59, 0x00); // E_LINE -> $A000, an empty line
    rig.machine->WriteByte(0x5C5A, 0xA0);
    rig.machine->WriteByte(0xA000, 0x0D);

    ASSERT_EQ(spooler->SpoolLines({"10 REM one", "20 REM two"}, false), TQError::ok);
    ASSERT_TRUE(spooler->IsLineSpoolingActive());
    const size_t line_before = spooler->GetLineIndex();
    rig.host.Tick(0);
    EXPECT_TRUE(spooler->GetLineIndex() != line_before || !spooler->IsLineSpoolingActive());
    EXPECT_EQ(rig.machine->GetElapsedTStates(), 0u);
}

TEST(MachineHostFrameTest, PausingTwiceNotifiesOnce)
{
    HostRig rig;
    RecordingListener listener;
    rig.host.AddListener(&listener);
    EXPECT_FALSE(rig.host.Pause(true));
    EXPECT_TRUE(rig.host.Pause(true));
    EXPECT_TRUE(rig.host.Pause(false));
    EXPECT_FALSE(rig.host.Pause(false));
    const std::vector<std::pair<HostEvent, uint32_t>> expected = {{HostEvent::pause_state, 1},
                                                                  {HostEvent::pause_state, 0}};
    EXPECT_EQ(listener.events, expected);
}

// A breakpoint in the middle of a frame pauses the host; after resuming, the next RunFrame finishes
// the same frame without taking a new start time, and the breakpoint does not stop it again.
TEST(MachineHostFrameTest, ABreakpointMidFrameResumesTheSameFrame)
{
    HostRig rig(hosttest::SpinROM());
    ASSERT_NE(rig.machine, nullptr);
    RecordingListener listener;
    rig.host.AddListener(&listener);
    Breakpoint breakpoint;
    breakpoint.address = 0x0000;
    const uint32_t id = rig.host.GetBreakpoints()->Add(breakpoint);
    listener.events.clear();

    rig.host.RunFrame(1000);
    EXPECT_TRUE(rig.host.IsPaused());
    const std::vector<std::pair<HostEvent, uint32_t>> expected = {{HostEvent::pause_state, 1},
                                                                  {HostEvent::breakpoint_hit, id}};
    EXPECT_EQ(listener.events, expected);
    EXPECT_NE(rig.machine->GetEventList().GetCursor(), 0u);
    EXPECT_EQ(rig.host.GetFrameStartTime(), 1000);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(0), 0x0000);

    // Paused: ticks run no emulation (the first only advances the FLASH phase).
    const uint64_t elapsed = rig.machine->GetElapsedTStates();
    rig.host.Tick(1001);
    EXPECT_FALSE(rig.host.Tick(1002));
    EXPECT_EQ(rig.machine->GetElapsedTStates(), elapsed);

    rig.host.Pause(false);
    listener.events.clear();
    rig.host.RunFrame(99 * kMillisecond);
    EXPECT_EQ(rig.host.GetFrameStartTime(), 1000);
    EXPECT_EQ(rig.machine->GetEventList().GetCursor(), 0u);
    EXPECT_FALSE(rig.host.IsPaused());
    EXPECT_EQ(listener.Count(HostEvent::breakpoint_hit), 0u);
    // One whole frame ran across the two calls.
    EXPECT_EQ(rig.machine->GetElapsedTStates() / kFrameLength48K, 1u);

    // The next frame takes its own start time.
    rig.host.RunFrame(120 * kMillisecond);
    EXPECT_EQ(rig.host.GetFrameStartTime(), 120 * kMillisecond);
}

// An event put in ahead of the CPU's target stops the CPU without a token; the frame goes on after
// that event ran, in the same RunFrame and without pausing. The event comes from the snippet of a
// counting-only breakpoint on the program's one write to the counter.
TEST(MachineHostFrameTest, AnEarlierEventScheduledMidRunIsTakenWithoutPausing)
{
    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    ASSERT_TRUE(rig.config.GetSnippets().Set(1, "test", "schedule"));

    EventList& events = rig.machine->GetEventList();
    uint32_t ran_at = 0;
    int runs = 0;
    const uint32_t event_id = events.Register("Test event",
                                              [&]
                                              {
                                                  ran_at = rig.machine->GetZ80().tStates;
                                                  ++runs;
                                              });
    uint32_t scheduled_for = 0;
    auto runner = std::make_unique<hosttest::FakeScriptRunner>();
    runner->onRun = [&](const std::string&)
    {
        scheduled_for = rig.machine->GetZ80().tStates + 100;
        events.Schedule(event_id, scheduled_for, false);
    };
    rig.host.GetDebugger().SetScriptRunner(std::move(runner));
    Breakpoint breakpoint;
    breakpoint.type = kBreakpointMemWrite;
    breakpoint.address = hosttest::kCounterAddress;
    breakpoint.snippet = 1;
    breakpoint.breakWhen = BreakWhen::never;
    rig.host.GetBreakpoints()->Add(breakpoint);

    rig.host.RunFrame(0);
    EXPECT_NE(scheduled_for, 0u);
    EXPECT_FALSE(rig.host.IsPaused());
    EXPECT_EQ(runs, 1);
    EXPECT_GE(ran_at, scheduled_for);
    EXPECT_LT(ran_at, scheduled_for + 24); // stopped at the next instruction boundary
    EXPECT_EQ(events.GetCursor(), 0u);
    EXPECT_EQ(rig.machine->GetElapsedTStates() / kFrameLength48K, 1u);
}

// Without a runner of its own the host runs breakpoint snippets in its script interface, with the
// debugger's names expanded first; a failing snippet is logged with its expansion and switched off.
TEST(MachineHostFrameTest, BreakpointSnippetsRunAsLuaChunks)
{
    const struct
    {
        const char* name;
        const char* code;
        std::vector<std::pair<LogSeverity, std::string>> lines;
        bool enabled_after;
    } cases[] = {
        {"runs",
         "tolq.log('write to ' .. @addr)",
         {{LogSeverity::info, "[LUAI] write to 36864"}},
         true},
        {"fails",
         "error(@addr)",
         {// A number as the error value takes no position.
          {LogSeverity::error, "[LUA5] error executing buffer : 36864"},
          {LogSeverity::info, "[MACH] Error executing breakpoint #1 snippet #1: error(@addr)"},
          {LogSeverity::info, "[MACH]   Expanded command: error(36864)"}},
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostRig rig;
        ASSERT_NE(rig.machine, nullptr);
        ASSERT_TRUE(rig.config.GetSnippets().Set(1, "test", c.code));
        rig.host.ApplyConfiguration(rig.config);
        testsupport::LogCapture log;
        Breakpoint breakpoint;
        breakpoint.type = kBreakpointMemWrite;
        breakpoint.address = hosttest::kCounterAddress;
        breakpoint.snippet = 1;
        breakpoint.breakWhen = BreakWhen::never;
        const uint32_t id = rig.host.GetBreakpoints()->Add(breakpoint);

        rig.host.RunFrame(0);
        for (const auto& [severity, line] : c.lines)
            EXPECT_TRUE(log.Contains(severity, line)) << line;
        const Breakpoint* after = rig.host.GetBreakpoints()->Find(id);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->snippetEnabled, c.enabled_after);
        EXPECT_FALSE(rig.host.IsPaused());
    }
}

// Every byte of memory is a DD prefix: 65,536 of them in a row pause the host with the designed
// message; the frame itself is finished.
TEST(MachineHostFrameTest, ARunOfDDPrefixesPausesWithAMessage)
{
    HostRig rig(hosttest::MakeROM({}, {}, 0xDD));
    ASSERT_NE(rig.machine, nullptr);
    for (uint32_t address = 0x4000; address <= 0xFFFF; ++address)
        rig.machine->WriteByte(static_cast<uint16_t>(address), 0xDD);
    RecordingListener listener;
    rig.host.AddListener(&listener);

    rig.host.RunFrame(0);
    EXPECT_TRUE(rig.host.IsPaused());
    EXPECT_EQ(listener.Count(HostEvent::pause_state), 1u);
    UserMessage message;
    ASSERT_TRUE(rig.host.PopMessageForUser(message));
    EXPECT_EQ(message.text,
              "Emulation has been paused due to running 64K's worth of DD/FD prefixes!");
    EXPECT_EQ(message.style, MessageStyle::info);
    EXPECT_FALSE(rig.host.PopMessageForUser(message));
    EXPECT_EQ(rig.machine->GetEventList().GetCursor(), 0u);
    // It stays paused: nothing resumes it by itself.
    const uint64_t elapsed = rig.machine->GetElapsedTStates();
    for (int64_t t = 0; t < 5; ++t)
        rig.host.Tick(t * 20 * kMillisecond);
    EXPECT_TRUE(rig.host.IsPaused());
    EXPECT_EQ(rig.machine->GetElapsedTStates(), elapsed);
}

// An armed R countdown that reaches zero ends the frame at once: every event up to the frame
// length runs and the next frame starts from where the CPU stopped.
TEST(MachineHostFrameTest, TheRCountdownEndsTheFrameEarly)
{
    HostRig rig(hosttest::SpinROM());
    ASSERT_NE(rig.machine, nullptr);
    tolz80::Z80& cpu = rig.machine->GetZ80();
    cpu.SetRCountdown(40);
    cpu.SetRCountdownArmed(true);

    rig.host.RunFrame(0);
    EXPECT_FALSE(cpu.RCountdownArmed());
    EXPECT_FALSE(rig.host.IsPaused());
    EXPECT_EQ(rig.machine->GetEventList().GetCursor(), 0u);
    // 40 fetches of a 12 T-state loop, far short of a frame.
    EXPECT_LT(rig.machine->GetElapsedTStates(), 1000u);
    EXPECT_LT(cpu.tStates, 1000u);
}

TEST(MachineHostFrameTest, RegistersByIndex)
{
    struct Case
    {
        uint32_t index;
        uint32_t written;
        int32_t read;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0x12345, 0x2345},  {1, 0xFFFE, 0xFFFE}, {2, 0x1234, 0x1234},  {3, 0xBC01, 0xBC01},
        {4, 0xDE02, 0xDE02},   {5, 0x4803, 0x4803}, {6, 0xAF04, 0xAF04},  {7, 0xBC05, 0xBC05},
        {8, 0xDE06, 0xDE06},   {9, 0x4807, 0x4807}, {10, 0x1008, 0x1008}, {11, 0x2009, 0x2009},
        {12, 0x13F, 0x3F},     {13, 0x85, 0x85},    {13, 0x7F, 0x7F},     {15, 0x5A5A, 0x5A5A},
        {18, 1, 1},            {19, 1, 1},          {20, 7, 1},           {21, 0x10000, 0},
        {21, 0x0100, 1},
    };
    // clang-format on
    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.written);
        rig.host.GetDebugger().SetZ80Register(c.index, c.written);
        EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(c.index), c.read);
    }
    EXPECT_EQ(rig.machine->GetZ80().RBit7, 0x00); // the last write of R cleared bit 7 again
}

TEST(MachineHostFrameTest, RegisterWritesOutsideTheirRangeAreIgnored)
{
    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    rig.host.GetDebugger().SetZ80Register(14, 1);
    rig.host.GetDebugger().SetZ80Register(14, 3);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(14), 1);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(16), 0x38); // mode 1
    rig.host.GetDebugger().SetZ80Register(12, 0x3B);
    rig.host.GetDebugger().SetZ80Register(14, 2);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(16),
              0x3B00 | rig.machine->GetZ80().interruptBusByte);
    rig.host.GetDebugger().SetZ80Register(16, 0);
    rig.host.GetDebugger().SetZ80Register(17, 0);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(14), 2);

    rig.host.GetDebugger().SetZ80Register(18, 0);
    rig.host.GetDebugger().SetZ80Register(18, 2);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(18), 0);
    rig.host.GetDebugger().SetZ80Register(22, 5);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(22), 0);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(1000), 0);
}

TEST(MachineHostFrameTest, AffectedFlagsAreFOnlyAfterAnInstructionThatSetFlags)
{
    HostRig rig;
    tolz80::Z80& cpu = rig.machine->GetZ80();
    cpu.SetF(0xA5);
    cpu.lastInstructionSetFlags = true;
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(17), 0xA5);
    cpu.lastInstructionSetFlags = false;
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(17), 0);
}

TEST(MachineHostFrameTest, RegistersWithoutAMachineReadZero)
{
    hosttest::HostTestConfig config;
    MachineHost host{config, config.Stores()};
    host.GetDebugger().SetZ80Register(0, 0x1234);
    for (uint32_t index = 0; index < HostDebugger::kRegisterCount; ++index)
        EXPECT_EQ(host.GetDebugger().GetZ80Register(index), 0) << index;
}

TEST(MachineHostFrameTest, HexDisplayIsStoredAndChangesAreReported)
{
    HostRig rig;
    RecordingListener listener;
    rig.host.AddListener(&listener);
    rig.host.GetDebugger().SetDisplayHex(false);
    EXPECT_TRUE(listener.events.empty());
    rig.host.GetDebugger().SetDisplayHex(true);
    EXPECT_TRUE(rig.host.GetDebugger().GetDisplayHex());
    const std::vector<std::pair<HostEvent, uint32_t>> expected = {{HostEvent::hex_display, 0}};
    EXPECT_EQ(listener.events, expected);
    // The choice is the run's: a machine made later follows it, not the configuration.
    rig.host.RemoveListener(&listener);
    ASSERT_NE(rig.host.CreateMachine(MachineModel::spectrum48), nullptr);
    EXPECT_TRUE(rig.host.GetMachineSettings().debugger.resolveInHex);
    EXPECT_TRUE(rig.host.GetMachine()->GetSettings().debugger.resolveInHex);
}

} // namespace
