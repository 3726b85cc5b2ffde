// The Z80 reader on small files built here: the run-length expansion, versions and models, the
// memory blocks, the T-state counter and the devices the header names.

#include <gtest/gtest.h>

#include <algorithm>

#include "SnapshotTestKit.h"
#include "snapshots/SnapshotReaderZ80.h"

using namespace snaptest;

namespace
{

// Fills 16 KB with stretches of 100 bytes in a cycle of three: one of 0xED, then two that climb by
// about 4.4 a byte. The 0xED stretches exercise the escape byte of the packing. With seed 1, byte
// 100 is 1 + 3100 / 7 = 443, stored as 0xBB. Pages of different seeds share the 0xED stretches and
// differ in the others.
std::vector<uint8_t> Page(uint8_t seed)
{
    std::vector<uint8_t> bytes(16384);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i / 100) % 3 == 0 ? uint8_t{0xED} : static_cast<uint8_t>(seed + i * 31 / 7);
    return bytes;
}

class SnapshotReaderZ80Test : public ::testing::Test
{
protected:
    TQError Load(const std::vector<uint8_t>& bytes)
    {
        reader = std::make_unique<SnapshotReaderZ80>(host, MakeSource(bytes, "t.z80"));
        return reader->Load();
    }
    // The 16 KB at a Spectrum address.
    std::vector<uint8_t> Memory(uint16_t start) const
    {
        // The bytes come through the machine's address decoding, so this sees what the CPU would
        // see and not a bank by its number. The highest address used, 0xC000 + 16383 = 0xFFFF,
        // still fits 16 bits.
        std::vector<uint8_t> bytes(16384);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = host.machine->ReadByte(static_cast<uint16_t>(start + i));
        return bytes;
    }

    SettingsGuard settings;
    FakeHost host;
    std::unique_ptr<SnapshotReaderZ80> reader;
};

// A run is four bytes: ED ED count value. The expansion reports how far it got in both buffers,
// and a run that does not fit stops it before that run: after one literal in a 4-byte destination,
// a run of 5 leaves consumed and produced at 1.
TEST(SnapshotReaderZ80Expand, RunsLiteralsAndTheirEdges)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> source;
        size_t destination;
        std::vector<uint8_t> produced;
        uint64_t consumed;
        TQError result;
    };
    // When fewer than four bytes are left from an ED ED on, they are literals. A count of zero
    // uses up its four bytes and yields nothing, so the version 1 end marker has no special
    // meaning here: in the row that meets it early, the 5 is swallowed as the value of an empty
    // run. A full destination ends the work with ok and leaves the remaining source unread.
    const Case cases[] = {
        {"literals", {1, 2, 3}, 3, {1, 2, 3}, 3, TQError::ok},
        {"run", {0xED, 0xED, 5, 0xAA}, 5, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, 4, TQError::ok},
        {"empty run", {0xED, 0xED, 0, 0xAA, 1}, 4, {1}, 5, TQError::ok},
        {"single ED is a literal", {0xED, 1, 2}, 4, {0xED, 1, 2}, 3, TQError::ok},
        {"ED ED at the end", {7, 0xED, 0xED}, 4, {7, 0xED, 0xED}, 3, TQError::ok},
        {"run cut after its count", {0xED, 0xED, 3}, 4, {0xED, 0xED, 3}, 3, TQError::ok},
        {"run that would overflow", {1, 0xED, 0xED, 5, 0xAA}, 4, {1}, 1, TQError::bad_snapshot},
        {"run that fills exactly", {0xED, 0xED, 4, 9, 8}, 4, {9, 9, 9, 9}, 4, TQError::ok},
        {"destination full", {1, 2, 3}, 2, {1, 2}, 2, TQError::ok},
        {"end marker met early", {0, 0xED, 0xED, 0, 5}, 8, {0}, 5, TQError::ok},
        {"empty source", {}, 4, {}, 0, TQError::ok},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> destination(c.destination, 0x55);
        // No row expects 99, so an output that was not set shows, also for the empty source.
        uint64_t consumed = 99;
        uint64_t produced = 99;
        EXPECT_EQ(SnapshotReaderZ80::ExpandBlock(c.source, destination, consumed, produced),
                  c.result);
        EXPECT_EQ(consumed, c.consumed);
        // This has to be an assertion: the comparison after it reads as many destination bytes as
        // the row expects.
        ASSERT_EQ(produced, c.produced.size());
        EXPECT_TRUE(std::equal(c.produced.begin(), c.produced.end(), destination.begin()));
        // Nothing beyond what was produced is written.
        for (size_t i = produced; i < destination.size(); ++i)
            EXPECT_EQ(destination[i], 0x55);
    }
}

// On a 48K, pages 8, 4 and 5 are banks 0, 1 and 2, in address order from 0x4000. The 128 family
// subtracts 3, so page 10 is bank 7 and page 12 is bank 9. 255 means that the page is no RAM bank.
// The subtraction has no upper limit: page 255 gives 252, so a number from here does not prove
// that the model has such a bank.
TEST(SnapshotReaderZ80Pages, NativeBankForEachModelAndPage)
{
    struct Case
    {
        MachineModel model;
        uint8_t page;
        uint8_t bank;
    };
    const Case cases[] = {
        {MachineModel::spectrum48, 8, 0},   {MachineModel::spectrum48, 4, 1},
        {MachineModel::spectrum48, 5, 2},   {MachineModel::spectrum48, 3, 255},
        {MachineModel::spectrum48, 0, 255}, {MachineModel::spectrum16, 8, 0},
        {MachineModel::spectrum16, 4, 1},   {MachineModel::spectrum128, 3, 0},
        {MachineModel::spectrum128, 10, 7}, {MachineModel::plus3, 12, 9},
        {MachineModel::plus2a, 2, 255},     {MachineModel::plus2, 255, 252},
        {MachineModel::zx81, 8, 255},       {MachineModel::none, 8, 255},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.model)) + "/" + std::to_string(c.page));
        EXPECT_EQ(SnapshotReaderZ80::NativeRAMBankForPage(c.model, c.page), c.bank);
    }
}

// low counts down within a quarter of the frame, and high names the quarter: 3 is the first,
// followed by 0, 1 and 2. Take 0x2F75 (12149) and 1 in a frame of 69888: a quarter is 17472, two
// quarters have passed, which is 34944, and 17471 - 12149 = 5322 more gives 40266.
TEST(SnapshotReaderZ80TStates, CounterCountsDownFromAQuarterFrameMinusOne)
{
    struct Case
    {
        uint16_t low;
        uint8_t high;
        uint32_t frame;
        uint32_t expected;
    };
    // With low at 0xFFFF, 17471 - 65535 falls below zero and wraps as a 32-bit unsigned value,
    // whose remainder by 69888 is 22080. A high of 255 gives the same as 3, since the quarter
    // repeats every four steps. A frame length of 0 answers 0, where a modulo would divide by
    // zero.
    const Case cases[] = {
        // Values other programs read from real files (48K, 128, +2A).
        {0x2F75, 1, 69888, 40266},
        {0x00DF, 2, 69888, 69664},
        {0x3A88, 1, 70908, 38196},
        {0x453E, 3, 70908, 0},
        // A counter of all zeros is the last T-state of the second quarter.
        {0, 0, 69888, 34943},
        {17471, 3, 69888, 0},
        {0, 3, 69888, 17471},
        // Counters that do not fit a quarter wrap before the modulo.
        {0xFFFF, 3, 69888, 22080},
        {0, 255, 69888, 17471},
        {5, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.low) + "/" + std::to_string(c.high));
        EXPECT_EQ(SnapshotReaderZ80::DecodeTStates(c.low, c.high, c.frame), c.expected);
    }
}

// Stored memory must supply 49152 bytes after the 30-byte header: a longer dump is cut with a
// warning, a shorter one is refused. A packed dump may be empty.
TEST_F(SnapshotReaderZ80Test, Version1SizesAndCompression)
{
    struct Case
    {
        const char* name;
        size_t size;
        uint8_t flags;
        TQError result;
        const char* message;
        int severity;
    };
    const Case cases[] = {
        {"too short", 29, 0, TQError::snapshot_bad_size,
         "[Z80R] Invalid file size for a Z80 snapshot: 29 bytes", 2},
        {"empty compressed", 30, 0x20, TQError::ok, nullptr, 0},
        {"empty stored", 30, 0x00, TQError::bad_snapshot,
         "[Z80R] The memory dump is an invalid size: 0 (expected 49152)", 2},
        {"exact stored", 30 + 49152, 0x00, TQError::ok, nullptr, 0},
        {"one byte more", 30 + 49153, 0x00, TQError::ok,
         "[Z80R] Truncating the memory dump to 49152 bytes, as it's reporting 49153 bytes", 1},
        {"one byte less", 30 + 49151, 0x00, TQError::bad_snapshot,
         "[Z80R] The memory dump is an invalid size: 49151 (expected 49152)", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture::Get().Clear();
        Z80Header header;
        header.flags = c.flags;
        std::vector<uint8_t> bytes = header.Build();
        // Resizing works in both directions: 29 cuts into the header itself, and the sizes above
        // 30 add memory bytes of 0x66.
        bytes.resize(c.size, 0x66);
        EXPECT_EQ(Load(bytes), c.result);
        if (c.message)
        {
            EXPECT_EQ(LogCapture::Get().Find(c.message), c.severity);
        }
        if (c.size >= 30)
        {
            EXPECT_EQ(LogCapture::Get().Find("[Z80R] This is a Z80 version 1 snapshot"), 0);
        }
        // An empty packed dump expands to nothing and still loads. RAM that the dump does not fill
        // has to read as zeros.
        if (c.result == TQError::ok && c.flags == 0x20)
        {
            EXPECT_EQ(Memory(0x4000), std::vector<uint8_t>(16384, 0));
            EXPECT_EQ(Memory(0xC000), std::vector<uint8_t>(16384, 0));
        }
        if (c.result == TQError::ok && c.flags == 0)
        {
            EXPECT_EQ(Memory(0xC000), std::vector<uint8_t>(16384, 0x66));
            // The part ends after the 48 KB it took, also when the file goes on.
            EXPECT_EQ(reader->GetDecodedLength(), 30u + 49152u);
        }
    }
}

// The 48 KB are packed as one stream, with no block headers between the pages. flags comes to 0x20
// | 0x0A | 0x01 = 0x2B: packed memory, border 5 and bit 7 of R.
TEST_F(SnapshotReaderZ80Test, Version1CompressedMemoryAndTheEndMarker)
{
    std::vector<uint8_t> ram;
    for (uint8_t seed : {1, 2, 3})
        Append(ram, Page(seed));
    Z80Header header;
    header.flags = 0x20 | (5 << 1) | 1;
    std::vector<uint8_t> bytes = header.Build();
    Append(bytes, CompressED(ram));
    // The snapshot's data ends where the marker starts, so the marker's four bytes are not part of
    // the decoded length.
    const size_t marker = bytes.size();
    Append(bytes, std::vector<uint8_t>{0x00, 0xED, 0xED, 0x00});
    ASSERT_EQ(Load(bytes), TQError::ok);
    EXPECT_EQ(Memory(0x4000), Page(1));
    EXPECT_EQ(Memory(0x8000), Page(2));
    EXPECT_EQ(Memory(0xC000), Page(3));
    EXPECT_EQ(reader->GetDecodedLength(), marker);
    Speccy48& m = *host.Spectrum();
    EXPECT_EQ(m.GetLastFEValue() & 7, 5);
    EXPECT_EQ(m.GetZ80().VisibleR(), 0xFF);
    EXPECT_EQ(m.GetZ80().PC, 0x8000);
    EXPECT_EQ(reader->GetSelectedModel(), MachineModel::spectrum48);
}

// The register pairs all hold different values, so two pairs read from swapped offsets would show.
// A flag byte of 255 taken literally would mean border 7 and packed memory, while the 48 KB that
// follow here are stored.
TEST_F(SnapshotReaderZ80Test, HeaderRegistersAndFlagByte255)
{
    Z80Header header;
    header.flags = 255;
    header.r = 0x12;
    header.byte29 = 0x47; // IM 3, Issue 2, Kempston joystick
    std::vector<uint8_t> bytes = header.Build();
    bytes.resize(30 + 49152, 0);
    ASSERT_EQ(Load(bytes), TQError::ok);
    Speccy48& m = *host.Spectrum();
    const tolz80::Z80& cpu = m.GetZ80();
    EXPECT_EQ(cpu.A(), 0x12);
    EXPECT_EQ(cpu.F(), 0x34);
    EXPECT_EQ(cpu.BC(), 0x5678);
    EXPECT_EQ(cpu.HL(), 0x9ABC);
    EXPECT_EQ(cpu.DE(), 0xDEF0);
    EXPECT_EQ(cpu.BC2(), 0x1357);
    EXPECT_EQ(cpu.DE2(), 0x2468);
    EXPECT_EQ(cpu.HL2(), 0x369C);
    EXPECT_EQ(cpu.AF2(), 0x1122);
    EXPECT_EQ(cpu.IY(), 0x5C3A);
    EXPECT_EQ(cpu.IX(), 0x4321);
    EXPECT_EQ(cpu.SP(), 0xFF00);
    EXPECT_EQ(cpu.PC, 0x8000);
    EXPECT_EQ(cpu.I, 0x3F);
    EXPECT_TRUE(cpu.IFF1);
    EXPECT_FALSE(cpu.IFF2);
    // 255 reads as 1: R bit 7 set, stored memory, border 0.
    EXPECT_EQ(cpu.VisibleR(), 0x92);
    EXPECT_EQ(m.GetLastFEValue() & 7, 0);
    EXPECT_EQ(cpu.IM, 1);
    EXPECT_TRUE(m.IsIssue2());
    EXPECT_EQ(LogCapture::Get().Find("[Z80R] Joystick type: 1"), 0);
}

// The same hardware number can mean different machines by version: 3 is a 128 with 23 additional
// bytes and a 48K with 54, and 4 is a 128 that has Interface 1 in version 2 but not in version 3.
// Bit 7 of flags37 turns a 48K into a 16K, a 128 into a +2 and a +3 into a +2A; a +2 and a +2A
// stay as they are.
TEST_F(SnapshotReaderZ80Test, HardwareModeSelectsTheModelPerVersion)
{
    struct Case
    {
        uint16_t length;
        uint8_t hardware;
        uint8_t flags37;
        MachineModel model;
        bool interface1;
    };
    const Case cases[] = {
        {23, 0, 0, MachineModel::spectrum48, false},
        {54, 0, 0, MachineModel::spectrum48, false},
        {23, 1, 0, MachineModel::spectrum48, true},
        {23, 3, 0, MachineModel::spectrum128, false},
        {54, 3, 0, MachineModel::spectrum48, false},
        {55, 3, 0, MachineModel::spectrum48, false},
        {23, 4, 0, MachineModel::spectrum128, true},
        {54, 4, 0, MachineModel::spectrum128, false},
        {23, 5, 0, MachineModel::none, false},
        {54, 5, 0, MachineModel::spectrum128, true},
        {23, 6, 0, MachineModel::none, false},
        {54, 6, 0, MachineModel::spectrum128, false},
        {54, 7, 0, MachineModel::plus3, false},
        {23, 8, 0, MachineModel::plus3, false},
        {54, 2, 0, MachineModel::none, false},
        {54, 10, 0, MachineModel::none, false},
        {23, 11, 0, MachineModel::none, false},
        {54, 12, 0, MachineModel::plus2, false},
        {54, 13, 0, MachineModel::plus2a, false},
        {54, 14, 0, MachineModel::none, false},
        {54, 255, 0, MachineModel::none, false},
        // The model modifier.
        {54, 0, 0x80, MachineModel::spectrum16, false},
        {54, 7, 0x80, MachineModel::plus2a, false},
        {54, 12, 0x80, MachineModel::plus2, false},
        {54, 6, 0x80, MachineModel::plus2, false},
        {54, 13, 0x80, MachineModel::plus2a, false},
        {54, 5, 0x80, MachineModel::plus2, true},
        // Lengths other than 54 and 55 are version 2.
        {40, 3, 0, MachineModel::spectrum128, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.length) + "/" + std::to_string(c.hardware) + "/" +
                     std::to_string(c.flags37));
        LogCapture::Get().Clear();
        host.created.clear();
        const std::vector<uint8_t> bytes =
            Z80Extra{.length = c.length, .hardware = c.hardware, .flags37 = c.flags37}.Build(
                Z80Header{});
        const TQError result = Load(bytes);
        EXPECT_EQ(reader->GetSelectedModel(), c.model);
        // A model can be recognised and still be left out of the build. The reader then asks the
        // host for it all the same, so created lists it, and the load ends with
        // error_creating_machine instead of unsupported_hardware.
        const bool built = IsModelBuilt(c.model);
        if (c.model == MachineModel::none)
        {
            EXPECT_EQ(result, TQError::unsupported_hardware);
            EXPECT_TRUE(host.created.empty());
            EXPECT_EQ(LogCapture::Get().Find(
                          "[Z80R] Unsupported hardware type " + std::to_string(c.hardware) +
                          ". Model modifier: " + std::to_string(c.flags37 & 0x80)),
                      2);
            continue;
        }
        EXPECT_EQ(host.created, std::vector<MachineModel>{c.model});
        EXPECT_EQ(result, built ? TQError::ok : TQError::error_creating_machine);
        const std::string version = c.length == 54 || c.length == 55 ? "3" : "2";
        EXPECT_EQ(
            LogCapture::Get().Find("[Z80R] Z80 version " + version +
                                   " snapshot. Additional bytes: " + std::to_string(c.length)),
            0);
        if (built)
        {
            // The host makes no devices in this test, so a request for Interface 1 shows as the
            // line saying it is not attached. Without a request the line is missing and Find gives
            // -1.
            EXPECT_EQ(LogCapture::Get().Find("[SNPR] ZX Interface 1 not attached") == 0,
                      c.interface1);
        }
    }
}

// With the setting off, mode 9 counts as unsupported and the host gets no message. With it on, the
// substitution is announced in three places: the log, the file information and a warning message
// to the host.
TEST_F(SnapshotReaderZ80Test, PentagonLoadsAsA128OnlyWhenAllowed)
{
    const std::vector<uint8_t> bytes = Z80Extra{.hardware = 9}.Build(Z80Header{});
    EXPECT_EQ(Load(bytes), TQError::unsupported_hardware);
    EXPECT_EQ(LogCapture::Get().Find("[Z80R] Unsupported hardware type 9. Model modifier: 0"), 2);
    EXPECT_TRUE(host.messages.empty());

    host.settings.snapshots.substitutePentagon128K = true;
    EXPECT_EQ(Load(bytes), TQError::ok);
    // There is one entry after two loads, because the refused load did not ask for a machine.
    EXPECT_EQ(host.created, std::vector<MachineModel>{MachineModel::spectrum128});
    EXPECT_EQ(LogCapture::Get().Find("[Z80R] Substituting a Spectrum 128 for a Pentagon 128K"), 0);
    const std::vector<std::string>& info = host.fileInfo.GetLines();
    EXPECT_NE(
        std::find(info.begin(), info.end(), "Substituting a Spectrum 128 for a Pentagon 128K"),
        info.end());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].first, 1);
    EXPECT_EQ(host.messages[0].second, "Using a Spectrum 128 in place of a Pentagon 128K. The file "
                                       "may not run as expected.");
}

// A PC of zero in the first 30 bytes marks version 2 or later. The files of 30 and 85 bytes are
// refused for their size; the one of 86 bytes passes that check and is refused for where its body
// would start.
TEST_F(SnapshotReaderZ80Test, Version2And3HeaderChecks)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        TQError result;
        const char* message;
    };
    std::vector<uint8_t> v2_30 = Z80Header{.pc = 0}.Build();
    std::vector<uint8_t> v2_85 = v2_30;
    v2_85.resize(85, 0);
    std::vector<uint8_t> long_extra = Z80Extra{.length = 54}.Build(Z80Header{});
    // Bytes 30 and 31 hold the additional length, low byte first, so these two make 0x03E8 = 1000.
    // The body would begin at 30 + 2 + 1000 = 1032, far past the end of the file.
    long_extra[30] = 0xE8; // 1000 additional bytes in an 86-byte file
    long_extra[31] = 0x03;
    const Case cases[] = {
        {"30 bytes", v2_30, TQError::snapshot_bad_size,
         "[Z80R] Bad file size for a Z80 v2 snapshot: 30 bytes"},
        {"85 bytes", v2_85, TQError::snapshot_bad_size,
         "[Z80R] Bad file size for a Z80 v2 snapshot: 85 bytes"},
        {"body past the end", long_extra, TQError::bad_snapshot,
         "[Z80R] The file's body exceeds its length"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture::Get().Clear();
        EXPECT_EQ(Load(c.bytes), c.result);
        EXPECT_EQ(LogCapture::Get().Find(c.message), 2);
        EXPECT_EQ(reader->GetDecodedLength(), 0u);
    }
}

// Each block starts with a two-byte length and a page number. Stored and packed blocks may be
// mixed in one file, and the page number, not the order in the file, decides where a block goes.
TEST_F(SnapshotReaderZ80Test, MemoryBlocksFillThe48KAndEndWhereTheListEnds)
{
    std::vector<uint8_t> bytes =
        Z80Extra{.pc = 0x6000, .tLow = 0, .tHigh = 0}.Build(Z80Header{.flags = 3 << 1});
    Append(bytes, Z80Block(8, Page(10), true));
    Append(bytes, Z80Block(4, Page(20), false));
    Append(bytes, Z80Block(5, Page(30), true));
    const size_t terminator = bytes.size();
    // A length of zero ends the list. The decoded length stops at this terminator, and the 0x99
    // bytes behind it are not taken for another block.
    Append(bytes, std::vector<uint8_t>{0, 0, 0, 0x99, 0x99});
    ASSERT_EQ(Load(bytes), TQError::ok);
    EXPECT_EQ(Memory(0x4000), Page(10));
    EXPECT_EQ(Memory(0x8000), Page(20));
    EXPECT_EQ(Memory(0xC000), Page(30));
    EXPECT_EQ(reader->GetDecodedLength(), terminator);
    Speccy48& m = *host.Spectrum();
    EXPECT_EQ(m.GetZ80().PC, 0x6000);
    EXPECT_EQ(m.GetLastFEValue() & 7, 3);
    // Both counter bytes are zero, which is the last T-state of the second quarter: 2 * 17472 - 1
    // = 34943. The elapsed base gets the same value, so the two agree after the load.
    EXPECT_EQ(m.GetZ80().tStates, 34943u);
    EXPECT_EQ(m.GetElapsedBase(), 34943u);

    // A list that runs out (fewer than three bytes after a block) ends right after that block.
    bytes.resize(terminator + 2);
    ASSERT_EQ(Load(bytes), TQError::ok);
    EXPECT_EQ(reader->GetDecodedLength(), terminator);
}

TEST_F(SnapshotReaderZ80Test, CompressedBlockExpandsOnlyItsOwnBytesIntoAClearedPage)
{
    // The first block fills a whole page with 0x77; the second holds only three bytes that
    // expand to three bytes, followed by a block whose bytes must not be borrowed.
    std::vector<uint8_t> bytes = Z80Extra{}.Build(Z80Header{});
    Append(bytes, Z80Block(8, std::vector<uint8_t>(16384, 0x77), true));
    Append(bytes, std::vector<uint8_t>{3, 0, 4, 0xA1, 0xA2, 0xA3});
    Append(bytes, Z80Block(5, Page(40), false));
    ASSERT_EQ(Load(bytes), TQError::ok);
    // What the three bytes do not cover must be zero. A 0x77 here would be left over from the page
    // expanded before.
    std::vector<uint8_t> expected(16384, 0);
    expected[0] = 0xA1;
    expected[1] = 0xA2;
    expected[2] = 0xA3;
    EXPECT_EQ(Memory(0x4000), std::vector<uint8_t>(16384, 0x77));
    EXPECT_EQ(Memory(0x8000), expected);
    EXPECT_EQ(Memory(0xC000), Page(40));
}

// A page given again and again takes its last block, which replaces all of it; a flood of
// one-byte blocks is checked block by block but expands one page each.
TEST_F(SnapshotReaderZ80Test, APageGivenManyTimesTakesItsLastBlock)
{
    std::vector<uint8_t> bytes = Z80Extra{}.Build(Z80Header{});
    Append(bytes, Z80Block(4, Page(50), false));
    // The flood adds 1.2 MB of four-byte blocks. Expanding each of them to a 16 KB page would
    // write almost 5 GB, so the reader has to know the last block of a page before it expands
    // anything for it.
    for (int i = 0; i < 300000; ++i)
        Append(bytes, std::vector<uint8_t>{1, 0, 8, static_cast<uint8_t>(i)});
    // Page 4 already has a full stored block. This short one replaces it whole, so zeros follow
    // its three bytes and nothing of Page(50) remains.
    Append(bytes, std::vector<uint8_t>{3, 0, 4, 0xB1, 0xB2, 0xB3});
    Append(bytes, std::vector<uint8_t>{1, 0, 8, 0x5A});
    ASSERT_EQ(Load(bytes), TQError::ok);
    std::vector<uint8_t> expected(16384, 0);
    expected[0] = 0x5A;
    EXPECT_EQ(Memory(0x4000), expected);
    expected[0] = 0xB1;
    expected[1] = 0xB2;
    expected[2] = 0xB3;
    EXPECT_EQ(Memory(0x8000), expected);

    // Every block is still checked: one past the end after the flood fails the file.
    Append(bytes, std::vector<uint8_t>{9, 0, 8, 0x01});
    EXPECT_EQ(Load(bytes), TQError::bad_snapshot);
}

TEST_F(SnapshotReaderZ80Test, BlockFaultsAndPagesTheModelLacks)
{
    struct Case
    {
        const char* name;
        uint8_t flags37;
        std::vector<uint8_t> blocks;
        TQError result;
        const char* message;
    };
    std::vector<uint8_t> page3 = Z80Block(3, Page(1), false);
    // A length of 0xFFFF marks a stored block of 16384 bytes, so the message names 16384 and not
    // 65535. The packed block's length is taken as written: 0x0010 = 16.
    std::vector<uint8_t> short_stored = {0xFF, 0xFF, 8, 1, 2, 3};
    std::vector<uint8_t> short_packed = {0x10, 0x00, 4, 1, 2, 3};
    // Pages 4 and 5 belong to a 48K, and a 16K has no RAM for them. They are passed over without
    // an error, unlike page 3 on a 48K, which fails the load.
    std::vector<uint8_t> sixteen_k = Z80Block(8, Page(5), false);
    Append(sixteen_k, Z80Block(4, Page(6), false));
    Append(sixteen_k, Z80Block(5, Page(7), true));
    const Case cases[] = {
        {"page 3 on a 48K", 0, page3, TQError::bad_snapshot, "[Z80R] Unsupported RAM page #3"},
        {"stored block cut short", 0, short_stored, TQError::bad_snapshot,
         "[Z80R] The block size (16384) for page 8 is greater than the remaining bytes (3)"},
        {"packed block cut short", 0, short_packed, TQError::bad_snapshot,
         "[Z80R] The block size (16) for page 4 is greater than the remaining bytes (3)"},
        {"16K skips pages 4 and 5", 0x80, sixteen_k, TQError::ok, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture::Get().Clear();
        std::vector<uint8_t> bytes = Z80Extra{.flags37 = c.flags37}.Build(Z80Header{});
        Append(bytes, c.blocks);
        EXPECT_EQ(Load(bytes), c.result);
        if (c.message)
        {
            EXPECT_EQ(LogCapture::Get().Find(c.message), 2);
            EXPECT_EQ(reader->GetDecodedLength(), 0u);
        }
        else
        {
            EXPECT_EQ(Memory(0x4000), Page(5));
            // The 16K's upper 32 KB stays unmapped.
            EXPECT_EQ(host.machine->ReadByte(0x8000), 0xFF);
            EXPECT_EQ(LogCapture::Get().CountStartingWith("[Z80R] Unsupported"), 0u);
        }
    }
}

// Page 0 replaces the machine's own ROM. The pattern gives 0x5A in the first byte and 0xFF ^ 0x5A
// = 0xA5 in the last, so both ends of the 16 KB are checked. The device pages find no device here,
// and the load succeeds all the same.
TEST_F(SnapshotReaderZ80Test, RomPagesAndDevicePagesOnA48K)
{
    std::vector<uint8_t> bytes = Z80Extra{}.Build(Z80Header{});
    std::vector<uint8_t> rom(16384);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = static_cast<uint8_t>(i ^ 0x5A);
    Append(bytes, Z80Block(0, rom, true));
    Append(bytes, Z80Block(1, Page(2), false));
    Append(bytes, Z80Block(11, Page(3), true));
    ASSERT_EQ(Load(bytes), TQError::ok);
    EXPECT_EQ(host.machine->ReadByte(0x0000), 0x5A);
    EXPECT_EQ(host.machine->ReadByte(0x3FFF), static_cast<uint8_t>(0x3FFF ^ 0x5A));
    // Page 11 always asks for a Multiface; page 1 without Interface 1 is skipped silently.
    EXPECT_EQ(LogCapture::Get().Find("[SNPR] " + Peripheral::GetNameForId(PeripheralId::multiface) +
                                     " not attached"),
              0);
    EXPECT_EQ(LogCapture::Get().CountStartingWith("[SNPR] ZX Interface 1"), 0u);
}

TEST_F(SnapshotReaderZ80Test, DevicePagesReplaceTheROMsOfAttachedDevices)
{
    // Page 1 goes to an Interface 1 only when the hardware mode attaches one; page 11 attaches a
    // Multiface and replaces its ROM. A device keeps its own ROM length (8 KB here).
    struct Case
    {
        uint8_t hardware;
        bool interface1;
    };
    const Case cases[] = {{1, true}, {0, false}};
    host.makeDevices = true;
    // The blocks carry 16 KB but the devices hold 8 KB, so the first 8192 bytes are used and the
    // rest is dropped. makeDevices has to be on, or no device would be there to receive them.
    host.deviceROMSize = 8192;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.hardware));
        const std::vector<uint8_t> if1_rom = Page(0x21);
        const std::vector<uint8_t> multiface_rom = Page(0x42);
        std::vector<uint8_t> bytes = Z80Extra{.hardware = c.hardware}.Build(Z80Header{});
        Append(bytes, Z80Block(1, if1_rom, true));
        Append(bytes, Z80Block(11, multiface_rom, false));
        ASSERT_EQ(Load(bytes), TQError::ok);

        const Peripheral* multiface = host.machine->GetPeripheral(PeripheralId::multiface);
        ASSERT_NE(multiface, nullptr);
        EXPECT_TRUE(multiface->GetROMImage().custom);
        EXPECT_EQ(multiface->GetROMImage().data,
                  std::vector<uint8_t>(multiface_rom.begin(), multiface_rom.begin() + 8192));

        const Peripheral* interface1 = host.machine->GetPeripheral(PeripheralId::interface1);
        ASSERT_EQ(interface1 != nullptr, c.interface1);
        if (interface1 != nullptr)
        {
            EXPECT_TRUE(interface1->GetROMImage().custom);
            EXPECT_EQ(interface1->GetROMImage().data,
                      std::vector<uint8_t>(if1_rom.begin(), if1_rom.begin() + 8192));
        }
    }
}

// The expected values are peripheral index numbers. The loop below collects them in rising order,
// so a row has to list them that way too. Each load builds a new machine, so devices from an
// earlier row do not count.
TEST_F(SnapshotReaderZ80Test, DevicesTheHeaderRecords)
{
    struct Case
    {
        uint8_t flags37;
        uint8_t byte29;
        std::vector<uint32_t> devices;
    };
    // Bit 2 of flags37 says that an AY is in use, and bit 6 decides which device provides it: 0x04
    // gives 12, 0x44 gives 2. The last row combines 0x04, 0x08 and the joystick into 12, 7 and 0.
    const Case cases[] = {
        {0x04, 0x00, {12}}, // AY in use: Didaktic Melodik
        {0x44, 0x00, {2}},  // with bit 6: Fuller Box
        {0x08, 0x00, {7}},  // Currah MicroSpeech
        {0x00, 0x40, {0}},  // Kempston joystick
        {0x40, 0x80, {}},   // bit 6 alone and joystick 2 attach nothing
        {0x0C, 0x40, {0, 7, 12}},
    };
    host.makeDevices = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.flags37) + "/" + std::to_string(c.byte29));
        Z80Header header;
        header.byte29 = c.byte29;
        ASSERT_EQ(Load(Z80Extra{.flags37 = c.flags37}.Build(header)), TQError::ok);
        std::vector<uint32_t> attached;
        for (uint32_t index = 0; index < kPeripheralCount; ++index)
            if (host.machine->GetPeripheral(PeripheralAt(index)) != nullptr)
                attached.push_back(index);
        EXPECT_EQ(attached, c.devices);
        for (uint32_t id : c.devices)
        {
            if (id != 0)
            {
                EXPECT_EQ(LogCapture::Get().Find("[SNPR] " +
                                                 Peripheral::GetNameForId(PeripheralAt(id)) +
                                                 " is present"),
                          0);
            }
        }
    }
}

} // namespace

namespace
{

// The verbose setting adds log lines and leaves the results alone: both passes expect the same
// return values and the same error for page 9.
TEST_F(SnapshotReaderZ80Test, VerboseInformationAddsTheCompressionAndPageLines)
{
    std::vector<uint8_t> v2 = Z80Extra{}.Build(Z80Header{});
    const std::vector<uint8_t> packed = Z80Block(8, Page(1), true);
    Append(v2, packed);
    Append(v2, Z80Block(4, Page(2), false));
    Append(v2, Z80Block(9, Page(3), false));
    // The logged length leaves out the three header bytes of the block.
    const std::string packed_length = std::to_string(packed.size() - 3);
    std::vector<uint8_t> v1 = Z80Header{.flags = 0x20}.Build();
    Append(v1, std::vector<uint8_t>{0xED, 0xED, 0, 0});

    // Page 9 has no native bank on a 48K, so its line names none, while the lines for pages 8 and
    // 4 do.
    const std::vector<std::string> verbose_lines = {
        "[Z80R] Unpacking Z80 Bank #8 (native bank #0), compressed length " + packed_length,
        "[Z80R] Copying Z80 Bank #4 (native bank #1), 16384 bytes",
        "[Z80R] Copying Z80 Bank #9, 16384 bytes",
        "[Z80R] The memory dump is compressed",
    };
    for (bool verbose : {false, true})
    {
        SCOPED_TRACE(verbose);
        host.settings.logging.verbose = verbose;
        LogCapture::Get().Clear();
        // Page 9 names no RAM of a 48K: the line comes before the refusal.
        EXPECT_EQ(Load(v2), TQError::bad_snapshot);
        EXPECT_EQ(Load(v1), TQError::ok);
        for (const std::string& line : verbose_lines)
        {
            EXPECT_EQ(LogCapture::Get().Find(line), verbose ? 0 : -1) << line;
        }
        EXPECT_EQ(LogCapture::Get().Find("[Z80R] Unsupported RAM page #9"), 2);
    }
}

} // namespace
