// The SNA reader on small files built here: sizes, registers, the PC popped from the stack, the
// border, and what a 128K file asks for.

#include <gtest/gtest.h>

#include "SnapshotTestKit.h"
#include "snapshots/SnapshotLoad.h"
#include "snapshots/SnapshotReaderSNA.h"

using namespace snaptest;

namespace
{

// Each Load builds a new reader over the given bytes but clears neither the log nor host.created,
// so a test that loads more than once has to clear what it checks, or look for text that only one
// of its loads can produce. The host is shared by all loads of a test.
class SnapshotReaderSNATest : public ::testing::Test
{
protected:
    TQError Load(const std::vector<uint8_t>& bytes)
    {
        reader = std::make_unique<SnapshotReaderSNA>(host, MakeSource(bytes, "t.sna"));
        return reader->Load();
    }

    SettingsGuard settings;
    FakeHost host;
    std::unique_ptr<SnapshotReaderSNA> reader;
};

// A 48K file is 27 header bytes plus 49152 of RAM, 49179 in all, so 49178 and 49180 miss it by one
// on either side. 131102 and 147486 each fall one byte short of an accepted 128K size.
TEST_F(SnapshotReaderSNATest, SizesOtherThanThe48KAnd128KFilesAreRefused)
{
    struct Case
    {
        size_t size;
        TQError expected;
        std::string message;
    };
    const Case cases[] = {
        {0, TQError::snapshot_bad_size,
         "[SNAR] The size of the .sna file is less than the expected 27 bytes minimum"},
        {26, TQError::snapshot_bad_size,
         "[SNAR] The size of the .sna file is less than the expected 27 bytes minimum"},
        {27, TQError::snapshot_bad_size,
         "[SNAR] Cannot determine the .sna type (48k/128k) from its length of 27 bytes"},
        {49178, TQError::snapshot_bad_size,
         "[SNAR] Cannot determine the .sna type (48k/128k) from its length of 49178 bytes"},
        {49180, TQError::snapshot_bad_size,
         "[SNAR] Cannot determine the .sna type (48k/128k) from its length of 49180 bytes"},
        {131102, TQError::snapshot_bad_size,
         "[SNAR] Cannot determine the .sna type (48k/128k) from its length of 131102 bytes"},
        {131103 + 16383, TQError::snapshot_bad_size,
         "[SNAR] Cannot determine the .sna type (48k/128k) from its length of 147486 bytes"},
        // The 128K sizes ask for a Spectrum 128.
        {131103, TQError::ok, "[SNPR] Creating machine: ZX Spectrum 128"},
        {131103 + 16384, TQError::ok, "[SNPR] Creating machine: ZX Spectrum 128"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        LogCapture::Get().Clear();
        host.created.clear();
        // The files hold nothing but zeros, so the length alone must decide between refusal and a
        // 128K machine.
        EXPECT_EQ(Load(std::vector<uint8_t>(c.size, 0)), c.expected);
        // Find gives the severity of the matching line: 2 for the refusals, 0 for the plain note
        // that a machine is being made.
        EXPECT_EQ(LogCapture::Get().Find(c.message),
                  c.expected == TQError::snapshot_bad_size ? 2 : 0);
        // A refused size must be noticed before the host is asked for a machine.
        EXPECT_EQ(host.created.empty(), c.expected == TQError::snapshot_bad_size);
    }
}

TEST_F(SnapshotReaderSNATest, HeaderGoesIntoTheRegistersAndPCIsPoppedFromTheStack)
{
    SNAImage image;
    // The header has no PC, so the word at SP $8000 supplies it: $34 below $12 gives $1234, and SP
    // moves on to $8002.
    image.ram[0x8000 - 0x4000] = 0x34;
    image.ram[0x8001 - 0x4000] = 0x12;
    image.ram[0x4000 - 0x4000] = 0xAB;
    ASSERT_EQ(Load(image.Build()), TQError::ok);
    ASSERT_EQ(host.created, std::vector<MachineModel>{MachineModel::spectrum48});
    Speccy48& m = *host.Spectrum();
    const tolz80::Z80& cpu = m.GetZ80();
    EXPECT_EQ(cpu.I, 0x3F);
    EXPECT_EQ(cpu.HL2(), 0x1111);
    EXPECT_EQ(cpu.DE2(), 0x2222);
    EXPECT_EQ(cpu.BC2(), 0x3333);
    EXPECT_EQ(cpu.AF2(), 0x4444);
    EXPECT_EQ(cpu.HL(), 0x5555);
    EXPECT_EQ(cpu.DE(), 0x6666);
    EXPECT_EQ(cpu.BC(), 0x7777);
    EXPECT_EQ(cpu.IY(), 0x5C3A);
    EXPECT_EQ(cpu.IX(), 0x8888);
    EXPECT_EQ(cpu.AF(), 0x1234);
    EXPECT_EQ(cpu.VisibleR(), 0x85);
    // Bit 7 of R is held apart from the counting bits: of $85 only $80 belongs here.
    EXPECT_EQ(cpu.RBit7, 0x80);
    EXPECT_EQ(cpu.IM, 1);
    EXPECT_EQ(cpu.PC, 0x1234);
    EXPECT_EQ(cpu.SP(), 0x8002);
    EXPECT_EQ(m.ReadByte(0x8000), 0);
    EXPECT_EQ(m.ReadByte(0x8001), 0);
    EXPECT_EQ(m.ReadByte(0x4000), 0xAB);
    // Nothing but the stack slot changed.
    EXPECT_EQ(host.fileInfo.GetLines(),
              std::vector<std::string>{"Creating machine: ZX Spectrum 48k"});
}

TEST_F(SnapshotReaderSNATest, StackPointersAtTheEdgesReadThroughTheMemoryMap)
{
    // The pop wraps at 16 bits: SP $FFFF takes its low byte from RAM and its high byte from the
    // ROM at $0000, and ends at $0001. SP $3FFF is the reverse, with the high byte coming from the
    // first RAM byte.
    struct Case
    {
        uint16_t sp;
        uint16_t sp_after;
    };
    // In ROM (writes go nowhere), across the top of memory into ROM, and at the last RAM word.
    const Case cases[] = {{0x2000, 0x2002}, {0xFFFF, 0x0001}, {0xFFFE, 0x0000}, {0x3FFF, 0x4001}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sp);
        SNAImage image;
        image.sp = c.sp;
        // The pattern leaves no zero in the stack slots tested, so the checks for 0 below prove
        // the slot was emptied. For SP $FFFE the bytes are $EB and $F8, which makes PC $F8EB.
        for (size_t i = 0; i < image.ram.size(); ++i)
            image.ram[i] = static_cast<uint8_t>(i * 13 + 5);
        ASSERT_EQ(Load(image.Build()), TQError::ok);
        Speccy48& m = *host.Spectrum();
        const auto low_address = c.sp;
        const auto high_address = static_cast<uint16_t>(c.sp + 1);
        const auto file_byte = [&](uint16_t address) -> int
        { return address >= 0x4000 ? image.ram[address - 0x4000] : -1; };
        // RAM bytes must come from the image, because the load has already zeroed the slot in the
        // machine. ROM bytes cannot have changed and are read live, so the -1 of file_byte is
        // never reached.
        const auto expect_byte = [&](uint16_t address) -> uint8_t {
            return address >= 0x4000 ? static_cast<uint8_t>(file_byte(address))
                                     : m.ReadByte(address);
        };
        EXPECT_EQ(m.GetZ80().PC, expect_byte(low_address) | (expect_byte(high_address) << 8));
        EXPECT_EQ(m.GetZ80().SP(), c.sp_after);
        if (low_address >= 0x4000)
        {
            EXPECT_EQ(m.ReadByte(low_address), 0);
        }
        if (high_address >= 0x4000)
        {
            EXPECT_EQ(m.ReadByte(high_address), 0);
        }
    }
}

// Only bit 2 of the interrupt byte counts, and it sets both flip-flops: $FB has every other bit
// set and still means off. The border takes the low three bits, so $F5 gives 5 and a last $FE
// value of $1D.
TEST_F(SnapshotReaderSNATest, InterruptByteAndBorderTakeOnlyTheirBits)
{
    struct Case
    {
        uint8_t interrupt;
        bool iff;
        uint8_t border;
    };
    const Case cases[] = {
        {0x04, true, 0x0F}, {0x00, false, 0x00}, {0xFB, false, 0xF5}, {0xFF, true, 0x07}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.interrupt));
        SNAImage image;
        image.interrupt = c.interrupt;
        image.border = c.border;
        ASSERT_EQ(Load(image.Build()), TQError::ok);
        Speccy48& m = *host.Spectrum();
        EXPECT_EQ(m.GetZ80().IFF1, c.iff);
        EXPECT_EQ(m.GetZ80().IFF2, c.iff);
        // A fresh 48K's last $FE value keeps its upper bits.
        EXPECT_EQ(m.GetLastFEValue(), (0x18 & 0xF8) | (c.border & 7));
    }
}

TEST_F(SnapshotReaderSNATest, InvalidInterruptModeIsCorrectedFromTheFileI)
{
    SNAImage image;
    image.im = 3;
    image.i = 0x3F;
    ASSERT_EQ(Load(image.Build()), TQError::ok);
    EXPECT_EQ(host.machine->GetZ80().IM, 1);
    image.i = 0x80;
    ASSERT_EQ(Load(image.Build()), TQError::ok);
    EXPECT_EQ(host.machine->GetZ80().IM, 2);
    EXPECT_EQ(LogCapture::Get().Find(
                  "[SNPR] Invalid Z80 interrupt mode of IM3. Assuming it should be IM2"),
              1);
}

} // namespace
