// --basiclist of a ZX81 program lists it as the ROM's own LIST does: the spaces after CHR$ and
// STR$, and the pound sign written as UTF-8 text. The ROM's listing is read back from the display
// file the real ROM printed it into.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../host/HostTestKit.h"
#include "../models/SpeccyTestKit.h"
#include "ProgramFixture.h"
#include "config/Config.h"
#include "machine/MachineBASIC.h"
#include "models/ZX81.h"
#include "tools/ZX81CharacterMaps.h"

using namespace clitest;

namespace
{

constexpr uint16_t kDFile = 0x400C;
constexpr uint8_t kNewline = 0x76;
constexpr int kScreenLines = 24;

// The text of the display file's lines, trailing spaces dropped, empty lines left out.
std::vector<std::string> ScreenLines(const ZX81& zx81)
{
    const BASICCharacterMap& map = zx81utils::GetZX81CharacterMap();
    std::vector<std::string> lines;
    uint16_t address = static_cast<uint16_t>(zx81.PeekWord(kDFile) + 1);
    for (int line = 0; line < kScreenLines; ++line)
    {
        std::string text;
        for (int column = 0; column <= 32; ++column)
        {
            const uint8_t code = zx81.ReadByte(address++);
            if (code == kNewline)
                break;
            text += map.count(code) != 0 ? map.at(code).text : "?";
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (!text.empty())
            lines.push_back(text);
    }
    return lines;
}

bool IsValidUTF8(const std::string& text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80    ? 1
                              : lead >= 0xF0 ? 4
                              : lead >= 0xE0 ? 3
                              : lead >= 0xC2 ? 2
                                             : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t j = 1; j < length; ++j)
        {
            if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

class ZX81ListingCommandTest : public ProgramFixture
{
};

TEST_F(ZX81ListingCommandTest, TheListingIsTheROMsList)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/zx81.rom");
    const fs::path file = testsupport::FixtureDir() / "tape" / "signals" / "zx81-test.p";

    fs::copy_file(rom, m_base / "Roms" / "zx81.rom");
    const ProgramResult result = Run({"--noloadconfig", "--quiet", file.string(), "--basiclist"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(IsValidUTF8(result.out)) << result.out;
    std::vector<std::string> listed;
    for (const std::string& line : Lines(result.out))
    {
        if (!line.starts_with("---"))
            listed.push_back(line);
    }
    ASSERT_EQ(listed.size(), 2u) << result.out;
    EXPECT_EQ(listed[0], "  10 PRINT CHR$ 38;STR$ 5;\"\xC2\xA3\"");

    // The real ROM loads the program (through the LOAD trap) and lists it.
    hosttest::HostTestConfig config;
    hosttest::LogCapture log;
    MachineHost host{config, config.Stores()};
    const auto cache = speccytest::MakeROMCache(rom.parent_path());
    host.SetROMCache(cache.get());
    ASSERT_NE(host.CreateMachine(MachineModel::zx81), nullptr);
    ASSERT_EQ(host.GetMedia().LoadFile(file.string(), false), TQError::ok);
    const auto* zx81 = dynamic_cast<const ZX81*>(host.GetMachine());
    ASSERT_NE(zx81, nullptr);
    // The program itself, not two lines of any kind: until the ROM has set up its system
    // variables the power-on RAM is pseudo-random and may read as any listing.
    const auto loaded = [&]
    {
        std::vector<std::pair<uint32_t, std::string>> lines;
        return zx81->DumpBASICArea(lines) == TQError::ok && lines.size() == 2 &&
               lines[0].second == listed[0] && lines[1].second == listed[1];
    };
    for (int frame = 0; frame < 500 && !loaded(); ++frame)
        host.RunFrame(0);
    ASSERT_TRUE(loaded());
    ASSERT_EQ(host.GetKeyboardSpooler()->QueueKeys("LIST", true), TQError::ok);
    std::vector<std::string> screen;
    for (int frame = 0; frame < 500; ++frame)
    {
        host.RunFrame(0);
        screen = ScreenLines(*zx81);
        if (screen.size() >= 3)
            break;
    }
    ASSERT_GE(screen.size(), 2u);
    EXPECT_EQ(screen[0], listed[0]);
    EXPECT_EQ(screen[1], listed[1]);
}

} // namespace
