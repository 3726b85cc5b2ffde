#include "models/Speccy48.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "support/TestData.h"

namespace
{

constexpr uint16_t kSysVarChars = 0x5C36;
constexpr int kBootFrames = 200;

// The text of one character row of the screen, each cell matched against the ROM's own font
// (CHARS + 256 holds the glyphs of characters 32-127); '?' for a cell that is no glyph.
std::string ReadScreenRow(const Speccy48& machine, uint32_t row)
{
    const uint16_t font = static_cast<uint16_t>(machine.PeekWord(kSysVarChars) + 256);
    const std::vector<uint8_t>& ram = machine.GetRAM(); // page 5 first: the screen
    std::string text;
    for (uint32_t column = 0; column < 32; ++column)
    {
        char found = '?';
        for (uint32_t c = 32; c < 128 && found == '?'; ++c)
        {
            bool same = true;
            for (uint32_t k = 0; k < 8 && same; ++k)
            {
                const uint8_t cell = ram[ULAFetch::BitmapLineOffset(row * 8 + k) + column];
                same = cell == machine.ReadByte(static_cast<uint16_t>(font + (c - 32) * 8 + k));
            }
            if (same)
                found = static_cast<char>(c);
        }
        text += found;
    }
    return text;
}

// Runs a 48K from power-on with the ROM the cache gives for the 48K ROM id.
std::string BootAndReadBottomRow(std::unique_ptr<ROMCache> cache)
{
    speccytest::FakeHost host;
    speccytest::SettingsGuard settings(true);
    Speccy48 machine(MachineModel::spectrum48, &host);
    machine.SetROMCache(cache.get());
    machine.SetRAMFillSeed(0x1234);
    EXPECT_EQ(machine.Initialise(), TQError::ok);
    for (int frame = 0; frame < kBootFrames; ++frame)
    {
        const FrameRunResult result = FrameRunner::RunFrame(machine, false);
        EXPECT_EQ(result.outcome, FrameRunResult::Outcome::frame_ended);
    }
    return ReadScreenRow(machine, 23);
}

TEST(Speccy48BootTest, SinclairROMShowsItsCopyrightLine)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    const std::string bottom = BootAndReadBottomRow(speccytest::MakeROMCache(rom.parent_path()));
    // Character 127 is the copyright sign in the Spectrum's font.
    EXPECT_EQ(bottom, "\x7F 1982 Sinclair Research Ltd    ");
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
    sources.log = [](int32_t, const std::string&) {};
    const std::string bottom = BootAndReadBottomRow(std::make_unique<ROMCache>(std::move(sources)));
    EXPECT_EQ(bottom, " \x7F 1981 Nine Tiles Networks Ltd ");
}

} // namespace
