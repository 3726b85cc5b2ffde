// Programs recorded as signals (the fixtures of tests/data/tape/signals, sampled from the pulses
// each ROM writes) load through the real ROMs' own LOAD: the loader command is typed when the
// file is loaded, the ROM reads the pulses from the tape input, and the program is listed.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "HostTestKit.h"
#include "config/Config.h"
#include "machine/MachineBASIC.h"
#include "models/Jupiter.h"
#include "models/ZX81.h"
#include "support/TestData.h"
#include "tape/CassetteDeck.h"

using namespace hosttest;

namespace
{

// The ACE's dictionary area: its system variables from CURRENT to STKBOT, and the dictionary
// that follows FORTH up to STKBOT.
constexpr uint16_t kACEVocabularyStart = 0x3C31;
constexpr uint16_t kACEDictionaryEnd = 0x3C62;

std::string ListingText(const Machine& machine)
{
    const MachineBASIC* basic = machine.GetBASIC();
    std::vector<std::pair<uint32_t, std::string>> lines;
    if (basic == nullptr || basic->DumpBASICArea(lines) != TQError::ok)
        return {};
    std::string text;
    for (const auto& line : lines)
        text += line.second + "\n";
    return text;
}

struct SignalCase
{
    const char* file;
    MachineModel model;
    const char* rom;
    // A line the listing holds once the program is in, and the emulated seconds that may take.
    const char* line;
    int seconds;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.file;
}

class SignalLoadTest : public testing::TestWithParam<SignalCase>
{
protected:
    HostTestConfig config;
    LogCapture log;
    MachineHost host{config, config.Stores()};
};

TEST_P(SignalLoadTest, TheROMLoadsTheProgramFromThePulses)
{
    const SignalCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom, std::string("roms/") + c.rom);
    const auto cache = speccytest::MakeROMCache(rom.parent_path());
    host.SetROMCache(cache.get());
    ASSERT_NE(host.CreateMachine(c.model), nullptr);
    const std::filesystem::path file = testsupport::FixtureDir() / "tape" / "signals" / c.file;
    ASSERT_EQ(host.GetMedia().LoadFile(file.string(), false), TQError::ok);
    const CassetteDeck& deck = *host.GetMedia().GetCassetteDeck();
    ASSERT_EQ(deck.GetBlockCount(), 1u);
    ASSERT_EQ(deck.GetBlocks()[0].GetData(), nullptr) << "not a recording";

    std::string text;
    for (int frame = 0; frame < c.seconds * 50; ++frame)
    {
        host.RunFrame(0);
        if (frame % 25 == 0 &&
            (text = ListingText(*host.GetMachine())).find(c.line) != std::string::npos)
            break;
    }
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
}

// clang-format off
const SignalCase kSignalCases[] = {
    {"ace-hi.wav",    MachineModel::jupiter_ace, "ace.rom",  " HI FORTH\n",               12},
    {"ace-hi.csw",    MachineModel::jupiter_ace, "ace.rom",  " HI FORTH\n",               12},
    {"ace-hi.tzx",    MachineModel::jupiter_ace, "ace.rom",  " HI FORTH\n",               12},
    {"zx81-test.wav", MachineModel::zx81,        "zx81.rom", "  20 PRINT \"OK\"\n",       15},
    {"zx81-test.tzx", MachineModel::zx81,        "zx81.rom", "  20 PRINT \"OK\"\n",       15},
    {"zx81-test.csw", MachineModel::zx81,        "zx81.rom", "  20 PRINT \"OK\"\n",       15},
    {"zx80-hi.wav",   MachineModel::zx80,        "zx80.rom", "  10 PRINT \"HI\"\n  20 GO TO 10\n", 15},
    {"zx80-hi.tzx",   MachineModel::zx80,        "zx80.rom", "  10 PRINT \"HI\"\n  20 GO TO 10\n", 15},
    {"zx80-hi.csw",   MachineModel::zx80,        "zx80.rom", "  10 PRINT \"HI\"\n  20 GO TO 10\n", 15},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Fixtures, SignalLoadTest, testing::ValuesIn(kSignalCases),
                         [](const testing::TestParamInfo<SignalCase>& param_info)
                         {
                             std::string name = param_info.param.file;
                             for (char& ch : name)
                             {
                                 if (ch == '-' || ch == '.')
                                     ch = '_';
                             }
                             return name;
                         });

// A recording names its file to the ACE as a tape of bytes does: the loader command carries the
// name heard in the header's pulses (the ROM loads only a file of the name it is given), and the
// dictionary the ROM reads from the signal is the one the trap copies from the TAP.
TEST(JupiterSignalLoadTest, TheSignalAndTheTrapLeaveTheSameDictionary)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/ace.rom");
    HostTestConfig config;
    LogCapture log;
    const auto cache = speccytest::MakeROMCache(rom.parent_path());
    const auto load = [&](const char* name, std::vector<uint8_t>& dictionary)
    {
        SCOPED_TRACE(name);
        MachineHost host{config, config.Stores()};
        host.SetROMCache(cache.get());
        ASSERT_NE(host.CreateMachine(MachineModel::jupiter_ace), nullptr);
        const std::filesystem::path file = testsupport::FixtureDir() / "tape" / "signals" / name;
        ASSERT_EQ(host.GetMedia().LoadFile(file.string(), false), TQError::ok);
        auto* ace = dynamic_cast<Jupiter*>(host.GetMachine());
        ASSERT_NE(ace, nullptr);
        EXPECT_EQ(ace->GetLoaderCommand(*host.GetMedia().GetCassetteDeck()), "load hi");
        for (int frame = 0; frame < 12 * 50; ++frame)
        {
            host.RunFrame(0);
            if (ListingText(*ace).find(" HI FORTH\n") != std::string::npos)
                break;
        }
        EXPECT_NE(ListingText(*ace).find("2 Words in RAM\n HI FORTH\n"), std::string::npos);
        for (uint16_t a = kACEVocabularyStart; a < kACEDictionaryEnd; ++a)
            dictionary.push_back(ace->ReadByte(a));
    };
    std::vector<uint8_t> trapped;
    load("ace-hi.tap", trapped);
    for (const char* name : {"ace-hi.wav", "ace-hi.csw", "ace-hi.tzx"})
    {
        std::vector<uint8_t> heard;
        load(name, heard);
        EXPECT_EQ(heard, trapped) << name;
    }
}

} // namespace
