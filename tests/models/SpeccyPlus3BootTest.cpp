#include "models/SpeccyPlus3.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "support/TestData.h"

namespace
{

constexpr int kPlus3BootFrames = 250;
// The 48K BASIC ROM (image 3) keeps the font the menu is drawn with at $3D00.
constexpr uint32_t kPlus3FontOffset = 0x3D00;

struct Plus3BootCase
{
    const char* name;
    MachineModel model;
    const char* romPrefix;
};

void PrintTo(const Plus3BootCase& c, std::ostream* out)
{
    *out << c.name;
}

class SpeccyPlus3BootTest : public ::testing::TestWithParam<Plus3BootCase>
{
};

// The ROMs are read as configured files, so either version serves under its own name.
std::unique_ptr<ROMCache> Plus3ROMs(const std::filesystem::path& rom0)
{
    ROMCache::Sources sources;
    sources.romsFolder = [] { return std::filesystem::path("/nonexistent"); };
    sources.configuredFile = [rom0](RomId id) -> std::optional<std::filesystem::path>
    {
        const int index = static_cast<int>(id) - static_cast<int>(RomId::plus3_rom0);
        std::string name = rom0.filename().string();
        name[name.size() - 5] = static_cast<char>('0' + index);
        return rom0.parent_path() / name;
    };
    sources.log = [](LogSeverity, const std::string&) {};
    return std::make_unique<ROMCache>(std::move(sources));
}

// From power-on to the menu, watched or not, then whatever the caller looks at.
void RunToTheMenu(const Plus3BootCase& c, const std::filesystem::path& rom0, bool watched,
                  const std::function<void(SpeccyPlus3&)>& inspect)
{
    std::unique_ptr<ROMCache> cache = Plus3ROMs(rom0);
    speccytest::FakeHost host;
    SpeccyPlus3 machine(c.model, &host, speccytest::TimingSettings(false));
    machine.SetROMCache(cache.get());
    ASSERT_EQ(machine.Initialise(), TQError::ok);
    speccytest::NeverFiringBreakpoint breakpoint(machine, watched);
    for (int frame = 0; frame < kPlus3BootFrames; ++frame)
        ASSERT_EQ(FrameRunner::RunFrame(machine, false).outcome,
                  FrameRunResult::Outcome::frame_ended);
    inspect(machine);
}

// Both models and both ROM versions from power-on to the start-up menu, whose entries are the
// tape loader, +3 BASIC, the calculator and 48 BASIC.
TEST_P(SpeccyPlus3BootTest, BootsToTheMenu)
{
    const Plus3BootCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom0, std::string(c.romPrefix) + "0.rom");
    RunToTheMenu(
        c, rom0, false,
        [](SpeccyPlus3& machine)
        {
            const std::vector<uint8_t>& font = machine.GetROMImageList().at(3).data;
            ASSERT_EQ(font.size(), 0x4000u);
            std::string screen;
            for (uint32_t y = 0; y < 24; ++y)
            {
                screen +=
                    speccytest::ReadScreenRow(
                        machine.GetScreenMemory(),
                        [&font](uint32_t offset) { return font[kPlus3FontOffset + offset]; }, y) +
                    "\n";
            }
            for (const char* entry : {"Loader", "+3 BASIC", "Calculator", "48 BASIC"})
                EXPECT_NE(screen.find(entry), std::string::npos) << entry << " in\n" << screen;
            EXPECT_FALSE(machine.IsPagingLocked());
        });
}

// The gate array holds only memory cycles. Unwatched, the CPU's own engine makes every cycle;
// watched (an enabled breakpoint that never fires), the core's engine makes them through the
// hooks, which tell a memory cycle from an internal one by the core's flag. Both must reach the
// menu in the same state, T-state for T-state.
speccytest::Speccy128RunEnd RunPlus3Menu(const Plus3BootCase& c, const std::filesystem::path& rom0,
                                         bool watched)
{
    speccytest::Speccy128RunEnd end;
    RunToTheMenu(c, rom0, watched,
                 [&end](SpeccyPlus3& machine) { end = speccytest::EndOfRun(machine); });
    return end;
}

TEST_P(SpeccyPlus3BootTest, TheMenuRunsAlikeWatchedAndUnwatched)
{
    const Plus3BootCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom0, std::string(c.romPrefix) + "0.rom");
    const speccytest::Speccy128RunEnd unwatched = RunPlus3Menu(c, rom0, false);
    const speccytest::Speccy128RunEnd watched = RunPlus3Menu(c, rom0, true);
    EXPECT_GT(unwatched.instructions, 0u);
    EXPECT_TRUE(unwatched == watched)
        << "PC " << unwatched.pc << " / " << watched.pc << ", T " << unwatched.tStates << " / "
        << watched.tStates << ", R " << int(unwatched.r) << " / " << int(watched.r);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SpeccyPlus3BootTest,
    ::testing::Values(Plus3BootCase{"Plus2A", MachineModel::plus2a, "roms/plus3-40-"},
                      Plus3BootCase{"Plus3", MachineModel::plus3, "roms/plus3-40-"},
                      Plus3BootCase{"Plus3v41", MachineModel::plus3, "roms/extra/plus3-41-"}),
    [](const ::testing::TestParamInfo<Plus3BootCase>& param)
    { return std::string(param.param.name); });

} // namespace
