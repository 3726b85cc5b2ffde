// The ACE reader and writer: the size limits, the ED codes and their faults, RAMTOP and the RAM
// size it gives, the register block, the decoded size, runs of the writer, machines written and
// read back, and the real snapshot of the shared material.

#include <gtest/gtest.h>

#include "SnapshotTestKit.h"
#include "models/Jupiter.h"
#include "snapshots/SnapshotReaderACE.h"
#include "snapshots/SnapshotWriterACE.h"
#include "support/TestData.h"

using namespace snaptest;

namespace
{

// An image of the address space from 0 to ram_top with a pattern in every RAM byte (runs of eight,
// so that even 51K fit in a file), RAMTOP and a register block with distinct values (PC $1234, SP
// $7F00, IM 2, IFF2 only, I $3F, R $A5).
std::vector<uint8_t> PatternImage(uint32_t ram_top, uint32_t ramtop_field)
{
    std::vector<uint8_t> image(ram_top + 1, 0);
    for (uint32_t address = 0x2000; address <= ram_top; ++address)
        image[address] = static_cast<uint8_t>((address >> 3) * 7 + (address >> 11));
    image[0x2080] = static_cast<uint8_t>(ramtop_field);
    image[0x2081] = static_cast<uint8_t>(ramtop_field >> 8);
    std::fill(image.begin() + 0x2100, image.begin() + 0x2144, uint8_t{0});
    const uint16_t pairs[12] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C,
                                0x7F00, 0x1234, 0x1112, 0x1314, 0x1516, 0x1718};
    for (size_t slot = 0; slot < 12; ++slot)
    {
        image[0x2100 + slot * 4] = static_cast<uint8_t>(pairs[slot]);
        image[0x2101 + slot * 4] = static_cast<uint8_t>(pairs[slot] >> 8);
    }
    image[0x2130] = 2;
    image[0x2134] = 0;
    image[0x2138] = 7;
    image[0x213C] = 0x3F;
    image[0x2140] = 0xA5;
    return image;
}

// The image from 0x2000 in the file's codes, with or without the end marker.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& image, bool end_marker = true)
{
    const std::span<const uint8_t> data = std::span(image).subspan(0x2000);
    std::vector<uint8_t> file = SnapshotWriterACE::Compress(data, data.size() * 3);
    if (!end_marker)
        file.resize(file.size() - 2);
    return file;
}

class SnapshotReaderACETest : public ::testing::Test
{
protected:
    TQError Load(const std::vector<uint8_t>& bytes)
    {
        LogCapture::Get().Clear();
        host.fileInfo.Clear();
        host.created.clear();
        reader = std::make_unique<SnapshotReaderACE>(host, MakeSource(bytes, "t.ace"));
        return reader->Load();
    }
    Jupiter* ACE() const { return dynamic_cast<Jupiter*>(host.machine.get()); }
    bool Logged(LogSeverity severity, const std::string& text) const
    {
        return LogCapture::Get().Find("[ACER] " + text) == static_cast<int32_t>(severity);
    }

    SettingsGuard settings;
    FakeHost host;
    std::unique_ptr<SnapshotReaderACE> reader;
};

TEST_F(SnapshotReaderACETest, FileSizeIsCheckedBeforeAnyMachine)
{
    struct Case
    {
        size_t size;
        bool refused;
    };
    const Case cases[] = {{0, true}, {127, true}, {128, false}, {57344, false}, {57345, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        const TQError result = Load(std::vector<uint8_t>(c.size, 0x00));
        const std::string message =
            "Invalid file size for an ACE snapshot: " + std::to_string(c.size) + " bytes";
        if (c.refused)
        {
            EXPECT_EQ(result, TQError::snapshot_bad_size);
            EXPECT_TRUE(Logged(LogSeverity::error, message));
            EXPECT_EQ(host.fileInfo.GetLines(), std::vector<std::string>{message});
            EXPECT_TRUE(host.created.empty());
        }
        else
        {
            // Past the size check: zeros decode as data with RAMTOP 0, a 51K machine.
            EXPECT_FALSE(Logged(LogSeverity::error, message));
            EXPECT_EQ(host.created, std::vector<MachineModel>{MachineModel::jupiter_ace});
        }
    }
}

TEST_F(SnapshotReaderACETest, RAMTOPSizesTheMachine)
{
    struct Case
    {
        const char* name;
        uint32_t ramTop;
        uint16_t ramtopField;
        TQError result;
        std::vector<std::pair<LogSeverity, std::string>> messages;
        uint16_t loadedTop;
    };
    const Case cases[] = {
        {"3k",
         0x3FFF,
         0x4000,
         TQError::ok,
         {{LogSeverity::info, "Uncompressed image size: 16384 bytes"},
          {LogSeverity::info, "Memory size 3K"}},
         0x3FFF},
        {"19k",
         0x7FFF,
         0x8000,
         TQError::ok,
         {{LogSeverity::info, "Uncompressed image size: 32768 bytes"},
          {LogSeverity::info, "Memory size 19K"}},
         0x7FFF},
        {"51k",
         0xFFFF,
         0x0000,
         TQError::ok,
         {{LogSeverity::info, "Uncompressed image size: 65536 bytes"},
          {LogSeverity::info, "Memory size 51K"}},
         0xFFFF},
        // Not a multiple of 16 KB: a 3K machine, which cannot take data past 0x4000.
        {"0x5000 with data past 0x4000",
         0x4FFF,
         0x5000,
         TQError::bad_snapshot,
         {{LogSeverity::warning, "Unexpected ramTop size of 0x5000"},
          {LogSeverity::warning, "Unexpected RAMTOP value of 0x5000"},
          {LogSeverity::info, "Memory size 3K"}},
         0x3FFF},
        {"0x5000 without",
         0x3FFF,
         0x5000,
         TQError::ok,
         {{LogSeverity::warning, "Unexpected ramTop size of 0x5000"},
          {LogSeverity::warning, "Unexpected RAMTOP value of 0x5000"}},
         0x3FFF},
        {"0x3000",
         0x3FFF,
         0x3000,
         TQError::bad_snapshot,
         {{LogSeverity::error, "Invalid RAMTOP value of 0x3000"}},
         0},
        // More data than RAMTOP gives RAM for.
        {"19k RAMTOP over 35k of data", 0xBFFF, 0x8000, TQError::bad_snapshot, {}, 0x7FFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(Encode(PatternImage(c.ramTop, c.ramtopField))), c.result);
        for (const auto& [severity, text] : c.messages)
            EXPECT_TRUE(Logged(severity, text)) << text;
        EXPECT_FALSE(Logged(LogSeverity::warning, "EOF marker (ED,00) not found"));
        if (c.loadedTop != 0)
        {
            ASSERT_NE(ACE(), nullptr);
            EXPECT_EQ(ACE()->GetRAMTop(), c.loadedTop);
        }
    }
}

TEST_F(SnapshotReaderACETest, RegistersAndRAMAreRestored)
{
    const std::vector<uint8_t> image = PatternImage(0x7FFF, 0x8000);
    ASSERT_EQ(Load(Encode(image)), TQError::ok);
    Jupiter& ace = *ACE();
    const tolz80::Z80& cpu = ace.GetZ80();
    const std::vector<uint16_t> pairs = {cpu.AF(),  cpu.BC(),  cpu.DE(),  cpu.HL(),
                                         cpu.IX(),  cpu.IY(),  cpu.SP(),  cpu.PC,
                                         cpu.AF2(), cpu.BC2(), cpu.DE2(), cpu.HL2()};
    EXPECT_EQ(pairs, (std::vector<uint16_t>{0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x7F00,
                                            0x1234, 0x1112, 0x1314, 0x1516, 0x1718}));
    EXPECT_EQ(cpu.IM, 2);
    EXPECT_FALSE(cpu.IFF1);
    EXPECT_TRUE(cpu.IFF2);
    EXPECT_EQ(cpu.I, 0x3F);
    EXPECT_EQ(cpu.VisibleR(), 0xA5);
    EXPECT_EQ(cpu.RBit7, 0x80);

    // The last copies of each area: video RAM from 0x2400, character RAM from 0x2C00, user RAM
    // from 0x3C00, all of the expansion.
    const std::vector<uint8_t>& ram = ace.GetRAM();
    for (uint32_t i = 0; i < 1024; ++i)
    {
        ASSERT_EQ(ram[i], image[0x2400 + i]) << i;
        ASSERT_EQ(ram[1024 + i], image[0x2C00 + i]) << i;
        ASSERT_EQ(ram[2048 + i], image[0x3C00 + i]) << i;
    }
    for (uint32_t address = 0x4000; address < 0x8000; ++address)
        ASSERT_EQ(ace.ReadByte(static_cast<uint16_t>(address)), image[address]) << address;
}

TEST_F(SnapshotReaderACETest, DamagedCodesStopDecodingWithAWarning)
{
    const std::vector<uint8_t> good = Encode(PatternImage(0x3FFF, 0x4000), false);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> file;
        TQError result;
        std::string warning;
        std::string size;
    };
    std::vector<uint8_t> final_marker = good;
    final_marker.push_back(0xED);
    std::vector<uint8_t> no_repeat_byte = good;
    Append(no_repeat_byte, std::vector<uint8_t>{0xED, 0x05});
    // 0x2000 + 0xE000 bytes fill the image; one more byte, or a run, passes its end.
    std::vector<uint8_t> full = Encode(PatternImage(0xFFFF, 0x0000), false);
    std::vector<uint8_t> past_single = full;
    past_single.push_back(0x01);
    std::vector<uint8_t> past_run = full;
    Append(past_run, std::vector<uint8_t>{0xED, 0x02, 0x01});
    const std::vector<uint8_t> short_image(128, 0x01);
    const Case cases[] = {
        {"no end marker", good, TQError::ok, "", "16384"},
        {"final marker", final_marker, TQError::ok,
         "Bad image: The final byte is an ED marker (expected a byte to follow)", "16384"},
        {"no repeat byte", no_repeat_byte, TQError::ok,
         "Bad image: out of input for the ED repeat byte", "16384"},
        {"single past the end", past_single, TQError::ok,
         "Bad image: the single byte would exceed output buffer", "65536"},
        {"run past the end", past_run, TQError::ok,
         "Bad image: repeated byte would exceed output buffer", "65536"},
        // Decoding stops short of the R slot.
        {"short image", short_image, TQError::bad_snapshot, "", "8320"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.file), c.result);
        if (!c.warning.empty())
        {
            EXPECT_TRUE(Logged(LogSeverity::warning, c.warning));
        }
        if (!c.size.empty())
        {
            EXPECT_TRUE(Logged(LogSeverity::warning, "EOF marker (ED,00) not found"));
            EXPECT_TRUE(Logged(LogSeverity::info, "Uncompressed image size: " + c.size + " bytes"));
        }
    }
    EXPECT_TRUE(Logged(LogSeverity::error, "Invalid decoompressed memory size of 8320 bytes"));
}

TEST_F(SnapshotReaderACETest, DecodedImageMustReachTheExpansionRAM)
{
    // The register block is there, but the image ends before 0x4000: refused without a word.
    std::vector<uint8_t> image = PatternImage(0x3FFF, 0x4000);
    image.resize(0x3000);
    ASSERT_EQ(Load(Encode(image)), TQError::bad_snapshot);
    EXPECT_TRUE(Logged(LogSeverity::info, "Uncompressed image size: 12288 bytes"));
    EXPECT_EQ(LogCapture::Get().CountStartingWith("[ACER] Invalid"), 0u);
}

TEST_F(SnapshotReaderACETest, RunsAreCodedUpTo240)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        std::vector<uint8_t> codes;
    };
    const Case cases[] = {
        {"240", std::vector<uint8_t>(240, 0x11), {0xED, 0xF0, 0x11, 0xED, 0x00}},
        {"241", std::vector<uint8_t>(241, 0x11), {0xED, 0xF0, 0x11, 0x11, 0xED, 0x00}},
        {"242", std::vector<uint8_t>(242, 0x11), {0xED, 0xF0, 0x11, 0x11, 0x11, 0xED, 0x00}},
        {"243", std::vector<uint8_t>(243, 0x11), {0xED, 0xF0, 0x11, 0xED, 0x03, 0x11, 0xED, 0x00}},
        {"lone ED", {0x01, 0xED, 0x02}, {0x01, 0xED, 0x01, 0xED, 0x02, 0xED, 0x00}},
        {"two EDs", {0xED, 0xED}, {0xED, 0x02, 0xED, 0xED, 0x00}},
        {"pair and single", {0x05, 0x05, 0x06}, {0x05, 0x05, 0x06, 0xED, 0x00}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SnapshotWriterACE::Compress(c.data, c.data.size() * 3), c.codes);
    }
    // Codes that would not fit the buffer give nothing; the end marker is not counted.
    EXPECT_TRUE(SnapshotWriterACE::Compress(std::vector<uint8_t>{0xED}, 2).empty());
    EXPECT_EQ(SnapshotWriterACE::Compress(std::vector<uint8_t>{0x01, 0x02}, 2).size(), 4u);
}

TEST_F(SnapshotReaderACETest, WrittenMachinesReadBackEqual)
{
    for (const uint16_t kilobytes : {3, 19, 51})
    {
        SCOPED_TRACE(kilobytes);
        ASSERT_NE(host.CreateMachineOfModel(MachineModel::jupiter_ace), nullptr);
        Jupiter& saved = *ACE();
        ASSERT_TRUE(saved.SetRAMSize(static_cast<uint16_t>(kilobytes * 1024)));
        std::vector<uint8_t>& ram = saved.GetRAM();
        // Runs of six, a lone ED now and then.
        for (size_t i = 0; i < ram.size(); ++i)
            ram[i] = i % 101 == 0 ? 0xED : static_cast<uint8_t>(i / 6);
        tolz80::Z80& cpu = saved.GetZ80();
        cpu.SetAF(0x1234);
        cpu.SetHL2(0xBEEF);
        cpu.SetSP(0x3F00);
        cpu.PC = 0x0ABC;
        cpu.IM = 1;
        cpu.IFF1 = cpu.IFF2 = true;
        cpu.I = 0x12;
        cpu.SetVisibleR(0x85);
        const tolz80::Z80Registers registers = cpu.GetRegisters();
        const std::vector<uint8_t> saved_ram = ram;

        SnapshotWriterACE writer(host);
        ASSERT_EQ(writer.Write(), TQError::ok);
        ASSERT_EQ(writer.GetBlocks().size(), 1u);
        const std::vector<uint8_t> file = writer.GetBlocks().front();
        ASSERT_GE(file.size(), 2u);
        EXPECT_EQ(file[file.size() - 2], 0xED);
        EXPECT_EQ(file.back(), 0x00);

        ASSERT_EQ(Load(file), TQError::ok);
        ASSERT_NE(ACE(), nullptr);
        EXPECT_EQ(ACE()->GetRAM(), saved_ram);
        tolz80::Z80Registers loaded = ACE()->GetZ80().GetRegisters();
        EXPECT_EQ(loaded.pairs[tolz80::PairAF], 0x1234);
        EXPECT_EQ(loaded.pairs[tolz80::PairHL2], 0xBEEF);
        EXPECT_EQ(loaded.pairs[tolz80::PairSP], 0x3F00);
        EXPECT_EQ(loaded.PC, registers.PC);
        EXPECT_EQ(loaded.IM, 1);
        EXPECT_TRUE(loaded.IFF1 && loaded.IFF2);
        EXPECT_EQ(loaded.I, 0x12);
        EXPECT_EQ(ACE()->GetZ80().VisibleR(), 0x85);
    }
}

TEST_F(SnapshotReaderACETest, WriterRefusesOtherModelsAndImagesThatGrow)
{
    MakePatternMachine(host, MachineModel::spectrum48);
    SnapshotWriterACE spectrum(host);
    EXPECT_EQ(spectrum.Write(), TQError::cancelled);
    EXPECT_TRUE(spectrum.GetBlocks().empty());

    // Lone ED bytes take three bytes each: the codes would be larger than the memory.
    ASSERT_NE(host.CreateMachineOfModel(MachineModel::jupiter_ace), nullptr);
    std::vector<uint8_t>& ram = ACE()->GetRAM();
    for (size_t i = 0; i < ram.size(); ++i)
        ram[i] = i % 2 == 0 ? 0xED : 0x00;
    LogCapture::Get().Clear();
    SnapshotWriterACE writer(host);
    EXPECT_EQ(writer.Write(), TQError::out_of_memory);
    EXPECT_TRUE(writer.GetBlocks().empty());
    EXPECT_EQ(LogCapture::Get().Find("[ACEW] Unable to compress the Jupiter memory image"), 2);
}

// The manual's example snapshot: its RAMTOP field is 0, so it loads as a 51K machine, with the
// registers its block holds and the dictionary it was saved with.
TEST_F(SnapshotReaderACETest, RealSnapshotLoads)
{
    TOLCLI_REQUIRE_TESTDATA(path, "formats/jupiter-ace/rcmolina/hello.ace");
    ASSERT_EQ(Load(ReadTestFile(path)), TQError::ok);
    EXPECT_TRUE(Logged(LogSeverity::info, "Uncompressed image size: 32768 bytes"));
    EXPECT_TRUE(Logged(LogSeverity::info, "Memory size 51K"));
    const tolz80::Z80& cpu = ACE()->GetZ80();
    EXPECT_EQ(cpu.SP(), 0x7FFC);
    EXPECT_EQ(cpu.PC, 0x0038);
    EXPECT_EQ(cpu.IX(), 0x3C00);
    EXPECT_EQ(cpu.IM, 1);
    // Re-saved, it reads back the same.
    const std::vector<uint8_t> ram = ACE()->GetRAM();
    SnapshotWriterACE writer(host);
    ASSERT_EQ(writer.Write(), TQError::ok);
    ASSERT_EQ(Load(writer.GetBlocks().front()), TQError::ok);
    EXPECT_EQ(ACE()->GetRAM(), ram);
}

} // namespace
