// Real ZX81 programs through the load road on the real ROM: the file makes a ZX81, LOAD "" is
// typed, the ROM's LOAD is trapped and copies the program into memory, and the program runs on
// the picture the ROM draws from the display file.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "HostTestKit.h"
#include "config/Config.h"
#include "models/ZX81.h"
#include "peripherals/AYSoundBox.h"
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

class ZX81ProgramHost : public testing::Test
{
protected:
    // Loads the file with auto-load and runs frames until the trap has taken the block; the
    // frame count, or -1 when the load never happened.
    int LoadAndRunToTheTrap(const std::filesystem::path& file)
    {
        EXPECT_EQ(host.GetMedia().LoadFile(file.string(), true), TQError::ok);
        const CassetteDeck* deck = host.GetMedia().GetCassetteDeck();
        for (int frame = 0; frame < kMaxLoadFrames; ++frame)
        {
            host.RunFrame(0);
            if (deck->GetCurrentBlock() != 0 || !deck->IsPlaying())
                return frame;
        }
        return -1;
    }

    HostTestConfig config;
    LogCapture log;
    MachineHost host{config, config.Stores()};
};

class ZX81ProgramLoadTest : public ZX81ProgramHost, public testing::WithParamInterface<const char*>
{
};

TEST_P(ZX81ProgramLoadTest, TheROMLoadsTheProgramThroughTheTrapAndRunsIt)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/zx81.rom");
    TOLCLI_REQUIRE_TESTDATA(file, std::string("formats/zx80-zx81/sz81-games/") + GetParam());
    const auto cache = speccytest::MakeROMCache(rom.parent_path());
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
    ASSERT_EQ(zx81->DumpBASICFromTape(*host.GetMedia().GetCassetteDeck(), from_tape), TQError::ok);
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

// The display file from D_FILE: 24 lines, each ended by a NEWLINE (a collapsed line is shorter);
// empty when memory holds no such file.
std::vector<std::vector<uint8_t>> ReadDisplayFile(const ZX81& zx81)
{
    constexpr uint8_t kNewLine = 0x76;
    std::vector<std::vector<uint8_t>> lines;
    auto address = static_cast<uint16_t>(zx81.PeekWord(0x400C));
    if (zx81.ReadByte(address) != kNewLine)
        return {};
    ++address;
    while (lines.size() < 24)
    {
        std::vector<uint8_t> line;
        while (zx81.ReadByte(address) != kNewLine && line.size() <= 32)
            line.push_back(zx81.ReadByte(address++));
        if (line.size() > 32)
            return {};
        ++address;
        lines.push_back(std::move(line));
    }
    return lines;
}

// The character cells of the display file that kept their code over every file of the history:
// row, column and code.
struct DisplayCell
{
    uint32_t row;
    uint32_t column;
    uint8_t code;
};

std::vector<DisplayCell> SteadyCells(const std::vector<std::vector<std::vector<uint8_t>>>& history)
{
    std::vector<DisplayCell> cells;
    const auto& last = history.back();
    for (uint32_t row = 0; row < last.size(); ++row)
    {
        for (uint32_t column = 0; column < last[row].size(); ++column)
        {
            const uint8_t code = last[row][column];
            bool steady = (code & 0x40) == 0;
            for (const auto& file : history)
                steady = steady && file.size() == last.size() && column < file[row].size() &&
                         file[row][column] == code;
            if (steady)
                cells.push_back({row, column, code});
        }
    }
    return cells;
}

// Whether the canvas shows every cell, its text row starting at canvas row 8 x row + shift, in
// the eight rows of the ROM's own font (0x1E00 in the image), inverted for a code with bit 7 set.
bool ShowsCells(const Canvas& canvas, const std::vector<uint8_t>& rom,
                const std::vector<DisplayCell>& cells, int shift)
{
    constexpr uint32_t kFont = 0x1E00;
    for (const DisplayCell& cell : cells)
    {
        for (uint32_t scan = 0; scan < 8; ++scan)
        {
            const int y = static_cast<int>(cell.row * 8 + scan) + shift;
            if (y < 0 || y >= static_cast<int>(ZX81::kPictureRows))
                return false;
            uint8_t pattern = rom[kFont + (cell.code & 0x3F) * 8 + scan];
            if ((cell.code & 0x80) != 0)
                pattern = static_cast<uint8_t>(~pattern);
            const uint8_t* cells_row = canvas.Row(static_cast<uint32_t>(y));
            if (cells_row[cell.column] != pattern ||
                cells_row[32 + cell.column] != ZX81::kPlainAttribute)
                return false;
        }
    }
    return true;
}

// After the load the program runs until its display file has stayed the same for a few frames
// (aydemo's level bars never rest: there the cells that stayed are taken). The picture shown then
// holds every such character in the ROM's font, at its column and at its text row's eight lines.
// The picture's top is the highest line the program has drawn on: a 1 KB program with an empty
// top of screen is shown higher up, so the rows are found by one shift for the whole file.
TEST_P(ZX81ProgramLoadTest, TheCanvasShowsTheDisplayFileInTheROMFont)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/zx81.rom");
    TOLCLI_REQUIRE_TESTDATA(file, std::string("formats/zx80-zx81/sz81-games/") + GetParam());
    const auto cache = speccytest::MakeROMCache(rom.parent_path());
    host.SetROMCache(cache.get());
    const std::vector<uint8_t> image = ReadFile(rom);
    ASSERT_EQ(image.size(), 0x2000u);

    ASSERT_GE(LoadAndRunToTheTrap(file), 0);
    auto* zx81 = dynamic_cast<ZX81*>(host.GetMachine());
    ASSERT_NE(zx81, nullptr);
    // A picture is drawn over about one frame: a display file the same over four frame ends
    // left the last picture drawn from it alone.
    constexpr size_t kHistory = 4;
    constexpr int kMaxFrames = 300;
    std::vector<std::vector<std::vector<uint8_t>>> history;
    for (int frame = 0; frame < kMaxFrames; ++frame)
    {
        host.RunFrame(0);
        history.push_back(ReadDisplayFile(*zx81));
        if (history.size() > kHistory)
            history.erase(history.begin());
        if (history.size() == kHistory &&
            std::all_of(history.begin(), history.end(),
                        [&](const auto& f) { return f == history[0]; }))
            break;
    }
    ASSERT_EQ(history.back().size(), 24u);
    EXPECT_EQ(zx81->GetZ80().I, 0x1E);
    const std::vector<DisplayCell> cells = SteadyCells(history);
    ASSERT_GE(cells.size(), 3u);

    const Canvas& canvas = *zx81->GetCanvas();
    std::vector<int> shifts;
    for (int shift = -static_cast<int>(ZX81::kPictureRows);
         shift < static_cast<int>(ZX81::kPictureRows); ++shift)
    {
        if (ShowsCells(canvas, image, cells, shift))
            shifts.push_back(shift);
    }
    EXPECT_EQ(shifts.size(), 1u) << cells.size() << " characters";
}

INSTANTIATE_TEST_SUITE_P(SZ81Games, ZX81ProgramLoadTest,
                         testing::Values("tetris1k.p", "mine81.p", "pipepanic.p", "aydemo.p",
                                         "saverom.p"),
                         [](const testing::TestParamInfo<const char*>& param_info)
                         {
                             std::string name = param_info.param;
                             return name.substr(0, name.find('.'));
                         });

// aydemo plays its tune on a Zon X: every frame it selects AY registers with OUT (0xDF) (the
// register in A, so in the port's high byte) and writes them with OUT (0x0F). A QS SoundBoard
// attached to the ZX81 answers only at 0x7FFE and 0x7FFF in memory: the tune runs and the
// board's chip stays as reset.
TEST_F(ZX81ProgramHost, AYDemoPlaysThroughZonXPortsThatTheQSSoundBoardDoesNotDecode)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/zx81.rom");
    TOLCLI_REQUIRE_TESTDATA(file, "formats/zx80-zx81/sz81-games/aydemo.p");
    const auto cache = speccytest::MakeROMCache(rom.parent_path());
    host.SetROMCache(cache.get());
    // The port trace counts the OUTs by port.
    config.HardwareLogLevel = 1;
    host.ApplyConfiguration(config);

    ASSERT_EQ(host.GetMedia().LoadFile(file.string(), true), TQError::ok);
    Machine* zx81 = host.GetMachine();
    ASSERT_NE(zx81, nullptr);
    ASSERT_TRUE(zx81->SetPeripheral(PeripheralId::qs_soundboard, true));
    auto* board = dynamic_cast<QSSoundBoard*>(zx81->GetPeripheral(PeripheralId::qs_soundboard));
    ASSERT_NE(board, nullptr);
    constexpr int kFrames = 300;
    for (int frame = 0; frame < kFrames; ++frame)
        host.RunFrame(0);

    std::set<uint32_t> selected;
    uint64_t data_writes = 0;
    for (const auto& [port, count] : zx81->GetPortWriteCounts())
    {
        if ((port & 0xFF) == 0xDF)
            selected.insert(port >> 8);
        if ((port & 0xFF) == 0x0F)
            data_writes += count;
    }
    // By then: the tone periods of channels B and C, the noise period, the mixer and the three
    // volumes.
    for (const uint32_t reg : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u})
        EXPECT_EQ(selected.count(reg), 1u) << "register " << reg;
    EXPECT_GT(data_writes, static_cast<uint64_t>(kFrames / 2));

    const AY8912& chip = board->GetChip();
    for (uint32_t reg = 0; reg < AY8912::kRegisterCount; ++reg)
        EXPECT_EQ(chip.GetRegister(reg), 0) << "register " << reg;
}

} // namespace
