#include "models/Speccy48.h"

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "support/TestData.h"

namespace
{

constexpr uint16_t kSysVarChars = 0x5C36;
constexpr int k48BootFrames = 200;

// Runs a 48K from power-on for k48BootFrames frames, watched or not, with the ROM the cache gives
// for the 48K ROM id, then whatever the caller looks at.
void Boot(ROMCache& cache, bool watched, const std::function<void(Speccy48&)>& inspect)
{
    speccytest::FakeHost host;
    Speccy48 machine(MachineModel::spectrum48, &host, speccytest::TimingSettings(true));
    machine.SetROMCache(&cache);
    machine.SetRAMFillSeed(0x1234);
    EXPECT_EQ(machine.Initialise(), TQError::ok);
    speccytest::NeverFiringBreakpoint breakpoint(machine, watched);
    for (int frame = 0; frame < k48BootFrames; ++frame)
        EXPECT_EQ(FrameRunner::RunFrame(machine, false).outcome,
                  FrameRunResult::Outcome::frame_ended);
    inspect(machine);
}

std::string BootAndReadBottomRow(std::unique_ptr<ROMCache> cache)
{
    std::string row;
    Boot(*cache, false,
         [&row](Speccy48& machine)
         {
             const uint16_t font = static_cast<uint16_t>(machine.PeekWord(kSysVarChars) + 256);
             row = speccytest::ReadScreenRow(
                 machine.GetRAM().data(), // page 5 first: the screen
                 [&machine, font](uint32_t offset)
                 { return machine.ReadByte(static_cast<uint16_t>(font + offset)); },
                 23);
         });
    return row;
}

TEST(Speccy48BootTest, SinclairROMShowsItsCopyrightLine)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    const std::string bottom = BootAndReadBottomRow(speccytest::MakeROMCache(rom.parent_path()));
    // Character 127 is the copyright sign in the Spectrum's font.
    EXPECT_EQ(bottom, "\x7F 1982 Sinclair Research Ltd    ");
}

// The start-up clears and tests all of RAM, the screen included, and the editor then waits for a
// key reading its system variables, in contended memory. Unwatched, the CPU's own engine makes
// every cycle; watched (an enabled breakpoint that never fires), the core's engine makes them
// through the hooks one by one. Both must reach the same state, T-state for T-state.
struct StartUpEnd
{
    std::array<uint16_t, tolz80::RegisterPairCount> pairs;
    uint16_t pc;
    uint32_t tStates;
    uint8_t r;
    uint64_t instructions;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> display;

    bool operator==(const StartUpEnd&) const = default;
};

StartUpEnd RunStartUp(const std::filesystem::path& roms, bool watched)
{
    StartUpEnd end;
    // Past the RAM test, then a frame ending in the middle of the editor's wait.
    Boot(*speccytest::MakeROMCache(roms), watched,
         [&end](Speccy48& machine)
         {
             const SpecZ80& cpu = machine.GetCPU();
             end = {cpu.pairs,
                    cpu.PC,
                    cpu.tStates,
                    cpu.RCounter(),
                    cpu.InstructionCount(),
                    machine.GetRAM(),
                    machine.GetCanvas()->GetScreenCopy()};
         });
    return end;
}

TEST(Speccy48BootTest, TheStartUpRunsAlikeWatchedAndUnwatched)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    const StartUpEnd unwatched = RunStartUp(rom.parent_path(), false);
    const StartUpEnd watched = RunStartUp(rom.parent_path(), true);
    EXPECT_GT(unwatched.instructions, 0u);
    EXPECT_TRUE(unwatched == watched)
        << "PC " << unwatched.pc << " / " << watched.pc << ", T " << unwatched.tStates << " / "
        << watched.tStates << ", R " << int(unwatched.r) << " / " << int(watched.r)
        << ", instructions " << unwatched.instructions << " / " << watched.instructions;
}

TEST(Speccy48BootTest, OpenSEBasicShowsItsOwnMessage)
{
    const std::filesystem::path rom = "/usr/share/spectrum-roms/opense.rom";
    if (!std::filesystem::is_regular_file(rom))
        GTEST_SKIP() << "not installed: " << rom << " (Debian package spectrum-roms)";
    ROMCache::Sources sources;
    sources.romsFolder = [] { return std::filesystem::path("/nonexistent"); };
    sources.configuredFile = [rom](RomId id)
    { return id == RomId::spectrum48 ? std::optional<std::filesystem::path>(rom) : std::nullopt; };
    sources.log = [](LogSeverity, const std::string&) {};
    const std::string bottom = BootAndReadBottomRow(std::make_unique<ROMCache>(std::move(sources)));
    EXPECT_EQ(bottom, " \x7F 1981 Nine Tiles Networks Ltd ");
}

} // namespace
