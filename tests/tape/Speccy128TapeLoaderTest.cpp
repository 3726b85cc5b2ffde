// Tapes put into a 128 and a +2 as `tolcli --machine 128k game.tap` puts them: the machine is
// reset, its start-up menu's tape loader (or 128 BASIC and LOAD ""CODE) is chosen by typed keys,
// and the real ROMs load the tape through the flash loader up to the loaded program.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TapeTestKit.h"
#include "config/Config.h"
#include "host/MachineHost.h"
#include "machine/FrameRunner.h"
#include "machine/KeyboardSpooler.h"
#include "support/TestData.h"
#include "tape/CassetteDeck.h"

using namespace tapetest;

namespace
{

constexpr uint32_t k128FramesPerSecond = 50;
constexpr uint16_t kSysVarERRNR = 0x5C3A;
constexpr uint16_t k128PROG = 0x5C53;

// A tape of one CODE file: a header for 4 bytes at 0x8000 and its data block.
std::vector<uint8_t> CodeTape()
{
    std::vector<uint8_t> header = {0x00, 0x03, 'c', 'o',  'd',  'e',  ' ',  ' ',  ' ',
                                   ' ',  ' ',  ' ', 0x04, 0x00, 0x00, 0x80, 0x00, 0x80};
    std::vector<uint8_t> data = {0xFF, 0xDE, 0xAD, 0xBE, 0xEF};
    std::vector<uint8_t> tape;
    for (std::vector<uint8_t>* block : {&header, &data})
    {
        uint8_t parity = 0;
        for (const uint8_t b : *block)
            parity ^= b;
        block->push_back(parity);
        tape.push_back(static_cast<uint8_t>(block->size()));
        tape.push_back(static_cast<uint8_t>(block->size() >> 8));
        tape.insert(tape.end(), block->begin(), block->end());
    }
    return tape;
}

struct ModelCase
{
    const char* name;
    MachineModel model;
    const char* rom0;
    const char* rom1;
};

void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.name;
}

// A host over the real ROMs with the factory's tape settings and flash loading, making the model.
class ROM128Host
{
public:
    ROM128Host(const std::filesystem::path& roms, MachineModel model) : m_cache(MakeROMCache(roms))
    {
        host.SetROMCache(m_cache.get());
        EXPECT_NE(host.CreateMachine(model), nullptr);
    }
    ROM128Host(const ROM128Host&) = delete;
    ROM128Host& operator=(const ROM128Host&) = delete;

    Machine& M() { return *host.GetMachine(); }

    void RunFrames(uint32_t count)
    {
        for (uint32_t frame = 0; frame < count; ++frame)
            FrameRunner::RunFrame(M(), false);
    }

private:
    // Factory settings: flash loading on.
    Config m_config;
    std::unique_ptr<ROMCache> m_cache;

public:
    MachineHost host{m_config, m_config.Stores()};
};

class Speccy128TapeLoaderTest : public ::testing::TestWithParam<ModelCase>
{
};

// The menu's tape loader takes the program, which starts itself and runs from the REM line it
// came in; the tape stops after its last block.
TEST_P(Speccy128TapeLoaderTest, AProgramTapeRunsFromTheMenusTapeLoader)
{
    const ModelCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom0, std::string("roms/") + c.rom0);
    TOLCLI_REQUIRE_TESTDATA(rom1, std::string("roms/") + c.rom1);
    TOLCLI_REQUIRE_TESTDATA(tape, "formats/wav/maxduino-SNAKE1K.tap");
    ROM128Host rom(rom0.parent_path(), c.model);
    ASSERT_EQ(rom.host.GetMedia().LoadFile(tape.string(), false), TQError::ok);
    // ENTER alone: the menu's first entry.
    const KeyboardSpooler* spooler = rom.M().GetKeyboardSpooler();
    ASSERT_NE(spooler, nullptr);
    ASSERT_EQ(spooler->GetKeyQueue().size(), 1u);
    EXPECT_EQ(spooler->GetKeyQueue().front().text, "");

    const CassetteDeck& deck = *rom.host.GetMedia().GetCassetteDeck();
    const std::vector<uint8_t>& program = *deck.GetBlocks().at(1).GetData();
    rom.RunFrames(5 * k128FramesPerSecond);
    EXPECT_EQ(deck.GetState(), TapeState::stopped);
    const uint16_t prog = rom.M().PeekWord(k128PROG);
    // The program's first line as the tape holds it, up to its REM.
    std::vector<uint8_t> first_line;
    for (uint16_t k = 0; k < 8; ++k)
        first_line.push_back(rom.M().ReadByte(static_cast<uint16_t>(prog + k)));
    EXPECT_EQ(first_line, std::vector<uint8_t>(program.begin() + 1, program.begin() + 9));
    const uint16_t pc = rom.M().GetZ80().PC;
    EXPECT_GE(pc, prog);
    EXPECT_LT(pc, prog + program.size() - 2) << "the CPU is not in the loaded program";
}

// A tape of CODE: 128 BASIC is chosen in the menu and LOAD ""CODE typed there.
TEST_P(Speccy128TapeLoaderTest, ACodeTapeLoadsThrough128BASIC)
{
    const ModelCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom0, std::string("roms/") + c.rom0);
    TOLCLI_REQUIRE_TESTDATA(rom1, std::string("roms/") + c.rom1);
    testsupport::TempDir dir;
    const std::filesystem::path tape = dir.Path() / "code.tap";
    {
        const std::vector<uint8_t> bytes = CodeTape();
        std::ofstream out(tape, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ROM128Host rom(rom0.parent_path(), c.model);
    ASSERT_EQ(rom.host.GetMedia().LoadFile(tape.string(), false), TQError::ok);
    const CassetteDeck& deck = *rom.host.GetMedia().GetCassetteDeck();
    const KeyboardSpooler* spooler = rom.M().GetKeyboardSpooler();
    ASSERT_NE(spooler, nullptr);
    ASSERT_EQ(spooler->GetKeyQueue().size(), 1u);
    EXPECT_EQ(spooler->GetKeyQueue().front().text, "\\010\\013\\001\\001 LOAD \"\"CODE ");

    // Every key of the command is typed with Caps Shift: a few seconds of typing.
    for (uint32_t second = 0; second < 15 && (spooler->IsTyping() || deck.IsPlaying()); ++second)
        rom.RunFrames(k128FramesPerSecond);
    rom.RunFrames(k128FramesPerSecond);
    std::vector<uint8_t> loaded;
    for (uint16_t k = 0; k < 4; ++k)
        loaded.push_back(rom.M().ReadByte(static_cast<uint16_t>(0x8000 + k)));
    EXPECT_EQ(loaded, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(rom.M().ReadByte(kSysVarERRNR), 0xFF);
    EXPECT_EQ(deck.GetState(), TapeState::stopped);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Speccy128TapeLoaderTest,
    ::testing::Values(ModelCase{"Spectrum128", MachineModel::spectrum128, "128-0.rom", "128-1.rom"},
                      ModelCase{"Plus2", MachineModel::plus2, "plus2-0.rom", "plus2-1.rom"}),
    [](const ::testing::TestParamInfo<ModelCase>& param) { return std::string(param.param.name); });

} // namespace
