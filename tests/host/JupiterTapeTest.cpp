// The Jupiter ACE and the tape deck: the loader command typed for a tape, the LOAD trap reading
// whole blocks into memory (and verifying them), the SAVE trap handing blocks to a recording deck,
// and the real tapes of the shared material loaded by the real ROM.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"
#include "models/Jupiter.h"
#include "support/TestData.h"
#include "tape/CassetteDeck.h"

using namespace hosttest;

namespace
{

// One ACE TAP block: the length (contents + parity), the contents, the parity.
std::vector<uint8_t> TAPBlock(const std::vector<uint8_t>& contents)
{
    std::vector<uint8_t> block = {static_cast<uint8_t>(contents.size() + 1),
                                  static_cast<uint8_t>((contents.size() + 1) >> 8)};
    uint8_t parity = 0;
    for (const uint8_t b : contents)
        parity ^= b;
    block.insert(block.end(), contents.begin(), contents.end());
    block.push_back(parity);
    return block;
}

// A header of 25 bytes: the type, the ten name bytes, then zeros.
std::vector<uint8_t> Header(uint8_t type, const std::string& name)
{
    std::vector<uint8_t> header(25, 0);
    header[0] = type;
    for (size_t i = 0; i < 10; ++i)
        header[1 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
    return header;
}

using testsupport::ReadBytes;

// A host whose Roms folder holds the given ACE ROM image.
struct ACERig
{
    explicit ACERig(const std::vector<uint8_t>& rom) : roms(rom, {"ace.rom"})
    {
        host.SetROMCache(roms.Cache());
    }

    Jupiter* ACE() const { return dynamic_cast<Jupiter*>(host.GetMachine()); }

    TQError LoadTape(const std::vector<uint8_t>& bytes, const std::string& name = "t.tap")
    {
        const std::filesystem::path path = dir.Path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return host.GetMedia().LoadFile(path.string(), false);
    }

    HostTestConfig config;
    testsupport::TempDir dir;
    ROMFolder roms;
    MachineHost host{config, config.Stores()};
};

TEST(JupiterTapeTest, LoaderCommandNamesTheFirstHeader)
{
    ACERig rig(std::vector<uint8_t>(0x2000, 0x00));
    struct Case
    {
        const char* name;
        std::vector<std::vector<uint8_t>> blocks;
        const char* command;
    };
    const Case cases[] = {
        {"dictionary", {Header(0, "test"), {1, 2, 3}}, "load test"},
        {"bytes", {Header(0x20, "scr"), {1, 2, 3}}, "0 0 bload scr"},
        {"control characters", {Header(0, std::string("a\tb  ")), {1}}, "load a?b"},
        // The first header long enough for a name decides.
        {"short first",
         {std::vector<uint8_t>(10, 0), {1}, Header(0, "second"), {2}},
         "load second"},
        {"data only", {{1, 2, 3}}, "load"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file;
        for (const std::vector<uint8_t>& block : c.blocks)
        {
            const std::vector<uint8_t> tap = TAPBlock(block);
            file.insert(file.end(), tap.begin(), tap.end());
        }
        // A file whose first block is not 26 bytes long reads as a Spectrum tape: make the ACE
        // first and load it into that.
        ASSERT_NE(rig.host.CreateMachine(MachineModel::jupiter_ace), nullptr);
        ASSERT_EQ(rig.LoadTape(file), TQError::ok);
        const CassetteDeck& deck = *rig.host.GetMedia().GetCassetteDeck();
        std::vector<TapeBlock>& blocks = rig.host.GetMedia().GetCassetteDeck()->GetBlocks();
        // Spectrum blocks keep their first byte as a flag: give the ACE its own blocks.
        if (!blocks.empty() && blocks.front().GetId() != TapeBlockId::jupiter_tap)
        {
            blocks.clear();
            int32_t flag = 0;
            for (const std::vector<uint8_t>& block : c.blocks)
            {
                ASSERT_EQ(rig.host.GetMedia().GetCassetteDeck()->AddBlock(
                              TapeBlockId::jupiter_tap, 0, block.size(),
                              CassetteBlock::JupiterTAPBlock{block, flag}),
                          TQError::ok);
                flag ^= 1;
            }
        }
        EXPECT_EQ(rig.ACE()->GetLoaderCommand(deck), c.command);
    }

    // ACE tapes in TZX keep the ROM's flag byte before each block: a header is the block that
    // starts with 0x00 and is long enough for a name.
    const auto flagged = [](uint8_t flag, std::vector<uint8_t> contents)
    {
        contents.insert(contents.begin(), flag);
        contents.push_back(0); // the parity, not checked here
        return contents;
    };
    const std::vector<std::vector<uint8_t>> tzx_blocks = {
        flagged(0xFF, Header(0, "notheader")),
        flagged(0x00, std::vector<uint8_t>(9, 0)),
        flagged(0x00, Header(0x20, "scr")),
    };
    ASSERT_NE(rig.host.CreateMachine(MachineModel::jupiter_ace), nullptr);
    CassetteDeck& deck = *rig.host.GetMedia().GetCassetteDeck();
    deck.Reset();
    for (const std::vector<uint8_t>& block : tzx_blocks)
    {
        ASSERT_EQ(deck.AddBlock(TapeBlockId::standard_speed_data, 0, block.size(),
                                CassetteBlock::TZXStandardSpeedDataBlock{100, block}),
                  TQError::ok);
    }
    EXPECT_EQ(rig.ACE()->GetLoaderCommand(deck), "0 0 bload scr");
}

// A ROM of our own around the ROM's byte loader: at 0x191F an IN from port 0xFE (which the trap
// answers), 0x18F8 a HALT. The caller's return address 0x18BD sits at SP + 2.
std::vector<uint8_t> LoaderROM()
{
    std::vector<uint8_t> rom(0x2000, 0x00);
    rom[0x191F] = 0xDB; // IN A,(0xFE)
    rom[0x1920] = 0xFE;
    rom[0x1921] = 0x76; // HALT: the trap did not fire
    rom[0x18F8] = 0x76; // HALT
    return rom;
}

struct TrapCase
{
    const char* name;
    bool load;
    uint16_t count;
    std::vector<uint8_t> memory; // at the destination before the trap, for verifying
    uint16_t de;
    uint16_t hl;
    std::vector<uint8_t> loaded;
    // The block as a TZX standard speed block: the flag byte 0xFF first.
    bool flagged = false;
};

TEST(JupiterTapeTest, LoadTrapReadsOrVerifiesTheCurrentBlock)
{
    ACERig rig(LoaderROM());
    const std::vector<uint8_t> data = {0x11, 0x22, 0x44, 0x88};
    const TrapCase cases[] = {
        // The checksum of the four bytes and the parity byte is 0; L is the parity byte.
        {"load", true, 4, {}, 0, 0x00FF, {0x11, 0x22, 0x44, 0x88}},
        // The byte after the count is taken as the parity.
        {"load fewer", true, 2, {}, 0, 0x7744, {0x11, 0x22, 0x00, 0x00}},
        {"verify equal", false, 4, {0x11, 0x22, 0x44, 0x88}, 0, 0x00FF, {0x11, 0x22, 0x44, 0x88}},
        // The difference stops the loop: DE counts it, H holds the bytes before it, L the byte.
        {"verify differs", false, 4, {0x11, 0x22, 0x45, 0x88}, 2, 0x3344, {0x11, 0x22, 0x45, 0x88}},
        // The ROM has read the flag byte before the trap: the copy starts after it.
        {"load flagged", true, 4, {}, 0, 0x00FF, {0x11, 0x22, 0x44, 0x88}, true},
        {"verify flagged",
         false,
         4,
         {0x11, 0x22, 0x44, 0x88},
         0,
         0x00FF,
         {0x11, 0x22, 0x44, 0x88},
         true},
    };
    for (const TrapCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(rig.host.CreateMachine(MachineModel::jupiter_ace), nullptr);
        Jupiter& ace = *rig.ACE();
        CassetteDeck& deck = *rig.host.GetMedia().GetCassetteDeck();
        deck.Reset();
        std::vector<uint8_t> block = data;
        block.push_back(0xFF); // the parity
        if (c.flagged)
        {
            block.insert(block.begin(), 0xFF);
            ASSERT_EQ(deck.AddBlock(TapeBlockId::standard_speed_data, 0, block.size(),
                                    CassetteBlock::TZXStandardSpeedDataBlock{100, block}),
                      TQError::ok);
        }
        else
        {
            ASSERT_EQ(deck.AddBlock(TapeBlockId::jupiter_tap, 0, block.size(),
                                    CassetteBlock::JupiterTAPBlock{block, 1}),
                      TQError::ok);
        }
        ASSERT_EQ(deck.AddBlock(TapeBlockId::jupiter_tap, 0, 3,
                                CassetteBlock::JupiterTAPBlock{{9, 9, 9}, 0}),
                  TQError::ok);
        ASSERT_TRUE(deck.GoToBlock(0));
        for (size_t i = 0; i < 4; ++i)
            ace.WriteByte(static_cast<uint16_t>(0x3000 + i), i < c.memory.size() ? c.memory[i] : 0);

        tolz80::Z80& cpu = ace.GetZ80();
        cpu.SetIY(0x3000);
        cpu.SetDE(c.count);
        cpu.SetAF2(c.load ? 0x0001 : 0x0000);
        cpu.SetSP(0x3E00);
        ace.WriteByte(0x3E02, 0xBD);
        ace.WriteByte(0x3E03, 0x18);
        cpu.PC = 0x191F;
        (void)cpu.Execute(30);

        EXPECT_EQ(cpu.PC, 0x18F8); // halted where the loader carries on
        EXPECT_EQ(cpu.DE(), c.de);
        EXPECT_EQ(cpu.HL(), c.hl);
        EXPECT_EQ(cpu.SP(), 0x3E04);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(ace.ReadByte(static_cast<uint16_t>(0x3000 + i)), c.loaded[i]) << i;
        // The deck moved on to the next block.
        EXPECT_EQ(deck.GetCurrentBlock(), 1u);
    }

    // Not from the ROM's caller: the IN is left alone.
    ASSERT_NE(rig.host.CreateMachine(MachineModel::jupiter_ace), nullptr);
    tolz80::Z80& cpu = rig.ACE()->GetZ80();
    cpu.SetSP(0x3E00);
    rig.ACE()->WriteByte(0x3E02, 0xBE);
    cpu.PC = 0x191F;
    (void)cpu.Execute(20);
    EXPECT_EQ(cpu.PC, 0x1921);
}

// A ROM whose code at 0 does an OUT (0xFE),A and halts; the routine is "called" from 0x3100.
TEST(JupiterTapeTest, SaveTrapHandsTheBlockToARecordingDeck)
{
    std::vector<uint8_t> rom(0x2000, 0x00);
    rom[0] = 0xD3; // OUT (0xFE),A
    rom[1] = 0xFE;
    rom[2] = 0x76; // HALT: the trap did not fire
    ACERig rig(rom);
    struct Case
    {
        const char* name;
        uint8_t a;
        uint8_t c;
        uint16_t de;
        bool iff1;
        bool saved;
        int32_t flag;
    };
    const Case cases[] = {
        {"data", 0x00, 0xFF, 4, false, true, 1},
        {"header", 0x00, 0x00, 4, false, true, 0},
        {"value not 0", 0x01, 0xFF, 4, false, false, 0},
        {"interrupts on", 0x00, 0xFF, 4, true, false, 0},
        {"other C", 0x00, 0x7F, 4, false, false, 0},
        {"nothing to save", 0x00, 0xFF, 1, false, false, 0},
        // DE = 0 would be a block of all memory.
        {"DE zero", 0x00, 0xFF, 0, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(rig.host.CreateMachine(MachineModel::jupiter_ace), nullptr);
        Jupiter& ace = *rig.ACE();
        CassetteDeck& deck = *rig.host.GetMedia().GetCassetteDeck();
        deck.Reset();
        deck.Record();
        for (uint16_t i = 0; i < 4; ++i)
            ace.WriteByte(static_cast<uint16_t>(0x3001 + i), static_cast<uint8_t>(1 << i));
        tolz80::Z80& cpu = ace.GetZ80();
        cpu.SetA(c.a);
        cpu.SetF(0xFF);
        cpu.SetBC(c.c);
        cpu.SetHL(0x1200);
        cpu.SetDE(c.de);
        cpu.SetIY(0x3000);
        cpu.IFF1 = c.iff1;
        cpu.SetSP(0x3E00);
        ace.WriteByte(0x3E00, 0x00);
        ace.WriteByte(0x3E01, 0x31);
        ace.WriteByte(0x3100, 0x76);
        cpu.PC = 0;
        (void)cpu.Execute(20);

        ASSERT_EQ(deck.GetBlockCount(), c.saved ? 1u : 0u);
        if (!c.saved)
        {
            EXPECT_EQ(cpu.PC, 2);
            continue;
        }
        const auto& payload = deck.GetBlocks()[0].GetPayload<CassetteBlock::JupiterTAPBlock>();
        // DE - 1 bytes from IY + 1, then their XOR.
        EXPECT_EQ(payload.bytes, (std::vector<uint8_t>{0x01, 0x02, 0x04, 0x07}));
        EXPECT_EQ(payload.dataFlag, c.flag);
        EXPECT_EQ(cpu.PC, 0x3100);
        EXPECT_EQ(cpu.SP(), 0x3E02);
        EXPECT_EQ(cpu.DE(), 0xFFFF);
        EXPECT_EQ(cpu.F() & tolz80::FlagC, 0);
    }
}

// The xace test tape through the load road: the ACE is made, "load test" typed and the ROM's LOAD
// reads the first file's data block through the trap; the word it defines joins the dictionary.
TEST(JupiterTapeTest, RealTapeLoadsThroughTheROM)
{
    TOLCLI_REQUIRE_TESTDATA(rom_path, "roms/ace.rom");
    TOLCLI_REQUIRE_TESTDATA(tape, "formats/jupiter-ace/xace-test.tap");
    ACERig rig(ReadBytes(rom_path));
    ASSERT_NE(rig.host.CreateMachine(MachineModel::spectrum48), nullptr);
    ASSERT_EQ(rig.host.GetMedia().LoadFile(tape.string(), false), TQError::ok);
    Jupiter* ace = rig.ACE();
    ASSERT_NE(ace, nullptr);
    const CassetteDeck& deck = *rig.host.GetMedia().GetCassetteDeck();
    ASSERT_EQ(deck.GetBlockCount(), 4u);
    EXPECT_EQ(ace->GetLoaderCommand(deck), "load test");

    rig.host.Pause(false);
    for (int frame = 0; frame < 400 && deck.GetCurrentBlock() < 2; ++frame)
        rig.host.RunFrame(0);
    EXPECT_GE(deck.GetCurrentBlock(), 2u);

    // The header gives the data's length and address: 31 bytes at 0x3C51.
    const auto& header = deck.GetBlocks()[0].GetPayload<CassetteBlock::JupiterTAPBlock>().bytes;
    const auto& data = deck.GetBlocks()[1].GetPayload<CassetteBlock::JupiterTAPBlock>().bytes;
    const uint16_t length = static_cast<uint16_t>(header[11] | header[12] << 8);
    const uint16_t start = static_cast<uint16_t>(header[13] | header[14] << 8);
    ASSERT_EQ(length, data.size() - 1);
    for (uint16_t i = 0; i < length; ++i)
        EXPECT_EQ(ace->ReadByte(static_cast<uint16_t>(start + i)), data[i]) << i;

    std::vector<std::pair<uint32_t, std::string>> lines;
    ASSERT_EQ(ace->DumpBASICArea(lines), TQError::ok);
    EXPECT_EQ(lines[lines.size() - 2].second, "2 Words in RAM");
    EXPECT_EQ(lines.back().second, " TEST FORTH");
}

// bomber as TAP (ACE blocks, which make the ACE) and as TZX (standard speed blocks with the
// ROM's flag bytes; the TZX names no machine that the load road uses, so the ACE is made first, as
// --machine ace does): the loader command is typed, the trap loads the dictionary, its words are
// listed, and typing its last word runs the game's title screen.
struct BomberCase
{
    const char* file;
    bool makeACEFirst;
    // Bytes before a block's contents.
    size_t flagBytes;
};

void PrintTo(const BomberCase& c, std::ostream* os)
{
    *os << c.file;
}

class JupiterBomberTest : public testing::TestWithParam<BomberCase>
{
};

TEST_P(JupiterBomberTest, LoadsAndRunsOnTheRealROM)
{
    const BomberCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom_path, "roms/ace.rom");
    TOLCLI_REQUIRE_TESTDATA(tape, std::string("formats/jupiter-ace/rcmolina/") + c.file);
    ACERig rig(ReadBytes(rom_path));
    if (c.makeACEFirst)
    {
        ASSERT_NE(rig.host.CreateMachine(MachineModel::jupiter_ace), nullptr);
    }
    ASSERT_EQ(rig.host.GetMedia().LoadFile(tape.string(), true), TQError::ok);
    Jupiter* ace = rig.ACE();
    ASSERT_NE(ace, nullptr);
    const CassetteDeck& deck = *rig.host.GetMedia().GetCassetteDeck();
    EXPECT_EQ(ace->GetLoaderCommand(deck), "load bomber");
    // The header and the data are the last two blocks.
    const std::vector<TapeBlock>& blocks = deck.GetBlocks();
    ASSERT_GE(blocks.size(), 2u);
    const std::vector<uint8_t>& header = *blocks[blocks.size() - 2].GetData();
    const std::vector<uint8_t>& data = *blocks.back().GetData();

    // The header gives the dictionary's length and address.
    const size_t h = c.flagBytes;
    const auto length = static_cast<uint16_t>(header[h + 11] | header[h + 12] << 8);
    const auto start = static_cast<uint16_t>(header[h + 13] | header[h + 14] << 8);
    ASSERT_EQ(length + c.flagBytes + 1, data.size());
    const auto loaded = [&]
    {
        for (uint16_t i = 0; i < length; ++i)
        {
            if (ace->ReadByte(static_cast<uint16_t>(start + i)) != data[c.flagBytes + i])
                return false;
        }
        return true;
    };
    constexpr int kMaxFrames = 400;
    for (int frame = 0; frame < kMaxFrames && !loaded(); ++frame)
        rig.host.RunFrame(0);
    ASSERT_TRUE(loaded());
    std::vector<std::pair<uint32_t, std::string>> lines;
    ASSERT_EQ(ace->DumpBASICArea(lines), TQError::ok);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 3].second, "19 Words in RAM");
    EXPECT_TRUE(lines[lines.size() - 2].second.starts_with(" TITLE PLAY SCORE"))
        << lines[lines.size() - 2].second;

    // The ROM's editor takes the word; the title screen is drawn into video RAM.
    ASSERT_EQ(rig.host.GetKeyboardSpooler()->QueueKeys("title", true), TQError::ok);
    const auto screen_row = [&](uint16_t row)
    {
        std::string text;
        for (uint16_t column = 0; column < 32; ++column)
            text +=
                static_cast<char>(ace->ReadByte(static_cast<uint16_t>(0x2400 + row * 32 + column)));
        return text;
    };
    for (int frame = 0;
         frame < kMaxFrames && screen_row(14).find("Paul Robson") == std::string::npos; ++frame)
        rig.host.RunFrame(0);
    EXPECT_NE(screen_row(7).find(" Bomber "), std::string::npos) << screen_row(7);
    EXPECT_NE(screen_row(14).find(" by Paul Robson "), std::string::npos) << screen_row(14);
}

// clang-format off
const BomberCase kBomberCases[] = {
    {"bomber.tap", false, 0},
    {"bomber.tzx", true,  1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Tapes, JupiterBomberTest, testing::ValuesIn(kBomberCases),
                         [](const testing::TestParamInfo<BomberCase>& param_info)
                         {
                             const std::string name = param_info.param.file;
                             return name.substr(name.find('.') + 1);
                         });

} // namespace
