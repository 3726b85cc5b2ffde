// Real tapes loaded by the real 48K ROM from the pulses the deck plays: a snapshot of a 48K
// waiting in the ROM's loader (LOAD "" typed), the tape played from its first block, frames run
// until the deck stops. The program the tape carries must then be in memory, and the tape must
// have taken about its own length. Sampled recordings (CSW, WAV) of a TAP file are checked against
// the program in that TAP.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TapeTestKit.h"
#include "config/Config.h"
#include "host/MachineHost.h"
#include "machine/FrameRunner.h"

using namespace tapetest;

namespace
{

constexpr uint16_t kPROG = 0x5C53;
constexpr uint32_t kFramesPerSecond = 50;

struct TapeCase
{
    const char* name;
    const char* file;
    // The program's length without its variables (a RUN clears them once it has loaded).
    uint16_t programLength;
    double seconds; // the tape's length
    // The TAP file whose data block the program must equal, when the tape holds only pulses.
    const char* reference = nullptr;
};

// Names the tape in a failure message.
void PrintTo(const TapeCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.file << ")";
}

class TapeLoadingTest : public ::testing::TestWithParam<TapeCase>
{
};

TEST_P(TapeLoadingTest, TheROMLoadsTheProgramFromThePulses)
{
    const TapeCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(snapshot, "formats/derived-fuse-utils/fuse-tape_48.z80");
    TOLCLI_REQUIRE_TESTDATA(tape, c.file);

    LogCapture log;
    Config config;
    const std::unique_ptr<ROMCache> cache = MakeROMCache(rom.parent_path());

    // The ROM is to read the pulses of a tape that plays like a recorder's: no flash load (the
    // deck takes the host's switch with the tape), no automatic pause when the loader is done.
    config.TapeAutoStopStart = false;
    MachineHost host{config, config.Stores()};
    host.SetROMCache(cache.get());
    host.SetTapeFlashLoad(false);
    ASSERT_EQ(host.GetMedia().LoadFile(snapshot.string(), false), TQError::ok);
    CassetteDeck* deck = host.GetMedia().GetCassetteDeck();
    ASSERT_NE(deck, nullptr);
    auto source = std::make_shared<DataSource>();
    source->SetPath(tape.string());
    ASSERT_EQ(deck->LoadTape(source, false), TQError::ok);
    deck->Play();

    Machine& machine = *host.GetMachine();
    const uint32_t limit = static_cast<uint32_t>((c.seconds + 5) * kFramesPerSecond);
    uint32_t frames = 0;
    while (deck->IsPlaying() && frames < limit)
    {
        FrameRunner::RunFrame(machine, false);
        ++frames;
    }
    EXPECT_FALSE(deck->IsPlaying());
    EXPECT_NEAR(frames / double(kFramesPerSecond), c.seconds, 1.0);

    // The data block after the first header: flag, body, checksum.
    CassetteDeck* blocks = deck;
    MachineHost reference_host{config, config.Stores()};
    if (c.reference != nullptr)
    {
        TOLCLI_REQUIRE_TESTDATA(reference, c.reference);
        reference_host.SetROMCache(cache.get());
        ASSERT_NE(reference_host.CreateMachineWithDefaults(MachineModel::spectrum48), nullptr);
        blocks = reference_host.GetMedia().GetCassetteDeck();
        auto reference_source = std::make_shared<DataSource>();
        reference_source->SetPath(reference.string());
        ASSERT_EQ(blocks->LoadTape(reference_source, false), TQError::ok);
    }
    const std::vector<uint8_t>* data = blocks->GetBlocks()[1].GetData();
    ASSERT_NE(data, nullptr);
    const uint16_t prog = machine.PeekWord(kPROG);
    std::vector<uint8_t> memory;
    for (uint16_t i = 0; i < c.programLength; ++i)
        memory.push_back(machine.ReadByte(static_cast<uint16_t>(prog + i)));
    const std::vector<uint8_t> expected(data->begin() + 1, data->begin() + 1 + c.programLength);
    EXPECT_EQ(memory, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, TapeLoadingTest,
    ::testing::Values(
        TapeCase{"SNAKE1K", "formats/wav/maxduino-SNAKE1K.tap", 998, 14.70},
        TapeCase{"testtape", "formats/spodula-same-4-files/testtape-tap.tap", 281, 46.72},
        TapeCase{"SNAKE1K_wav", "formats/wav/maxduino-SNAKE1K.tap.wav", 998, 14.70,
                 "formats/wav/maxduino-SNAKE1K.tap"},
        TapeCase{"testtape_csw", "formats/derived-fuse-utils/testtape-from-tap.csw", 281, 46.72,
                 "formats/spodula-same-4-files/testtape-tap.tap"},
        TapeCase{"testtape_wav", "formats/derived-fuse-utils/testtape-from-tap-44100.wav", 281,
                 46.72, "formats/spodula-same-4-files/testtape-tap.tap"}),
    [](const ::testing::TestParamInfo<TapeCase>& param_info)
    { return std::string(param_info.param.name); });

} // namespace
