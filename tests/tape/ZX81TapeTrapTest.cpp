// The ZX80 and ZX81 tape traps against a deck: SAVE captured while the deck records, LOAD copied
// from the current block (a TZX block from after its name), the name read from memory, and the
// listing of the programs a tape holds. The machines run ROMs of our own; nothing executes.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TapeTestKit.h"
#include "models/ZX81.h"

using namespace tapetest;
using namespace CassetteBlock;

namespace
{

constexpr uint16_t kZX81ELine = 0x4014;
constexpr uint16_t kZX80ELine = 0x400A;

class ZX81TapeTrapTest : public ::testing::Test
{
protected:
    // A ZX81 (or a ZX80 on its own ROM) on the host; the ROMs are filled with the byte given.
    ZX81& Make(MachineModel model, uint8_t rom_byte = 0xFF)
    {
        for (const auto& [name, size] : {std::pair{"zx80.rom", 0x1000}, {"zx81.rom", 0x2000}})
        {
            const std::vector<char> bytes(size, static_cast<char>(rom_byte));
            std::ofstream(m_roms.Path() / name, std::ios::binary).write(bytes.data(), size);
        }
        m_cache = MakeROMCache(m_roms.Path());
        auto machine = std::make_unique<ZX81>(model, &host);
        machine->SetROMCache(m_cache.get());
        EXPECT_EQ(machine->Initialise(), TQError::ok);
        machine->GetZ80().tStates = 100;
        ZX81& zx81 = *machine;
        host.machine = std::move(machine);
        return zx81;
    }

    static void PokeWord(ZX81& machine, uint16_t address, uint16_t value)
    {
        machine.WriteByte(address, static_cast<uint8_t>(value));
        machine.WriteByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
    }

    // The CPU inside the tape routine: its IN at the address, interrupts off.
    static void AtRoutine(ZX81& machine, uint16_t in_address, uint16_t sp)
    {
        machine.GetCPU().currentInstructionAddress = in_address;
        machine.GetCPU().IFF1 = false;
        machine.GetCPU().SetSP(sp);
        machine.GetCPU().PC = static_cast<uint16_t>(in_address + 2);
    }

    std::vector<uint8_t> Memory(const ZX81& machine, uint16_t start, size_t count) const
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i)
            bytes.push_back(machine.ReadByte(static_cast<uint16_t>(start + i)));
        return bytes;
    }

    LogCapture log;
    FakeTapeHost host;

private:
    testsupport::TempDir m_roms;
    std::unique_ptr<ROMCache> m_cache;
};

// A TZX generalised-data block carrying the bytes one bit per symbol, as ZX81 tapes do.
TZXGeneralisedDataBlock ZX81TZXBlock(const std::vector<uint8_t>& bytes)
{
    TZXGeneralisedDataBlock block;
    block.asd = 2;
    block.bitsPerSymbol = 1;
    block.dataSymbols = {{0, {530, 520}}, {0, {530, 520, 530, 520}}};
    block.totd = static_cast<uint32_t>(bytes.size() * 8);
    block.dataStream = bytes;
    return block;
}

TEST_F(ZX81TapeTrapTest, ZX81SaveIsCapturedWhileTheDeckRecords)
{
    struct Case
    {
        const char* name;
        bool recording;
        bool interrupts;
        uint16_t returnWord;
        uint16_t eLine;
        bool trapped;
    };
    const Case cases[] = {
        {"a program", true, false, 0x0302, 0x4100, true},
        {"an almost empty program", true, false, 0x0302, 0x40FF, false},
        {"the deck not recording", false, false, 0x0302, 0x4100, false},
        {"interrupts on", true, true, 0x0302, 0x4100, false},
        {"called from elsewhere", true, false, 0x0301, 0x4100, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.deck->Reset();
        ZX81& zx81 = Make(MachineModel::zx81);
        if (c.recording)
            host.deck->Record();
        for (uint16_t a = 0x4009; a < 0x4100; ++a)
            zx81.WriteByte(a, static_cast<uint8_t>(a * 3));
        PokeWord(zx81, kZX81ELine, c.eLine);
        // The name "AB" at 0x7000: A, then B with bit 7 set.
        zx81.WriteByte(0x7000, 0x26);
        zx81.WriteByte(0x7001, 0x27 | 0x80);
        zx81.GetCPU().SetHL(0x7000);
        PokeWord(zx81, 0x7F00, c.returnWord);
        AtRoutine(zx81, 0x0F4B, 0x7F00);
        zx81.GetCPU().IFF1 = c.interrupts;
        const uint16_t pc = zx81.GetCPU().PC;

        zx81.TrapTapeSave(*host.deck);
        if (!c.trapped)
        {
            EXPECT_EQ(host.deck->GetBlockCount(), 0u);
            EXPECT_EQ(zx81.GetCPU().SP(), 0x7F00);
            EXPECT_EQ(zx81.GetCPU().PC, pc);
            continue;
        }
        ASSERT_EQ(host.deck->GetBlockCount(), 1u);
        const TapeBlock& block = host.deck->GetBlocks()[0];
        EXPECT_EQ(block.GetId(), TapeBlockId::zx81_program);
        EXPECT_EQ(block.GetPayload<ZX81Block>().program, Memory(zx81, 0x4009, c.eLine - 0x4009));
        EXPECT_EQ(block.GetPayload<ZX81Block>().name, "AB");
        EXPECT_EQ(zx81.GetCPU().SP(), 0x7F02);
        EXPECT_EQ(zx81.GetCPU().PC, 0x0207);
    }
}

TEST_F(ZX81TapeTrapTest, ZX80SaveIsCapturedAtItsLoopAndNeverWraps)
{
    struct Case
    {
        const char* name;
        uint16_t at;
        uint16_t eLine;
        bool trapped;
    };
    const Case cases[] = {
        {"a program", 0x01BC, 0x4100, true},
        {"elsewhere", 0x020C, 0x4100, false},
        // E_LINE - 0x4000 would wrap to nearly 64 KB.
        {"an edit line below the RAM", 0x01BC, 0x3FFF, false},
        {"nothing to save", 0x01BC, 0x4000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.deck->Reset();
        ZX81& zx80 = Make(MachineModel::zx80);
        host.deck->Record();
        PokeWord(zx80, kZX80ELine, c.eLine);
        AtRoutine(zx80, c.at, 0x7F00);
        const uint16_t pc = zx80.GetCPU().PC;
        zx80.TrapTapeSave(*host.deck);
        if (!c.trapped)
        {
            EXPECT_EQ(host.deck->GetBlockCount(), 0u);
            EXPECT_EQ(zx80.GetCPU().PC, pc);
            continue;
        }
        ASSERT_EQ(host.deck->GetBlockCount(), 1u);
        EXPECT_EQ(host.deck->GetBlocks()[0].GetId(), TapeBlockId::zx80_program);
        EXPECT_EQ(host.deck->GetBlocks()[0].GetPayload<ZX80Block>().program,
                  Memory(zx80, 0x4000, c.eLine - 0x4000));
        EXPECT_EQ(zx80.GetCPU().SP(), 0x7F02);
        EXPECT_EQ(zx80.GetCPU().PC, 0x0203);
    }
}

TEST_F(ZX81TapeTrapTest, TheNameEndsAtBit7OrAfterOnePassOfMemory)
{
    ZX81& zx81 = Make(MachineModel::zx81, 0x26);
    std::fill(zx81.GetRAM().begin(), zx81.GetRAM().end(), uint8_t{0x26});
    EXPECT_EQ(zx81.ReadTapeName(0x4000), std::string(0x10000, 'A'));
    zx81.WriteByte(0x4002, 0xA7);
    EXPECT_EQ(zx81.ReadTapeName(0x4000), "AAB");
    EXPECT_EQ(zx81.ReadTapeName(0x4002), "B");

    EXPECT_EQ(ZX81::TapeNameLength(std::vector<uint8_t>{}), 0u);
    EXPECT_EQ(ZX81::TapeNameLength(std::vector<uint8_t>{0xA6}), 1u);
    EXPECT_EQ(ZX81::TapeNameLength(std::vector<uint8_t>{0x26, 0x27, 0xA8, 0x00}), 3u);
    EXPECT_EQ(ZX81::TapeNameLength(std::vector<uint8_t>{0x26, 0x27}), 3u);
}

TEST_F(ZX81TapeTrapTest, LoadCopiesTheCurrentBlockAndStopsOnTheNext)
{
    const std::vector<uint8_t> image = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::vector<uint8_t> named = {0x26, 0x27, 0x28, 0x29 | 0x80};
    named.insert(named.end(), image.begin(), image.end());
    struct Case
    {
        const char* name;
        MachineModel model;
        TapeBlockId id;
        TapePayload payload;
        uint16_t at;
        uint16_t start; // where the image lands, 0 when not loaded
        uint16_t sp;
        uint16_t pc;
    };
    const Case cases[] = {
        {"ZX81 program", MachineModel::zx81, TapeBlockId::zx81_program, ZX81Block{image, "X"},
         0x038B, 0x4009, 0x7F04, 0x0207},
        {"ZX81 TZX block with a four-character name", MachineModel::zx81,
         TapeBlockId::generalised_data, ZX81TZXBlock(named), 0x038B, 0x4009, 0x7F04, 0x0207},
        {"ZX80 program", MachineModel::zx80, TapeBlockId::zx80_program, ZX80Block{image}, 0x020C,
         0x4000, 0x7F02, 0x0203},
        {"ZX81 elsewhere", MachineModel::zx81, TapeBlockId::zx81_program, ZX81Block{image, ""},
         0x020C, 0, 0x7F00, 0x020E},
        {"ZX80 elsewhere", MachineModel::zx80, TapeBlockId::zx80_program, ZX80Block{image}, 0x038B,
         0, 0x7F00, 0x038D},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.deck->Reset();
        ZX81& zx81 = Make(c.model);
        host.AddBlocks({{c.id, c.payload}, {TapeBlockId::zx81_program, ZX81Block{image, ""}}});
        host.deck->GoToBlock(0);
        host.deck->Stop();
        std::fill(zx81.GetRAM().begin(), zx81.GetRAM().end(), uint8_t{0xEE});
        AtRoutine(zx81, c.at, 0x7F00);

        zx81.TrapTapeLoad(*host.deck);
        EXPECT_EQ(zx81.GetCPU().SP(), c.sp);
        EXPECT_EQ(zx81.GetCPU().PC, c.pc);
        if (c.start == 0)
        {
            EXPECT_EQ(host.deck->GetCurrentBlock(), 0u);
            continue;
        }
        EXPECT_EQ(Memory(zx81, c.start, image.size()), image);
        EXPECT_EQ(zx81.ReadByte(static_cast<uint16_t>(c.start + image.size())), 0xEE);
        EXPECT_EQ(host.deck->GetCurrentBlock(), 1u);
        EXPECT_FALSE(host.deck->IsPlaying());
    }
}

TEST_F(ZX81TapeTrapTest, LoaderCommands)
{
    struct Case
    {
        MachineModel model;
        uint16_t ramSize;
        const char* command;
    };
    const Case cases[] = {{MachineModel::zx80, 16384, "LOAD"},
                          {MachineModel::zx81, 1024, "0 LOAD\"\""},
                          {MachineModel::zx81, 16384, "LOAD\"\""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        ZX81& machine = Make(c.model);
        machine.SetRAMSize(c.ramSize);
        EXPECT_EQ(machine.GetLoaderCommand(*host.deck), c.command);
    }
}

TEST_F(ZX81TapeTrapTest, LoadWithoutATapeOrDataLeavesTheROMWaiting)
{
    ZX81& zx81 = Make(MachineModel::zx81);
    AtRoutine(zx81, 0x038B, 0x7F00);
    zx81.TrapTapeLoad(*host.deck);
    EXPECT_EQ(zx81.GetCPU().PC, 0x038D);

    // A block without bytes: the deck walks past it and finds nothing to copy.
    host.AddBlocks({{TapeBlockId::zx81_program, ZX81Block{{}, ""}}});
    zx81.TrapTapeLoad(*host.deck);
    EXPECT_EQ(zx81.GetCPU().PC, 0x038D);
    EXPECT_EQ(zx81.GetCPU().SP(), 0x7F00);
}

} // namespace

namespace
{

// A ZX81 image: 116 bytes of system variables with D_FILE pointing after the program, the
// program, a collapsed display file and the end of the variables.
std::vector<uint8_t> ZX81Image(const std::vector<uint8_t>& program)
{
    std::vector<uint8_t> image(116);
    const auto d_file = static_cast<uint16_t>(0x407D + program.size());
    image[3] = static_cast<uint8_t>(d_file);
    image[4] = static_cast<uint8_t>(d_file >> 8);
    Append(image, program);
    Append(image, std::vector<uint8_t>(25, 0x76));
    image.push_back(0x80);
    return image;
}

// A ZX81 line: number (high byte first), length, the codes and NEWLINE.
std::vector<uint8_t> ZX81Line(uint16_t number, const std::vector<uint8_t>& codes)
{
    const auto length = static_cast<uint16_t>(codes.size() + 1);
    std::vector<uint8_t> line{static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
                              static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    Append(line, codes);
    line.push_back(0x76);
    return line;
}

TEST_F(ZX81TapeTrapTest, TheTapeListingNumbersTheProgramBlocksByPosition)
{
    ZX81& zx81 = Make(MachineModel::zx81);
    // 10 PRINT 1 with its hidden number, 20 CLS.
    const std::vector<uint8_t> program =
        Joined({ZX81Line(10, {0xF5, 0x1D, 0x7E, 0x81, 0, 0, 0, 0}), ZX81Line(20, {0xFB})});
    std::vector<uint8_t> named = {0x2B, 0x3A, 0x3F, 0x3F | 0x80};
    Append(named, ZX81Image(program));
    // A ZX80 image: VARS after line 10 PRINT 0, the program at offset 40.
    std::vector<uint8_t> zx80(40);
    zx80[8] = 0x2D;
    zx80[9] = 0x40;
    Append(zx80, {0x00, 0x0A, 0xF4, 0x1C, 0x76, 0x80});
    std::vector<uint8_t> no_program = ZX81Image({});
    no_program[3] = 0x7D;
    std::vector<uint8_t> cut_short = ZX81Image(program);
    cut_short.resize(130);
    host.AddBlocks({
        {TapeBlockId::zx81_program, ZX81Block{ZX81Image(program), ""}},
        {TapeBlockId::spectrum_tap, TAPBlock{SpectrumBlock(0xFF, {1, 2, 3})}},
        {TapeBlockId::zx81_program, ZX81Block{ZX81Image({ZX81Line(5, {0xFB})}), ""}},
        {TapeBlockId::generalised_data, ZX81TZXBlock(named)},
        {TapeBlockId::zx80_program, ZX80Block{zx80}},
        {TapeBlockId::zx81_program, ZX81Block{std::vector<uint8_t>(117, 0x40), ""}},
        {TapeBlockId::zx81_program, ZX81Block{no_program, ""}},
        {TapeBlockId::zx81_program, ZX81Block{cut_short, ""}},
    });
    log.Clear();

    BASICListing lines;
    ASSERT_EQ(zx81.DumpBASICFromTape(*host.deck, lines), TQError::ok);
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(line.second);
    const std::vector<std::string> expected = {
        "--- START OF TAPE ---",
        "--- ZX81 TAPE BLOCK 1 ---",
        "  10 PRINT 1",
        "  20 CLS ",
        "--- ZX81 TAPE BLOCK 3 ---",
        "   5 CLS ",
        "--- ZX81 TAPE BLOCK (TZX) 4 ---",
        "  10 PRINT 1",
        "  20 CLS ",
        "--- ZX80 TAPE BLOCK 5 ---",
        "  10 PRINT 0",
        "--- ZX81 TAPE BLOCK 6 ---",
        "--- ZX81 TAPE BLOCK 7 ---",
        "--- ZX81 TAPE BLOCK 8 ---",
        "--- END OF TAPE ---",
    };
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(
        log.StartingWith("[ZX81] "),
        (std::vector<std::string>{"[ZX81] dfile <= zx81utils::sysconstant::ProgramStartAddress",
                                  "[ZX81] programOffsetInTape + programLength > data.size()"}));
    EXPECT_TRUE(log.Contains(LogSeverity::error,
                             "[ZX81] dfile <= zx81utils::sysconstant::ProgramStartAddress"));
}

} // namespace
