// Real ZX81 programs through the load road on the real ROM: the file makes a ZX81, LOAD "" is
// typed, the ROM's LOAD is trapped and copies the program into memory, and the program runs on
// the picture the ROM draws from the display file.

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "models/ZX81.h"
#include "support/TestData.h"
#include "tape/CassetteDeck.h"

using namespace hosttest;

namespace
{

// Enough for the typing and the load; the ROM reaches its editor after about two seconds.
constexpr int kMaxLoadFrames = 600;
constexpr uint16_t kVERSN = 0x4009;

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::unique_ptr<ROMCache> RealROMs(const std::filesystem::path& folder)
{
    ROMCache::Sources sources;
    sources.romsFolder = [folder] { return folder; };
    sources.configuredFile = [](RomId) { return std::optional<std::filesystem::path>(); };
    sources.log = [](int32_t, const std::string&) {};
    return std::make_unique<ROMCache>(std::move(sources));
}

class ZX81ProgramLoadTest : public testing::TestWithParam<const char*>
{
protected:
    // Loads the file with auto-load and runs frames until the trap has taken the block; the
    // frame count, or -1 when the load never happened.
    int LoadAndRunToTheTrap(const std::filesystem::path& file)
    {
        EXPECT_EQ(host.LoadFile(file.string(), true), TQError::ok);
        const CassetteDeck* deck = host.GetCassetteDeck();
        for (int frame = 0; frame < kMaxLoadFrames; ++frame)
        {
            host.RunFrame(0);
            if (deck->GetCurrentBlock() != 0 || !deck->IsPlaying())
                return frame;
        }
        return -1;
    }

    SettingsGuard settings;
    LogCapture log;
    MachineHost host;
};

TEST_P(ZX81ProgramLoadTest, TheROMLoadsTheProgramThroughTheTrapAndRunsIt)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/zx81.rom");
    TOLCLI_REQUIRE_TESTDATA(file, std::string("formats/zx80-zx81/sz81-games/") + GetParam());
    const auto cache = RealROMs(rom.parent_path());
    host.SetROMCache(cache.get());
    const std::vector<uint8_t> bytes = ReadFile(file);

    ASSERT_GE(LoadAndRunToTheTrap(file), 0);
    auto* zx81 = dynamic_cast<ZX81*>(host.GetMachine());
    ASSERT_NE(zx81, nullptr);
    EXPECT_EQ(zx81->GetModel(), MachineModel::zx81);
    // The typed command was the loader's.
    EXPECT_TRUE(log.StartingWith("[CASS] Unable to queue").empty());

    // The program lines, from 0x407D up to the display file, are the file's. The program has had
    // the rest of the load's frame to run: aydemo's code writes into its own REM line at once,
    // so there only the lines' numbers and lengths are compared.
    const uint16_t d_file = static_cast<uint16_t>(bytes[3] | (bytes[4] << 8));
    ASSERT_LE(d_file - kVERSN, static_cast<int>(bytes.size()));
    EXPECT_EQ(zx81->PeekWord(0x400C), d_file);
    const bool rewrites_itself = std::string(GetParam()) == "aydemo.p";
    for (uint16_t line = 0x407D; line + 4 <= d_file;)
    {
        const uint16_t length = bytes[line - kVERSN + 2] | (bytes[line - kVERSN + 3] << 8);
        const uint16_t end = rewrites_itself ? static_cast<uint16_t>(line + 4)
                                             : static_cast<uint16_t>(line + 4 + length);
        for (uint16_t address = line; address < end && address < d_file; ++address)
            ASSERT_EQ(zx81->ReadByte(address), bytes[address - kVERSN]) << std::hex << address;
        line = static_cast<uint16_t>(line + 4 + length);
    }

    // The listing of the memory gives the lines of the listing of the tape.
    BASICListing from_tape;
    BASICListing from_memory;
    ASSERT_EQ(zx81->DumpBASICFromTape(*host.GetCassetteDeck(), from_tape), TQError::ok);
    ASSERT_EQ(zx81->DumpBASICArea(from_memory), TQError::ok);
    ASSERT_GE(from_tape.size(), 3u);
    const std::vector<std::string> tape_lines = [&]
    {
        std::vector<std::string> texts;
        for (size_t i = 2; i + 1 < from_tape.size(); ++i)
            texts.push_back(from_tape[i].second);
        return texts;
    }();
    std::vector<std::string> memory_lines;
    for (const auto& line : from_memory)
        memory_lines.push_back(line.second);
    if (!rewrites_itself)
    {
        EXPECT_EQ(memory_lines, tape_lines);
    }
    EXPECT_EQ(memory_lines.size(), tape_lines.size());
}

INSTANTIATE_TEST_SUITE_P(SZ81Games, ZX81ProgramLoadTest,
                         testing::Values("tetris1k.p", "mine81.p", "pipepanic.p", "aydemo.p",
                                         "saverom.p"),
                         [](const testing::TestParamInfo<const char*>& param_info)
                         {
                             std::string name = param_info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
