// The SNX reader on small files built here: the header checks, every run-length code and its
// overflows, the setting bytes, the PC popped from the stack, and what our own writer makes.

#include <gtest/gtest.h>

#include "SnapshotTestKit.h"
#include "snapshots/SnapshotReaderSNX.h"
#include "snapshots/SnapshotWriterSNA.h"
#include "snapshots/SnapshotWriterSNX.h"

using namespace snaptest;

namespace
{

// "XSNA", the header length 37 (big-endian), the SNA register header, the ten setting bytes and
// the RAM codes as given.
std::vector<uint8_t> BuildSNX(const SNAImage& image, std::vector<uint8_t> settings,
                              std::span<const uint8_t> codes)
{
    // The 37 counts the 27 register bytes and the ten settings, not the six bytes before them, so
    // the RAM codes start at offset 43.
    std::vector<uint8_t> file = {'X', 'S', 'N', 'A', 0x00, 0x25};
    const std::vector<uint8_t> sna = image.Build();
    // The image's own RAM is dropped here. Memory contents, the stacked PC included, have to be
    // given through the codes.
    file.insert(file.end(), sna.begin(), sna.begin() + 27);
    // A short or empty list is filled up with zeros and a longer one is cut, which keeps the codes
    // at their fixed offset.
    settings.resize(10, 0);
    Append(file, settings);
    Append(file, codes);
    return file;
}

// Load clears the log, the file information and the list of created machines first, so the checks
// after it see that load alone, even inside a loop over cases.
class SnapshotReaderSNXTest : public ::testing::Test
{
protected:
    TQError Load(const std::vector<uint8_t>& bytes)
    {
        LogCapture::Get().Clear();
        host.fileInfo.Clear();
        host.created.clear();
        reader = std::make_unique<SnapshotReaderSNX>(host, MakeSource(bytes, "t.snx"));
        return reader->Load();
    }
    // RAM from $4000 as the loaded machine holds it.
    std::vector<uint8_t> RAM() const { return host.Spectrum()->GetRAM(); }

    SettingsGuard settings;
    FakeHost host;
    std::unique_ptr<SnapshotReaderSNX> reader;
};

// Each file is the valid one with a single defect. The valid file has 47 bytes, 43 before the
// codes and one four-byte code, so 46 is one short. Swapping the length bytes turns $0025 into
// $2500, the 9472 in the message.
TEST_F(SnapshotReaderSNXTest, HeaderChecksComeBeforeTheMachine)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        TQError expected;
        const char* message; // nullptr: nothing logged
    };
    std::vector<uint8_t> valid = BuildSNX(SNAImage{}, {}, std::vector<uint8_t>{0xC0, 0, 0xFF, 0});
    std::vector<uint8_t> signature = valid;
    signature[3] = 'B';
    std::vector<uint8_t> little_endian = valid;
    little_endian[4] = 0x25;
    little_endian[5] = 0x00;
    const Case cases[] = {
        {"46 bytes", std::vector<uint8_t>(valid.begin(), valid.begin() + 46),
         TQError::snapshot_bad_size, nullptr},
        {"no signature", signature, TQError::bad_snapshot, "[SNXR] Missing header of 'XSNA'"},
        {"little-endian length", little_endian, TQError::bad_snapshot,
         "[SNXR] SNX reported header length of 9472 bytes. Expected 37."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.bytes), c.expected);
        // Refusal must come before the host is asked for a machine.
        EXPECT_TRUE(host.created.empty());
        if (c.message == nullptr)
            EXPECT_TRUE(LogCapture::Get().lines.empty());
        else
            EXPECT_EQ(LogCapture::Get().Find(c.message), 2);
    }
}

// A first byte from $E0 to $EF copies, and one from $F0 to $FF fills, the low four bits plus one
// bytes: $E3 copies 4. In the long form two bytes give a big-endian count and the third the kind,
// $FF for a fill: $C0 $00 $FF $77 is 49152 times $77. The overflowing copy starts after a fill of
// $BFFF, 49151 bytes, so its two bytes are in the file but only one fits the RAM.
TEST_F(SnapshotReaderSNXTest, RunLengthCodesFillTheRAM)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> codes;
        TQError expected;
        std::vector<uint8_t> start; // the first RAM bytes after the load
        // Bytes the codes produce before they end, which is also the number the warning reports.
        uint64_t populated;         // below 49152: the shortfall warning
        const char* error = nullptr;
    };
    const Case cases[] = {
        {"one long fill of 48 KB", {0xC0, 0x00, 0xFF, 0x77}, TQError::ok, {0x77, 0x77}, 49152},
        {"long fill one too many",
         {0xC0, 0x01, 0xFF, 0x77},
         TQError::bad_snapshot,
         {},
         0,
         "[SNXR] Block fill count would overflow RAM"},
        // The kind byte of a copy is not data.
        {"long copy", {0x00, 0x03, 0x12, 1, 2, 3}, TQError::ok, {1, 2, 3, 0}, 3},
        {"short copies of 1 and 16",
         {0xE0, 9, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         TQError::ok,
         {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0},
         17},
        {"short fills of 1 and 16", {0xF0, 5, 0xFF, 6}, TQError::ok, {5, 6, 6, 6}, 17},
        {"copy past the file",
         {0xE0, 9, 0xE3, 1, 2},
         TQError::bad_snapshot,
         {},
         0,
         "[SNXR] Block copy count would overflow input"},
        {"copy past the RAM",
         {0xBF, 0xFF, 0xFF, 0, 0x00, 0x02, 0x00, 1, 2},
         TQError::bad_snapshot,
         {},
         0,
         "[SNXR] Block copy count would overflow RAM"},
        // Codes cut by the end of the file end the RAM where they stand.
        {"long code without its kind", {0xE0, 4, 0x00, 0x05}, TQError::ok, {4, 0}, 1},
        {"fill without its byte", {0xE1, 4, 5, 0xF3}, TQError::ok, {4, 5, 0}, 2},
        // What follows a full 48 KB is ignored.
        {"bytes after the 48 KB", {0xC0, 0x00, 0xFF, 0x01, 0xE0, 0x02}, TQError::ok, {1, 1}, 49152},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With SP 0 the PC is popped from ROM and the clearing of the slot falls there too, so the
        // RAM compared below is just what the codes wrote.
        EXPECT_EQ(Load(BuildSNX(SNAImage{.sp = 0x0000}, {}, c.codes)), c.expected);
        if (c.error != nullptr)
        {
            EXPECT_EQ(LogCapture::Get().Find(c.error), 2);
            // After a failed decode nothing is promised about the RAM, so the empty start and zero
            // count of these cases go unused.
            continue;
        }
        const std::vector<uint8_t> ram = RAM();
        EXPECT_EQ(std::vector<uint8_t>(ram.begin(), ram.begin() + c.start.size()), c.start);
        // Everything past the decoded bytes must still be zero. For a full 48 KB the range is
        // empty and both sides are 0.
        EXPECT_EQ(std::count(ram.begin() + c.populated, ram.end(), 0),
                  49152 - static_cast<int64_t>(c.populated));
        const std::string warning =
            "[SNXR] Expected SNX RAM decode to fill 48K memory - only populated " +
            std::to_string(c.populated) + " bytes";
        // A shortfall is only a warning, severity 1, and the load still succeeds. -1 means that no
        // such line was logged.
        EXPECT_EQ(LogCapture::Get().Find(warning), c.populated < 49152 ? 1 : -1);
    }
}

// The two cases swap the devices: joystick byte 4 brings a Kempston and no Interface 1, the other
// case the opposite. As the host serves both loads, the second also shows that the first one's
// joystick is not carried over.
TEST_F(SnapshotReaderSNXTest, RegistersSettingsAndThePoppedPC)
{
    struct Case
    {
        const char* name;
        uint16_t sp;
        uint8_t interface1;
        uint8_t joystick;
        bool kempston;
    };
    const Case cases[] = {
        {"stack in RAM, Kempston", 0x8000, 0, 0x04, true},
        {"stack at the top, Interface 1", 0xFFFF, 1, 0x03, false},
    };
    host.makeDevices = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SNAImage image;
        image.sp = c.sp;
        image.im = 2;
        std::vector<uint8_t> ram(49152);
        for (size_t i = 0; i < ram.size(); ++i)
            ram[i] = static_cast<uint8_t>(i * 7 + 3);
        std::vector<uint8_t> codes;
        // The RAM goes in as 3072 short copies of 16 bytes, so every byte is literal and the
        // expected stack word can be read from ram. At SP $8000 the bytes are $03 and $0A, giving
        // PC $0A03.
        for (size_t i = 0; i < ram.size(); i += 16)
        {
            codes.push_back(0xEF);
            codes.insert(codes.end(), ram.begin() + i, ram.begin() + i + 16);
        }
        const std::vector<uint8_t> setting_bytes = {c.interface1, 0x01, 0x02, c.joystick, 0x0A,
                                                    0x0B,         0x0C, 0x0D, 0x0E,       0xFF};
        ASSERT_EQ(Load(BuildSNX(image, setting_bytes, codes)), TQError::ok);
        ASSERT_EQ(host.created, std::vector<MachineModel>{MachineModel::spectrum48});
        Speccy48& m = *host.Spectrum();
        const tolz80::Z80& cpu = m.GetZ80();
        EXPECT_EQ(cpu.AF(), 0x1234);
        EXPECT_EQ(cpu.IX(), 0x8888);
        EXPECT_EQ(cpu.IM, 2);
        EXPECT_TRUE(cpu.IFF1 && cpu.IFF2);
        EXPECT_EQ(m.GetLastFEValue() & 7, 2);

        // The PC comes off the stack through the page maps; the emptied slot reads 0 where it is
        // RAM, and with SP $FFFF the high byte comes from the ROM at $0000.
        const uint16_t high = static_cast<uint16_t>(c.sp + 1);
        const uint8_t low_byte = ram[c.sp - 0x4000];
        const uint8_t high_byte = high >= 0x4000 ? ram[high - 0x4000] : m.ReadByte(0);
        EXPECT_EQ(cpu.PC, low_byte | high_byte << 8);
        EXPECT_EQ(cpu.SP(), static_cast<uint16_t>(c.sp + 2));
        EXPECT_EQ(m.ReadByte(c.sp), 0);
        if (high >= 0x4000)
        {
            EXPECT_EQ(m.ReadByte(high), 0);
        }

        const char* lines[] = {
            "Interface 1: ", "Flash: ", "Attributes: ", "zy_sw: ",       "R Emulated: ",
            "Int. Freq.: ",  "RS232: ", "Sound: ",      "Border Emu.: ", "IM2 Vector: "};
        for (size_t i = 0; i < 10; ++i)
        {
            char value[4];
            // The width pads with a space, not a zero: 4 is logged as " 4" and $FF as "ff".
            std::snprintf(value, sizeof value, "%2x", setting_bytes[i]);
            EXPECT_EQ(LogCapture::Get().Find(std::string("[SNXR] ") + lines[i] + value), 0)
                << lines[i];
        }
        EXPECT_EQ(LogCapture::Get().Find("[SNXR] Header length: 37"), 0);
        // The machine must have each device exactly when its setting byte asks for it, so absence
        // is checked as well as presence.
        EXPECT_EQ(host.machine->GetPeripheral(PeripheralId::kempston_joystick) != nullptr,
                  c.kempston);
        EXPECT_EQ(host.machine->GetPeripheral(PeripheralId::interface1) != nullptr,
                  c.interface1 == 1);
    }
}

TEST_F(SnapshotReaderSNXTest, OurOwnFileReadsBackAsTheMachineWas)
{
    Speccy48& saved = MakePatternMachine(host, MachineModel::spectrum48);
    // 7000 equal bytes are far more than the 16 one short fill can hold, so the writer meets a
    // long run as well as the pattern.
    std::fill_n(saved.GetRAM().begin() + 300, 7000, uint8_t{0});
    std::vector<uint8_t> registers(27, 0);
    // All expected values are copied before the load, because saved refers to the host's machine
    // and loading makes a new one.
    SnapshotWriterSNA::FillSNARegisterHeader(registers, saved, 0);
    const uint16_t pc = saved.GetZ80().PC;
    std::vector<uint8_t> ram = saved.GetRAM();
    // The file carries the PC in the word just below the saved SP, and the reader clears that word
    // after popping it. The expected RAM therefore has zeros there, while SP itself comes back
    // unchanged. Both bytes must lie in RAM for these indexes to hold.
    const uint16_t sp = static_cast<uint16_t>(saved.GetZ80().SP() - 2);
    ram[sp - 0x4000] = ram[sp + 1 - 0x4000] = 0;

    SnapshotWriterSNX writer(host);
    ASSERT_EQ(writer.Write(), TQError::ok);
    std::vector<uint8_t> file;
    // The file is the writer's blocks joined in order.
    for (const std::vector<uint8_t>& block : writer.GetBlocks())
        Append(file, block);

    ASSERT_EQ(Load(file), TQError::ok);
    Speccy48& loaded = *host.Spectrum();
    std::vector<uint8_t> registers_back(27, 0);
    SnapshotWriterSNA::FillSNARegisterHeader(registers_back, loaded, 0);
    EXPECT_EQ(registers_back, registers);
    EXPECT_EQ(loaded.GetZ80().PC, pc);
    EXPECT_EQ(loaded.GetRAM(), ram);
    // No shortfall warning means that the writer's codes covered the whole 48 KB.
    EXPECT_EQ(LogCapture::Get().CountStartingWith("[SNXR] Expected SNX"), 0u);
}

} // namespace
