// A 128 BASIC program lists as 128 BASIC: PLAY and SPECTRUM are keywords of the 128's own map,
// from its tape listed for a 128 model and from memory once the 128's tape loader has put it
// there; in 48 BASIC and on the 48K the same codes list as the 48K's graphics characters.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "HostTestKit.h"
#include "config/Config.h"
#include "machine/MachineBASIC.h"
#include "models/Speccy.h"
#include "support/ListbasicText.h"
#include "support/PeerTool.h"
#include "support/TestData.h"
#include "tape/CassetteDeck.h"

using namespace hosttest;

namespace
{

// One TAP block: the length, the flag, the bytes and their parity.
std::vector<uint8_t> TAPBlock(uint8_t flag, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> block = {static_cast<uint8_t>((bytes.size() + 2) & 0xFF),
                                  static_cast<uint8_t>((bytes.size() + 2) >> 8), flag};
    uint8_t parity = flag;
    for (const uint8_t b : bytes)
        parity ^= b;
    block.insert(block.end(), bytes.begin(), bytes.end());
    block.push_back(parity);
    return block;
}

// 10 PLAY "G G F E D D C" and 20 SPECTRUM, saved as a program "play".
std::vector<uint8_t> PlayTape()
{
    const std::string tune = "\xA4\"G G F E D D C\"\r";
    std::vector<uint8_t> program = {0, 10, static_cast<uint8_t>(tune.size()), 0};
    program.insert(program.end(), tune.begin(), tune.end());
    program.insert(program.end(), {0, 20, 2, 0, 0xA3, '\r'});
    const auto length = static_cast<uint8_t>(program.size());
    std::vector<uint8_t> header = {0,   'p', 'l',    'a', 'y',  ' ',  ' ',    ' ', ' ',
                                   ' ', ' ', length, 0,   0x00, 0x80, length, 0};
    std::vector<uint8_t> tape = TAPBlock(0x00, header);
    const std::vector<uint8_t> data = TAPBlock(0xFF, program);
    tape.insert(tape.end(), data.begin(), data.end());
    return tape;
}

std::vector<std::string> Texts(const std::vector<std::pair<uint32_t, std::string>>& lines)
{
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(line.second);
    return texts;
}

struct ListingCase
{
    const char* name;
    MachineModel model;
    std::vector<const char*> roms;
    std::vector<std::string> program;
};

TEST(Speccy128ListingTest, PlayListsAsTheModelsBASICReadsIt)
{
    const std::vector<std::string> as128 = {"  10 PLAY \"G G F E D D C\"", "  20 SPECTRUM "};
    const std::vector<std::string> as48 = {"  10\\U\"G G F E D D C\"", "  20\\T"};
    const ListingCase cases[] = {
        {"128", MachineModel::spectrum128, {"128-0.rom", "128-1.rom"}, as128},
        {"48K", MachineModel::spectrum48, {"48.rom"}, as48},
    };
    testsupport::TempDir dir;
    const std::filesystem::path tape = dir.Path() / "play.tap";
    const std::vector<uint8_t> bytes = PlayTape();
    std::ofstream(tape, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (testsupport::HasTool("listbasic"))
    {
        const std::optional<std::string> theirs =
            testsupport::RunCommand("listbasic " + testsupport::ShellQuoted(tape));
        ASSERT_TRUE(theirs);
        EXPECT_EQ(testsupport::ListbasicLines(*theirs), as128);
    }

    for (const ListingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::path roms;
        for (const char* rom : c.roms)
        {
            TOLCLI_REQUIRE_TESTDATA(path, std::string("roms/") + rom);
            roms = path.parent_path();
        }
        HostTestConfig config;
        LogCapture log;
        MachineHost host{config, config.Stores()};
        const auto cache = speccytest::MakeROMCache(roms);
        host.SetROMCache(cache.get());
        ASSERT_NE(host.CreateMachine(c.model), nullptr);
        ASSERT_EQ(host.GetMedia().LoadFile(tape.string(), false), TQError::ok);
        const MachineBASIC& basic = *host.GetMachine()->GetBASIC();
        auto& speccy = dynamic_cast<Speccy&>(*host.GetMachine());

        std::vector<std::pair<uint32_t, std::string>> listing;
        ASSERT_EQ(speccy.DumpBASICFromTape(*host.GetMedia().GetCassetteDeck(), listing),
                  TQError::ok);
        std::vector<std::string> expected = {"--- START OF TAPE ---", "--- TAPE BLOCKS 1, 2 ---"};
        expected.insert(expected.end(), c.program.begin(), c.program.end());
        expected.push_back("--- END OF TAPE ---");
        EXPECT_EQ(Texts(listing), expected);

        // The machine's own loader (the 128's tape loader, in 128 BASIC) takes the program. The
        // wait ends on the program itself: before the ROM has set up its BASIC area the power-on
        // RAM is pseudo-random and may read as any listing.
        for (int frame = 0; frame < 40 * 50; ++frame)
        {
            host.RunFrame(0);
            listing.clear();
            if (frame % 25 == 0 && basic.DumpBASICArea(listing) == TQError::ok &&
                Texts(listing) == c.program)
                break;
        }
        listing.clear();
        ASSERT_EQ(basic.DumpBASICArea(listing), TQError::ok);
        EXPECT_EQ(Texts(listing), c.program);
        if (c.model != MachineModel::spectrum128)
            continue;
        // In 48 BASIC (the paging locked) the 128's memory lists with the 48K map.
        speccy.WritePort7FFD(0x30);
        listing.clear();
        ASSERT_EQ(basic.DumpBASICArea(listing), TQError::ok);
        EXPECT_EQ(Texts(listing), as48);
    }
}

} // namespace
