// The public 48K timing suite (testdata spectrum-timing/op-timing) run by the real 48K ROM inside a
// whole host, early and late, unwatched and watched: its BASIC classifies the machine by its test
// 0, which runs only uncontended code and so sees nothing but when the interrupt comes and how long
// it lasts, then runs 72 timing tests against the table of the timing it found. The INPUT is
// answered with an empty line (all tests) and a key is pressed wherever a failure waits for one;
// the results are read from memory and from the screen.

#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "HostTestKit.h"
#include "config/Config.h"
#include "machine/BreakpointList.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"

namespace
{

// The BASIC lines the run is told apart by (PPC, the line being run).
constexpr uint16_t kSuitePPC = 0x5C45;
constexpr uint16_t kLineInput = 900;     // INPUT "choose test 1-35 or leave blank for all"
constexpr uint16_t kLineRunTest = 5070;  // RANDOMIZE USR 49152: the test given at 40000/40002
constexpr uint16_t kLineFailWait = 5280; // PAUSE 0 after a failure
constexpr uint16_t kLineEndWait = 5020;  // PAUSE 0 after the closing line
constexpr uint16_t kTestNumber = 40000;
constexpr uint16_t kContended = 40002;
constexpr uint16_t kTimingType = 40004; // 0 early, 1 late, as test 0 found
// Test 0 and 72 tests; the whole run takes well under 20,000 frames.
constexpr size_t kSuiteTestsRun = 73;
constexpr int kSuiteMaxFrames = 40'000;

using TestId = std::pair<int, int>; // test number, contended

struct SuiteRun
{
    std::string detected; // the screen line naming the timing found
    int timingType = -1;
    std::set<TestId> ran;
    std::vector<TestId> failed;
    std::vector<std::string> endScreen;
};

std::string LineWith(const std::vector<std::string>& screen, const std::string& text)
{
    for (const std::string& row : screen)
    {
        if (row.find(text) != std::string::npos)
            return row;
    }
    return {};
}

SuiteRun RunSuite(const std::filesystem::path& rom, const std::filesystem::path& suite, bool late,
                  bool watched)
{
    SuiteRun run;
    hosttest::HostTestConfig config;
    // The snapshot makes the machine, which reads the setting then.
    config.LateTimings = late;
    hosttest::LogCapture log;
    std::unique_ptr<ROMCache> cache = speccytest::MakeROMCache(rom.parent_path());
    MachineHost host{config, config.Stores()};
    host.SetROMCache(cache.get());
    EXPECT_EQ(host.GetMedia().LoadFile(suite.string(), false), TQError::ok);
    Machine* machine = host.GetMachine();
    EXPECT_NE(machine, nullptr);
    if (machine == nullptr)
        return run;
    if (watched)
    {
        Breakpoint never;
        never.type = kBreakpointNMITaken;
        never.breakWhen = BreakWhen::never;
        host.GetBreakpoints()->Add(never);
        EXPECT_TRUE(machine->HasEnabledBreakpoints());
    }
    KeyboardSpooler& keys = *host.GetKeyboardSpooler();
    bool answered = false;
    std::set<TestId> keyPressedFor;
    for (int frame = 0; frame < kSuiteMaxFrames; ++frame)
    {
        host.RunFrame(0);
        const uint16_t line = machine->PeekWord(kSuitePPC);
        const TestId test{machine->ReadByte(kTestNumber), machine->ReadByte(kContended)};
        if (line == kLineInput && !answered)
        {
            const std::vector<std::string> screen = speccytest::ScreenText(*machine);
            run.detected = LineWith(screen, "timings detected.");
            run.timingType = machine->ReadByte(kTimingType);
            EXPECT_EQ(keys.QueueKeys("", true), TQError::ok);
            answered = true;
        }
        else if (line == kLineRunTest)
            run.ran.insert(test);
        else if (line == kLineFailWait && !keys.IsTyping() && keyPressedFor.insert(test).second)
        {
            run.failed.push_back(test);
            EXPECT_EQ(keys.QueueKeys(" ", false), TQError::ok);
        }
        else if (line == kLineEndWait)
        {
            run.endScreen = speccytest::ScreenText(*machine);
            return run;
        }
    }
    ADD_FAILURE() << "the suite did not finish in " << kSuiteMaxFrames << " frames";
    return run;
}

struct SuiteCase
{
    const char* name;
    bool late;
    bool watched;
    const char* detected;
    int timingType;
};

void PrintTo(const SuiteCase& c, std::ostream* out)
{
    *out << c.name;
}

class TimingSuiteTest : public testing::TestWithParam<SuiteCase>
{
};

TEST_P(TimingSuiteTest, ClassifiesTheTimingAndMeetsItsTable)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(suite, "spectrum-timing/op-timing/timing_tests_48k_v1.0.z80");
    const SuiteCase& c = GetParam();
    const SuiteRun run = RunSuite(rom, suite, c.late, c.watched);
    EXPECT_NE(run.detected.find(c.detected), std::string::npos) << run.detected;
    EXPECT_EQ(run.timingType, c.timingType);
    EXPECT_EQ(run.ran.size(), kSuiteTestsRun);
    EXPECT_EQ(run.failed, std::vector<TestId>{});
    EXPECT_FALSE(LineWith(run.endScreen, "All Tests Complete 100% Pass").empty())
        << testing::PrintToString(run.endScreen);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Timings, TimingSuiteTest,
    testing::Values(
        SuiteCase{"early", false, false, "TYPE1 (Early) timings detected.", 0},
        SuiteCase{"late", true, false, "TYPE2 (Late) timings detected.", 1},
        SuiteCase{"late_watched", true, true, "TYPE2 (Late) timings detected.", 1}),
    [](const testing::TestParamInfo<SuiteCase>& param) { return std::string(param.param.name); });
// clang-format on

} // namespace
