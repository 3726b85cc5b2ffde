// A ZX80 program recorded as pulses (a direct-recording TZX made from a WAV) loads on the ZX80 with
// the real ROM: the tape starts when the ROM's LOAD waits for it, or at the time the auto-load
// sets when automatic start is off, and the ROM reads the program from the tape input.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "HostTestKit.h"
#include "config/Config.h"
#include "foundation/DataSource.h"
#include "foundation/MemView.h"
#include "models/ZX81.h"
#include "support/TestData.h"
#include "tape/CassetteDeck.h"

using namespace hosttest;

namespace
{

// Two minutes of emulated time at 50 frames a second.
constexpr int kZX80LoadFrames = 2 * 60 * 50;
// Where the ROM's LOAD runs, and the end of the program it loads.
constexpr uint16_t kZX80LoadStart = 0x0206;
constexpr uint16_t kZX80LoadEnd = 0x024F;
constexpr uint16_t kZX80ELine = 0x400A;

class ZX80RecordingLoadTest : public testing::TestWithParam<bool>
{
protected:
    HostTestConfig config;
    LogCapture log;
    MachineHost host{config, config.Stores()};
};

TEST_P(ZX80RecordingLoadTest, TheROMLoadsTheProgramFromThePulses)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/zx80.rom");
    TOLCLI_REQUIRE_TESTDATA(file, "formats/derived-fuse-utils/zx80-life-wav-to-tzx.tzx");
    config.TapeAutoStopStart = GetParam();
    host.ApplyConfiguration(config);
    const auto cache = speccytest::MakeROMCache(rom.parent_path());
    host.SetROMCache(cache.get());
    ASSERT_NE(host.CreateMachine(MachineModel::zx80), nullptr);
    ASSERT_EQ(host.GetMedia().LoadFile(file.string(), true), TQError::ok);

    // The ROM enters LOAD, reads the whole program and goes back to its editor.
    bool loading = false;
    int frame = 0;
    for (; frame < kZX80LoadFrames; ++frame)
    {
        host.RunFrame(0);
        const uint16_t pc = host.GetMachine()->GetZ80().PC;
        const bool in_load = pc >= kZX80LoadStart && pc <= kZX80LoadEnd;
        if (loading && !in_load)
            break;
        loading = loading || in_load;
    }
    ASSERT_LT(frame, kZX80LoadFrames) << "the program did not load";

    auto* zx80 = dynamic_cast<ZX81*>(host.GetMachine());
    ASSERT_NE(zx80, nullptr);
    EXPECT_EQ(zx80->PeekWord(kZX80ELine), 0x46F9);
    BASICListing listing;
    ASSERT_EQ(zx80->DumpBASICArea(listing), TQError::ok);
    ASSERT_FALSE(listing.empty());
    std::string text;
    for (const auto& line : listing)
        text += line.second + "\n";
    SCOPED_TRACE(text);
    // The BASIC lines after the three REM lines of machine code.
    EXPECT_NE(text.find("  10 PRINT \"LIST\"\n  20 GO SUB 600\n"), std::string::npos);
    EXPECT_NE(text.find(" 420 SAVE \n"), std::string::npos);
}

// A recording that holds no program (a hum that never lets the ROM hear the silence before a
// program) leaves the ROM waiting in LOAD once it has played: the tape stays stopped at its end
// and is not played again.
TEST(ZX80RecordingEndTest, AFinishedRecordingIsNotPlayedAgainWhileTheROMWaits)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/zx80.rom");
    HostTestConfig config;
    LogCapture log;
    MachineHost host{config, config.Stores()};
    const auto cache = speccytest::MakeROMCache(rom.parent_path());
    host.SetROMCache(cache.get());
    ASSERT_NE(host.CreateMachine(MachineModel::zx80), nullptr);
    // A direct recording of half a second of a square wave of 90 us half-waves, 79 T-states a
    // sample.
    std::vector<uint8_t> image = {'Z', 'X', 'T',  'a', 'p', 'e', '!', 0x1A,
                                  1,   20,  0x15, 79,  0,   0,   0,   8};
    const uint32_t bytes = 44100 / 2 / 8;
    image.insert(image.end(), {static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8), 0});
    image.insert(image.end(), bytes, 0xF0);
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(image), "silence.tzx");
    ASSERT_EQ(host.GetMedia().LoadDataSource(source, false), TQError::ok);
    const CassetteDeck* deck = host.GetMedia().GetCassetteDeck();

    bool played = false;
    int stopped_frames = 0;
    for (int frame = 0; frame < 500; ++frame)
    {
        host.RunFrame(0);
        played = played || deck->GetState() == TapeState::playing;
        if (played && !deck->IsPlaying())
            ++stopped_frames;
        else if (stopped_frames != 0)
            FAIL() << "the tape played again at frame " << frame;
    }
    EXPECT_TRUE(played);
    EXPECT_GT(stopped_frames, 300);
    const uint16_t pc = host.GetMachine()->GetZ80().PC;
    EXPECT_TRUE(pc >= kZX80LoadStart && pc <= kZX80LoadEnd) << std::hex << pc;
}

INSTANTIATE_TEST_SUITE_P(AutomaticStartOnAndOff, ZX80RecordingLoadTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param)
                         { return param.param ? "AutomaticStart" : "StartAfterFourSeconds"; });

} // namespace
