// The pulses our deck plays for real .tap files against the pulses the other program's
// tape2pulses lists for them ("length : level" a line). Two differences are normalised: the other
// program counts one pilot pulse fewer (8063 and 3223), and it plays a pause as one pulse where
// ours is its first millisecond, an edge, and the rest held low.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TapeTestKit.h"
#include "support/PeerTool.h"

using namespace tapetest;

namespace
{

constexpr uint64_t kPilotPulse = 2168;
constexpr uint64_t kMillisecond = 3500;

// Our pulses in the other program's terms: each pilot tone one pulse shorter at its start, each
// pause one pulse at the low level.
std::vector<Pulse> Normalised(const std::vector<Pulse>& ours)
{
    std::vector<Pulse> out;
    for (size_t i = 0; i < ours.size(); ++i)
    {
        const Pulse& pulse = ours[i];
        const bool pilot_starts =
            pulse.length == kPilotPulse && (i == 0 || ours[i - 1].length != kPilotPulse);
        if (pilot_starts)
            continue;
        if (pulse.length == kMillisecond && i + 1 < ours.size() && !ours[i + 1].level &&
            ours[i + 1].length > kMillisecond)
        {
            out.push_back({pulse.length + ours[i + 1].length, false});
            ++i;
            continue;
        }
        out.push_back(pulse);
    }
    return out;
}

class TapePeerTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(TapePeerTest, PulsesMatchTheOtherProgramsAfterNormalising)
{
    if (!testsupport::HasTool("tape2pulses"))
        GTEST_SKIP() << "tape2pulses not installed (Debian package fuse-emulator-utils)";
    TOLCLI_REQUIRE_TESTDATA(path, GetParam());
    const auto listing =
        testsupport::RunCommand("tape2pulses " + testsupport::ShellQuoted(path) + " -");
    ASSERT_TRUE(listing);

    LogCapture log;
    FakeTapeHost host;
    auto source = std::make_shared<DataSource>();
    source->SetPath(path.string());
    ASSERT_EQ(host.deck->LoadTape(source, false), TQError::ok);
    host.deck->Play();
    const std::vector<Pulse> ours = PlayEdges(*host.machine, *host.deck, 10000000);
    EXPECT_EQ(host.deck->GetState(), TapeState::stopped);

    const std::vector<Pulse> expected = PeerPulses(*listing);
    const std::vector<Pulse> normalised = Normalised(ours);
    ASSERT_EQ(normalised.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(normalised[i], expected[i]) << "pulse " << i;
}

INSTANTIATE_TEST_SUITE_P(Files, TapePeerTest,
                         ::testing::Values("formats/libspectrum-test/standard-tap.tap",
                                           "formats/spodula-same-4-files/testtape-tap.tap",
                                           "formats/wav/maxduino-SNAKE1K.tap",
                                           "formats/rom-cartridge/zx-diagnostics-testram.tap"),
                         FileCaseName);

} // namespace
