// The SP reader and writer: the header checks, the model chosen by where the block ends, the
// interrupt mode from the status word, the block placed in zeroed RAM, files that stop short of
// their block, and machines written and read back.

#include <gtest/gtest.h>

#include "SnapshotTestKit.h"
#include "snapshots/SnapshotReaderSP.h"
#include "snapshots/SnapshotWriterSP.h"

using namespace snaptest;

namespace
{

// An SP header with distinct registers (PC $8123, SP $FF00) over the memory block given.
std::vector<uint8_t> BuildSP(uint16_t start, std::span<const uint8_t> block, uint16_t status = 0x25,
                             uint8_t border = 0xFD)
{
    // Bytes 6 to 25 count up from $01, so the register pairs all differ and a swapped pair or a
    // reversed byte order shows. The pairs lie low byte first: bytes 6 and 7, $01 $02, must arrive
    // as BC = $0201.
    const uint8_t header[38] = {'S',  'P',  0,    0,    0,      0,    0x01, 0x02, 0x03, 0x04,
                                0x05, 0x06, 0x07, 0x08, 0x09,   0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                0x0F, 0x10, 0x11, 0x12, 0x13,   0x14, 0x95, 0x3F, 0x00, 0xFF,
                                0x23, 0x81, 0,    0,    border, 0,    0,    0};
    std::vector<uint8_t> file(header, header + 38);
    // The length, start and status fields are left 0 above and patched here, low byte first. The
    // length comes from the block itself, so a test that wants a header that disagrees with its
    // data must change the file afterwards.
    file[2] = static_cast<uint8_t>(block.size());
    file[3] = static_cast<uint8_t>(block.size() >> 8);
    file[4] = static_cast<uint8_t>(start);
    file[5] = static_cast<uint8_t>(start >> 8);
    file[36] = static_cast<uint8_t>(status);
    file[37] = static_cast<uint8_t>(status >> 8);
    Append(file, block);
    return file;
}

// Every register the format holds, and the interrupt flip-flops.
std::vector<uint16_t> Registers(const tolz80::Z80& cpu)
{
    // R and IM are not in this list, so a test that compares two machines through it has to check
    // those two separately.
    return {cpu.AF(),  cpu.BC(),  cpu.DE(), cpu.HL(), cpu.IX(), cpu.IY(), cpu.AF2(), cpu.BC2(),
            cpu.DE2(), cpu.HL2(), cpu.SP(), cpu.PC,   cpu.I,    cpu.IFF1, cpu.IFF2};
}

// One host serves all the cases of a test, so Load clears the records of the case before. The
// reader is a member to let a test question it after the load has ended.
class SnapshotReaderSPTest : public ::testing::Test
{
protected:
    TQError Load(const std::vector<uint8_t>& bytes)
    {
        LogCapture::Get().Clear();
        host.fileInfo.Clear();
        host.created.clear();
        reader = std::make_unique<SnapshotReaderSP>(host, MakeSource(bytes, "t.sp"));
        return reader->Load();
    }

    // Members are destroyed in reverse order: the reader goes before the host it was built on, and
    // the settings guard goes last.
    SettingsGuard settings;
    FakeHost host;
    std::unique_ptr<SnapshotReaderSP> reader;
};

TEST_F(SnapshotReaderSPTest, BadFilesAreRefusedBeforeAnyMachine)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        TQError expected;
        std::string message;
    };
    std::vector<uint8_t> signature = BuildSP(0x4000, {});
    signature[1] = 'Q';
    // The byte is removed after BuildSP has written the header, so the header still gives 100
    // bytes while 99 follow it.
    std::vector<uint8_t> short_block = BuildSP(0x4000, std::vector<uint8_t>(100, 1));
    short_block.pop_back();
    // The two range cases sit just outside the limits: $3FFF is the last ROM address, and $C000 +
    // $4001 = $10001 is one more than the 64 KB address space holds.
    const Case cases[] = {
        {"37 bytes", std::vector<uint8_t>(37, 'S'), TQError::snapshot_bad_size,
         "[SPR ] The size of the .sp file is less than the expected 38 bytes minimum"},
        {"signature", signature, TQError::bad_snapshot,
         "[SPR ] The .sp file signature is not valid"},
        {"start in ROM", BuildSP(0x3FFF, std::vector<uint8_t>(4, 0)), TQError::bad_snapshot,
         "[SPR ] Invalid memory start/length values. Start = 16383, length = 4"},
        {"one past the top", BuildSP(0xC000, std::vector<uint8_t>(0x4001, 0)),
         TQError::bad_snapshot,
         "[SPR ] Invalid memory start/length values. Start = 49152, length = 16385"},
        // The header promises more than the file holds.
        {"block cut short", short_block, TQError::snapshot_bad_size,
         "[SPR ] The .sp file holds 99 bytes of memory, not the 100 bytes its header gives"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.bytes), c.expected);
        EXPECT_EQ(LogCapture::Get().Find(c.message), 2);
        // Load emptied this list, so an empty list means that the refused file itself asked for no
        // machine.
        EXPECT_TRUE(host.created.empty());
        EXPECT_FALSE(reader->HasTouchedMachine());
    }
}

TEST_F(SnapshotReaderSPTest, BlockEndDecidesTheModelAndRAMOutsideItIsZero)
{
    struct Case
    {
        const char* name;
        uint16_t start;
        uint32_t length;
        MachineModel model;
    };
    // The second and third cases stand on either side of the boundary: $4000 + $4000 = $8000 still
    // fits a 16K machine, while one more byte ends at $8001 and needs a 48K.
    const Case cases[] = {
        {"empty block", 0x4000, 0, MachineModel::spectrum16},
        {"ends at $8000", 0x4000, 0x4000, MachineModel::spectrum16},
        {"one byte more", 0x4000, 0x4001, MachineModel::spectrum48},
        {"ends at the top", 0xC000, 0x4000, MachineModel::spectrum48},
        {"in the middle", 0x9000, 0x10, MachineModel::spectrum48},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // This runs before Load, which clears host.created, so the list checked below names the
        // machine that the file asked for and not this one.
        MakePatternMachine(host, MachineModel::spectrum48);
        std::vector<uint8_t> block(c.length);
        // The values run from 1 to 251 and are never 0, so a block byte cannot pass for cleared
        // RAM. The period of 251 also shows a shift by 256 bytes: byte 0 is 1, byte 256 is 6.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(i % 251 + 1);
        ASSERT_EQ(Load(BuildSP(c.start, block)), TQError::ok);
        ASSERT_EQ(host.created, std::vector<MachineModel>{c.model});
        Speccy48& m = *host.Spectrum();
        const uint32_t top = c.model == MachineModel::spectrum16 ? 0x8000 : 0x10000;
        // The counter has 32 bits because the upper limit $10000 does not fit in 16; a 16-bit
        // counter would wrap to 0 and the loop would not end.
        for (uint32_t address = 0x4000; address < top; ++address)
        {
            const bool inside = address >= c.start && address < c.start + c.length;
            const uint8_t expected = inside ? block[address - c.start] : 0;
            // An assertion that ends the test is used here because one misplaced block would
            // otherwise report thousands of bytes.
            ASSERT_EQ(m.ReadByte(static_cast<uint16_t>(address)), expected) << address;
        }
    }
}

TEST_F(SnapshotReaderSPTest, HeaderGoesIntoTheRegisters)
{
    struct Case
    {
        uint16_t status;
        uint8_t im;
        bool iff1;
        bool iff2;
    };
    // Bit 0 is IFF1 and bit 2 is IFF2. Bit 3 selects IM 0 and wins over bit 1, which selects IM 2;
    // with neither set the mode is 1. So $0022 gives IM 2, while $000A, with bits 1 and 3 both
    // set, gives IM 0.
    const Case cases[] = {
        {0x0000, 1, false, false}, {0x0001, 1, true, false},  {0x0004, 1, false, true},
        {0x0022, 2, false, false}, {0x0008, 0, false, false}, {0x000A, 0, false, false},
        {0xFFFF, 0, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(Load(BuildSP(0x4000, {}, c.status)), TQError::ok);
        Speccy48& m = *host.Spectrum();
        const tolz80::Z80& cpu = m.GetZ80();
        EXPECT_EQ(cpu.BC(), 0x0201);
        EXPECT_EQ(cpu.DE(), 0x0403);
        EXPECT_EQ(cpu.HL(), 0x0605);
        EXPECT_EQ(cpu.AF(), 0x0807);
        EXPECT_EQ(cpu.IX(), 0x0A09);
        EXPECT_EQ(cpu.IY(), 0x0C0B);
        EXPECT_EQ(cpu.BC2(), 0x0E0D);
        EXPECT_EQ(cpu.DE2(), 0x100F);
        EXPECT_EQ(cpu.HL2(), 0x1211);
        EXPECT_EQ(cpu.AF2(), 0x1413);
        EXPECT_EQ(cpu.VisibleR(), 0x95);
        EXPECT_EQ(cpu.I, 0x3F);
        EXPECT_EQ(cpu.SP(), 0xFF00);
        EXPECT_EQ(cpu.PC, 0x8123);
        // The header's border byte is $FD, whose low three bits are 5; the upper bits are masked
        // off and not compared.
        EXPECT_EQ(m.GetLastFEValue() & 7, 5);
        EXPECT_EQ(cpu.IM, c.im);
        EXPECT_EQ(cpu.IFF1, c.iff1);
        EXPECT_EQ(cpu.IFF2, c.iff2);
    }
}

TEST_F(SnapshotReaderSPTest, WrittenMachinesReadBackEqual)
{
    struct Case
    {
        MachineModel model;
        uint8_t im;
        uint16_t length;
    };
    const Case cases[] = {
        {MachineModel::spectrum16, 2, 0x4000},
        {MachineModel::spectrum48, 0, 0xC000},
        {MachineModel::spectrum48, 1, 0xC000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(MachineModelToString(c.model) + " IM " + std::to_string(c.im));
        Speccy48& saved = MakePatternMachine(host, c.model);
        saved.GetZ80().IM = c.im;
        // R gets a value with bit 7 set, the bit that the Z80's refresh count leaves alone, so the
        // comparison at the end covers all eight bits.
        saved.GetZ80().SetVisibleR(0xC7);
        SnapshotWriterSP writer(host);
        ASSERT_EQ(writer.Write(), TQError::ok);
        std::vector<uint8_t> file;
        for (const std::vector<uint8_t>& block : writer.GetBlocks())
            Append(file, block);
        ASSERT_EQ(file.size(), 38u + c.length);
        EXPECT_EQ(file[2] | file[3] << 8, c.length);
        EXPECT_EQ(file[4] | file[5] << 8, 0x4000);
        // Status: IFF2 only, the mode's bit, bit 5 always.
        const uint8_t mode_bits = c.im == 0 ? 0x08 : c.im == 2 ? 0x02 : 0x00;
        // For IM 0, 1 and 2 the expected bytes are $2C, $24 and $26.
        EXPECT_EQ(file[36], 0x04 | mode_bits | 0x20);
        EXPECT_EQ(file[37], 0);
        EXPECT_EQ(file[32] | file[33] | file[35], 0);

        // The registers, RAM and border are copied before Load, because the load makes the host
        // create another machine; `saved` is not used after that point.
        const std::vector<uint16_t> registers = Registers(saved.GetZ80());
        const std::vector<uint8_t> ram = saved.GetRAM();
        const uint8_t border = saved.GetLastFEValue() & 7;
        ASSERT_EQ(Load(file), TQError::ok);
        ASSERT_EQ(host.created, std::vector<MachineModel>{c.model});
        const Speccy48& loaded = *host.Spectrum();
        const tolz80::Z80& cpu = loaded.GetZ80();
        // The comparison stops at c.length, the part of RAM that the file holds: 16 KB for the 16K
        // model and 48 KB for the 48K.
        EXPECT_TRUE(std::equal(ram.begin(), ram.begin() + c.length, loaded.GetRAM().begin()));
        EXPECT_EQ(loaded.GetLastFEValue() & 7, border);
        EXPECT_EQ(Registers(cpu), registers);
        EXPECT_EQ(cpu.VisibleR(), 0xC7);
        EXPECT_EQ(cpu.IM, c.im);
    }
}

TEST_F(SnapshotReaderSPTest, The128KModelsHaveNoSPForm)
{
    // This has to be set before the machine is made, so that a 128 exists and the refusal comes
    // from the writer.
    host.build128 = true;
    MakePatternMachine(host, MachineModel::spectrum128);
    SnapshotWriterSP writer(host);
    EXPECT_EQ(writer.Write(), TQError::unsupported_hardware);
    // A refused write must leave no blocks, or a caller could save part of a snapshot.
    EXPECT_TRUE(writer.GetBlocks().empty());
}

} // namespace
