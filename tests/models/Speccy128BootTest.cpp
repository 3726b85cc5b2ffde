#include "models/Speccy128.h"

#include <string>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "support/TestData.h"

namespace
{

constexpr int k128BootFrames = 250;
// The 48K BASIC ROM (image 1) keeps the font the menu is drawn with at $3D00.
constexpr uint32_t kFontOffset = 0x3D00;

struct BootCase
{
    const char* name;
    MachineModel model;
    const char* rom0;
    const char* rom1;
    const char* copyright;
};

void PrintTo(const BootCase& c, std::ostream* out)
{
    *out << c.name;
}

class Speccy128BootTest : public ::testing::TestWithParam<BootCase>
{
};

// Both models from power-on through their own ROMs to the start-up menu, whose first entry is
// the tape loader and whose last lines name the maker (character 127 is the copyright sign of
// the Spectrum's font; the menu's frame is no glyph).
TEST_P(Speccy128BootTest, BootsToTheMenuWithItsCopyrightLine)
{
    const BootCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom0, std::string("roms/") + c.rom0);
    TOLCLI_REQUIRE_TESTDATA(rom1, std::string("roms/") + c.rom1);
    std::unique_ptr<ROMCache> cache = speccytest::MakeROMCache(rom0.parent_path());
    speccytest::FakeHost host;
    Speccy128 machine(c.model, &host, speccytest::TimingSettings(false));
    machine.SetROMCache(cache.get());
    ASSERT_EQ(machine.Initialise(), TQError::ok);
    for (int frame = 0; frame < k128BootFrames; ++frame)
        ASSERT_EQ(FrameRunner::RunFrame(machine, false).outcome,
                  FrameRunResult::Outcome::frame_ended);

    const std::vector<uint8_t>& font = machine.GetROMImageList().at(1).data;
    ASSERT_EQ(font.size(), 0x4000u);
    const auto row = [&machine, &font](uint32_t y)
    {
        return speccytest::ReadScreenRow(
            machine.GetScreenMemory(),
            [&font](uint32_t offset) { return font[kFontOffset + offset]; }, y);
    };
    EXPECT_EQ(row(8), "       ?Tape Loader ?           ");
    EXPECT_EQ(row(22) + "/" + row(23), c.copyright);
    // The menu runs in the editor's ROM with paging still open.
    EXPECT_FALSE(machine.IsPagingLocked());
    EXPECT_EQ(machine.GetEffectiveModel(), c.model);
}

// The menu waits for a key in a BIT 5,(HL) / JR Z loop, which an unwatched run takes without
// decoding it; watched (an enabled breakpoint that never fires), every instruction goes through
// the run loop. Both must reach the same state, T-state for T-state, after the same frames.
speccytest::Speccy128RunEnd RunMenu(const BootCase& c, const std::filesystem::path& roms,
                                    bool watched)
{
    std::unique_ptr<ROMCache> cache = speccytest::MakeROMCache(roms);
    speccytest::FakeHost host;
    Speccy128 machine(c.model, &host, speccytest::TimingSettings(false));
    machine.SetROMCache(cache.get());
    EXPECT_EQ(machine.Initialise(), TQError::ok);
    speccytest::NeverFiringBreakpoint breakpoint(machine, watched);
    for (int frame = 0; frame < k128BootFrames; ++frame)
        EXPECT_EQ(FrameRunner::RunFrame(machine, false).outcome,
                  FrameRunResult::Outcome::frame_ended);
    return speccytest::EndOfRun(machine);
}

TEST_P(Speccy128BootTest, TheMenuRunsAlikeWatchedAndUnwatched)
{
    const BootCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom0, std::string("roms/") + c.rom0);
    TOLCLI_REQUIRE_TESTDATA(rom1, std::string("roms/") + c.rom1);
    const speccytest::Speccy128RunEnd unwatched = RunMenu(c, rom0.parent_path(), false);
    const speccytest::Speccy128RunEnd watched = RunMenu(c, rom0.parent_path(), true);
    EXPECT_GT(unwatched.instructions, 0u);
    EXPECT_TRUE(unwatched == watched)
        << "PC " << unwatched.pc << " / " << watched.pc << ", T " << unwatched.tStates << " / "
        << watched.tStates << ", R " << int(unwatched.r) << " / " << int(watched.r);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Speccy128BootTest,
    ::testing::Values(BootCase{"Spectrum128", MachineModel::spectrum128, "128-0.rom", "128-1.rom",
                               "                                /"
                               "\x7F 1986 Sinclair Research Ltd    "},
                      BootCase{"Plus2", MachineModel::plus2, "plus2-0.rom", "plus2-1.rom",
                               "\x7F"
                               "1986, \x7F"
                               "1982 Amstrad Consumer   /"
                               "              Electronics plc   "}),
    [](const ::testing::TestParamInfo<BootCase>& param) { return std::string(param.param.name); });

} // namespace
