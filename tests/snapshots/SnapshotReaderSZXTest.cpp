// The SZX reader on files built here, one edge of the header, the block walk and the block
// handlers per case: results, the lines reported, and what reaches the machine.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "SnapshotTestKit.h"
#include "config/ProfileManager.h"
#include "peripherals/AY8912.h"
#include "peripherals/AYSoundBox.h"
#include "peripherals/Interface1.h"
#include "peripherals/Multiface.h"
#include "peripherals/ZXPrinter.h"
#include "snapshots/SnapshotReaderSZX.h"
#include "support/TestData.h"
#include "support/ZipTestArchive.h"

using namespace snaptest;

namespace
{

using Bytes = std::vector<uint8_t>;

// The low byte comes first and bits beyond the width are dropped: Le(0x1234, 2) gives 34 12. The
// width may be at most 8, because a shift by 64 bits is undefined.
Bytes Le(uint64_t value, int width)
{
    Bytes out;
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        Append(out, part);
    return out;
}

Bytes Zlib(const Bytes& bytes)
{
    // compressBound gives the largest size the packed data can have. compress then writes the real
    // size into the same variable, and the buffer is cut to it; without the cut, the stream would
    // be followed by unused zero bytes.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes out(size);
    // This is an EXPECT because GoogleTest's ASSERT macros return without a value and cannot stand
    // in a function that returns one.
    EXPECT_EQ(compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
    out.resize(size);
    return out;
}

// A block: the four id bytes as given, the stated length (the data's own by default).
Bytes Block(std::string_view id, const Bytes& data, int64_t stated = -1)
{
    Bytes out(id.begin(), id.end());
    // A short id is filled up with zero bytes, so "AY" becomes 41 59 00 00. An id of more than
    // four characters would be cut to four.
    out.resize(4, 0);
    // A stated length of 0 or more replaces the real one, which lets a case claim more or less
    // data than follows.
    Append(out, Le(stated < 0 ? data.size() : static_cast<uint64_t>(stated), 4));
    Append(out, data);
    return out;
}

// The file header and the blocks after it.
Bytes SZX(uint8_t machine, std::initializer_list<Bytes> blocks, uint8_t minor = 5,
          uint8_t flags = 0)
{
    // The header is 8 bytes: the signature, major version 1, the minor version, the machine id and
    // the flags. It holds neither a block count nor a total length, so the walk has nothing but
    // the length in each block to go by.
    Bytes out = {'Z', 'X', 'S', 'T', 1, minor, machine, flags};
    for (const Bytes& block : blocks)
        Append(out, block);
    return out;
}

// The defaults form a valid register block, so a case names just the field it wants to disturb, as
// in {.iff1 = 2}.
struct Z80Regs
{
    uint8_t i = 0x3F, r = 0x85, iff1 = 1, iff2 = 1, im = 1, flags = 0;
    uint32_t cycles = 1000;
    uint16_t memptr = 0x1234;
    Bytes Build() const
    {
        // The block comes to 24 bytes of pairs, 5 single bytes, 4 of cycles, 2 of flags and 2 of
        // MEMPTR: 37 in all, exactly the minimum the reader demands.
        Bytes out;
        for (uint16_t pair : {0x1122, 0x3344, 0x5566, 0x7788, 0x99AA, 0xBBCC, 0xDDEE, 0xF00F,
                              0x1357, 0x2468, 0x8000, 0x6000})
            Append(out, Le(pair, 2));
        Append(out, Bytes{i, r, iff1, iff2, im});
        Append(out, Le(cycles, 4));
        Append(out, Bytes{0, flags});
        Append(out, Le(memptr, 2));
        return out;
    }
};

Bytes Ramp(uint8_t page, const Bytes& contents, bool compressed)
{
    // Three bytes stand before the contents: a flags word whose bit 0 means packed, and the page
    // number. That is why a raw page needs a block of 3 + 16384 = 16387 bytes.
    return Block("RAMP", Cat({Le(compressed ? 1 : 0, 2), {page}, contents}));
}

class SnapshotReaderSZXTest : public ::testing::Test
{
protected:
    SnapshotReaderSZXTest()
    {
        host.realDevices = true;
        LogCapture::Get().Clear();
    }

    // The log and the file information are cleared for each load, but host.created and
    // host.messages are not; a test that reads those over several loads must clear them itself.
    // The reader is gone on return and the machine stays with the host.
    TQError Load(const Bytes& bytes)
    {
        LogCapture::Get().Clear();
        host.fileInfo.Clear();
        SnapshotReaderSZX reader(host, MakeSource(bytes, "t.szx"));
        return reader.Load();
    }
    // A line can carry either of two tags, so both are tried and a case gives the text without
    // one.
    bool Logged(const std::string& text) const
    {
        return LogCapture::Get().Find("[SZXR] " + text) >= 0 ||
               LogCapture::Get().Find("[SNPR] " + text) >= 0;
    }
    // This looks at the lines shown to the user as file information, which carry no tag, and needs
    // the whole line to match.
    bool Listed(const std::string& text) const
    {
        for (const std::string& line : host.fileInfo.GetLines())
            if (line == text)
                return true;
        return false;
    }

    SettingsGuard settings;
    FakeHost host;
};

TEST_F(SnapshotReaderSZXTest, HeaderAndWalkEdges)
{
    // This block takes 11 bytes, 8 of header and 3 of data, which is the count reported as left
    // over where it follows a block that fails.
    const Bytes unknown = Block("ABCD", {1, 2, 3});
    // An empty line means that the case checks the result without looking for a message.
    struct Case
    {
        const char* name;
        Bytes bytes;
        TQError result;
        std::string line; // reported, after the tag
        bool listed;      // also among the file-information lines
    };
    const Bytes spcr = Bytes(8, 0);
    // A block refused by the walk still counts as unread: the 7-byte SPCR gives 8 + 7 = 15 bytes.
    // A block refused by its handler counts as read, so just the 11 bytes after the RAM page
    // remain. 33554432 bytes passes the size limit and fails on the file's length, while one byte
    // more fails on the limit. Ids are printed without padding, so 41 42 7F 00 appears as
    // 0x41427f0.
    const Case cases[] = {
        {"seven bytes", Bytes{'Z', 'X', 'S', 'T', 1, 5, 1}, TQError::bad_snapshot,
         "The .szx file is only 7 bytes long", true},
        {"signature", Bytes{'Z', 'X', 'S', 'X', 1, 5, 1, 0}, TQError::bad_snapshot,
         "Missing header of 'ZXST'", true},
        {"header alone", SZX(1, {}), TQError::ok, "SZX version 1.5. Machine id 1", true},
        {"machine id 6", SZX(6, {}), TQError::unsupported_hardware, "", false},
        {"Pentagon while not substituted", SZX(7, {}), TQError::unsupported_hardware, "", false},
        {"three stray bytes", Cat({SZX(1, {unknown}), {1, 2, 3}}), TQError::ok,
         "Unexpected bytes remaining after parsing all SZX blocks: 3", true},
        {"id byte 31", SZX(1, {Block("AB\x1F", {})}), TQError::bad_snapshot,
         "Encountered a block header with invalid characters", true},
        {"id byte 128", SZX(1, {Block("AB\x80", {})}), TQError::bad_snapshot,
         "Encountered a block header with invalid characters", true},
        {"id byte 127", SZX(1, {Block("AB\x7F", {})}), TQError::ok,
         "Skipping unhandled block type of 0x41427f0 (AB\x7F)", false},
        {"unknown block", SZX(1, {unknown}), TQError::ok,
         "Skipping unhandled block type of 0x41424344 (ABCD)", false},
        {"zero byte inside an id", SZX(1, {Block(std::string_view("A\0CD", 4), {})}), TQError::ok,
         "Skipping unhandled block type of 0x4104344 (ACD)", false},
        {"ROM with a blank", SZX(1, {Block("ROM ", Bytes(7, 0))}), TQError::ok,
         "Skipping unhandled block type of 0x524f4d20 (ROM )", false},
        {"32 MiB and one", SZX(1, {Block("ABCD", {}, 33554433)}), TQError::bad_snapshot,
         "Block ABCD is larger than 33554432 bytes: 33554433", true},
        {"32 MiB", SZX(1, {Block("ABCD", {}, 33554432)}), TQError::bad_snapshot,
         "Block ABCD is reporting itself larger than the remaining file length", true},
        {"one byte past the end", SZX(1, {Block("ABCD", {1, 2}, 3)}), TQError::bad_snapshot,
         "Block ABCD is reporting itself larger than the remaining file length", true},
        {"known block below its minimum", SZX(1, {Block("SPCR", Bytes(7, 0))}),
         TQError::bad_snapshot, "The SPCR block size is reported as 7, but expected a minimum of 8",
         false},
        {"walk refusal counted", SZX(1, {Block("SPCR", Bytes(7, 0))}), TQError::bad_snapshot,
         "Unexpected bytes remaining after parsing all SZX blocks: 15", true},
        {"known id of size 0 at the end", SZX(1, {Block("Z80R", {})}), TQError::bad_snapshot,
         "The Z80R block size is reported as 0, but expected a minimum of 37", false},
        {"creator without custom data", SZX(1, {Block("CRTR", Bytes(36, 'x'))}), TQError::ok,
         "0 bytes of custom creator data are present", true},
        {"creator short of its version", SZX(1, {Block("CRTR", Bytes(35, 'x'))}),
         TQError::bad_snapshot,
         "The CRTR block size is reported as 35, but expected a minimum of 36", false},
        {"IF1 of 40 bytes", SZX(1, {Block("IF1", Bytes(40, 0))}), TQError::ok, "", false},
        {"IF1 of 39 bytes", SZX(1, {Block("IF1", Bytes(39, 0))}), TQError::bad_snapshot,
         "The IF1 block size is reported as 39, but expected a minimum of 40", false},
        {"failing handler not counted", SZX(1, {Ramp(1, Bytes(16384, 0), false), unknown}),
         TQError::unsupported_hardware,
         "Unexpected bytes remaining after parsing all SZX blocks: 11", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Load leaves this list alone, so it is emptied here for the check at the end of the loop.
        host.created.clear();
        EXPECT_EQ(Load(c.bytes), c.result);
        if (!c.line.empty())
        {
            EXPECT_TRUE(Logged(c.line)) << c.line;
            // The comparison works both ways: a line marked as not listed must be missing from the
            // file information although it is in the log.
            EXPECT_EQ(Listed(c.line), c.listed) << c.line;
        }
        // Refused machine ids make no machine.
        if (c.result == TQError::unsupported_hardware && c.bytes[6] != 1)
        {
            // The case with the bad RAM page ends in the same error but has machine id 1, so the
            // condition above leaves it out.
            EXPECT_TRUE(host.created.empty());
        }
    }
}

TEST_F(SnapshotReaderSZXTest, APentagonBecomesA128OnlyWhenAllowed)
{
    // The same file is refused as unsupported hardware in the table of header cases, where this
    // setting is not turned on. The swap of models must also be made known, both in the file
    // information and as a single message to the host.
    host.settings.snapshots.substitutePentagon128K = true;
    ASSERT_EQ(Load(SZX(7, {})), TQError::ok);
    EXPECT_EQ(host.GetMachine()->GetModel(), MachineModel::spectrum128);
    EXPECT_TRUE(Listed("Substituting a Spectrum 128 for a Pentagon 128K"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].first, 1);
}

TEST_F(SnapshotReaderSZXTest, RegisterBlock)
{
    struct Case
    {
        const char* name;
        MachineModel model;
        uint8_t minor;
        Z80Regs regs;
        uint8_t im;
        uint32_t tStates;
        uint16_t wz;
        std::string warning;
    };
    // This is what WZ holds in a new machine. It is the expected value wherever the reader does
    // not take MEMPTR from the file: in versions before 1.4 and when the stored value is 0.
    const uint16_t fresh_wz = 0xFFFF;
    // A 48K frame has 69888 T-states and a larger count wraps: 69888 gives 0 and 70000 gives 112.
    // The 128's frame is longer, so there 70000 stays as it is. An IM of 3 is replaced by a guess
    // from I, where $3F leads to IM 1 and 0 to IM 2. These repairs are reported, but the load
    // still succeeds.
    const Case cases[] = {
        {"plain", MachineModel::spectrum48, 5, {}, 1, 1000, 0x1234, ""},
        {"IFF1 2",
         MachineModel::spectrum48,
         5,
         {.iff1 = 2},
         1,
         1000,
         0x1234,
         "IFF1 contains an invalid value of 2"},
        {"IM 3 with I $3F",
         MachineModel::spectrum48,
         5,
         {.im = 3},
         1,
         1000,
         0x1234,
         "Invalid Z80 interrupt mode of IM3. Assuming it should be IM1"},
        {"IM 3 with I 0",
         MachineModel::spectrum48,
         5,
         {.i = 0, .im = 3},
         2,
         1000,
         0x1234,
         "Invalid Z80 interrupt mode of IM3. Assuming it should be IM2"},
        {"a whole frame", MachineModel::spectrum48, 5, {.cycles = 69888}, 1, 0, 0x1234, ""},
        {"past the frame", MachineModel::spectrum48, 5, {.cycles = 70000}, 1, 112, 0x1234, ""},
        {"within a 128's frame",
         MachineModel::spectrum128,
         5,
         {.cycles = 70000},
         1,
         70000,
         0x1234,
         ""},
        {"MEMPTR before 1.4", MachineModel::spectrum48, 3, {}, 1, 1000, fresh_wz, ""},
        {"MEMPTR of 0", MachineModel::spectrum48, 5, {.memptr = 0}, 1, 1000, fresh_wz, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint8_t id = c.model == MachineModel::spectrum48 ? 1 : 2;
        ASSERT_EQ(Load(SZX(id, {Block("Z80R", c.regs.Build())}, c.minor)), TQError::ok);
        const tolz80::Z80& cpu = host.GetMachine()->GetZ80();
        // The checked pairs include the first, the eighth and the last two of the block, so a pair
        // left out or read twice would shift at least one of them.
        EXPECT_EQ(cpu.AF(), 0x1122);
        EXPECT_EQ(cpu.HL2(), 0xF00F);
        EXPECT_EQ(cpu.PC, 0x6000);
        EXPECT_EQ(cpu.SP(), 0x8000);
        EXPECT_EQ(cpu.VisibleR(), 0x85);
        EXPECT_EQ(cpu.IM, c.im);
        // This holds for the case with IFF1 = 2 as well: any value other than 0 counts as on, with
        // a warning.
        EXPECT_TRUE(cpu.IFF1);
        EXPECT_EQ(cpu.tStates, c.tStates);
        EXPECT_EQ(cpu.WZ(), c.wz);
        if (!c.warning.empty())
        {
            EXPECT_TRUE(Listed(c.warning)) << c.warning;
        }
    }

    // IFF1 and IFF2 differ here, so copying one into the other would show. The flags value $07
    // sets the three low bits, one for each of the three states checked below.
    Z80Regs flags{.iff1 = 0, .iff2 = 1, .flags = 0x07};
    ASSERT_EQ(Load(SZX(1, {Block("Z80R", flags.Build())})), TQError::ok);
    const tolz80::Z80& cpu = host.GetMachine()->GetZ80();
    EXPECT_FALSE(cpu.IFF1);
    EXPECT_TRUE(cpu.IFF2);
    EXPECT_TRUE(cpu.postEI);
    EXPECT_TRUE(cpu.halted);
    EXPECT_TRUE(cpu.lastInstructionSetFlags);
}

TEST_F(SnapshotReaderSZXTest, LateTimingsComeFromTheHeaderWhereTheModelHasThem)
{
    // The setting is the opposite of the header flag in both halves of this test, so a match shows
    // that the header decides. Machine id 3 gets the flag as well but must stay without late
    // timings.
    host.settings.hardware.lateTimings = false;
    for (const auto& [id, late] : {std::pair{1, true}, std::pair{2, true}, std::pair{3, false}})
    {
        SCOPED_TRACE(id);
        ASSERT_EQ(Load(SZX(static_cast<uint8_t>(id), {}, 5, 0x01)), TQError::ok);
        EXPECT_EQ(host.AnySpectrum()->HasLateTimings(), late);
    }
    host.settings.hardware.lateTimings = true;
    ASSERT_EQ(Load(SZX(1, {}, 5, 0x00)), TQError::ok);
    EXPECT_FALSE(host.AnySpectrum()->HasLateTimings());
}

TEST_F(SnapshotReaderSZXTest, PortLatches)
{
    // The first byte, the border, replaces the low three bits of the stored $FE value: $FF with
    // border 2 gives $FA. The second byte, $30, is the paging latch and has bit 5 set, which the
    // second half of the test relies on.
    const Bytes spcr = {2, 0x30, 0x04, 0xFF, 0, 0, 0, 0};
    ASSERT_EQ(Load(SZX(1, {Block("SPCR", spcr)})), TQError::ok);
    EXPECT_EQ(host.AnySpectrum()->GetLastFEValue(), 0xFA);

    // Bit 5 locks the 128's paging: the second block changes nothing.
    const Bytes second = {0, 0x07, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(Load(SZX(2, {Block("SPCR", spcr), Block("SPCR", second)})), TQError::ok);
    EXPECT_EQ(host.AnySpectrum()->GetLast7FFD(), 0x30);
}

TEST_F(SnapshotReaderSZXTest, RAMPages)
{
    Bytes page(16384);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 7);
    const Bytes hundred(100, 0xAB);
    struct Case
    {
        const char* name;
        uint8_t machine;
        Bytes block;
        TQError result;
        // The refused blocks have 0 here, a page that both the 48K and the 128 accept. The raw
        // page put in front of them therefore loads, and the error belongs to the second block.
        uint8_t page;
        Bytes expected; // the page's first bytes, when the block loaded
        std::string line;
    };
    // A stream that unpacks to 100 bytes overwrites the first 100 bytes of the page and is no
    // error, while a raw page one byte short is: 3 + 16383 = 16386 where 16387 are needed. Raw
    // data beyond a page is ignored. Page 2 is accepted for a 16K machine, but page 1 is refused
    // on a 48K.
    const Case cases[] = {
        {"raw", 1, Ramp(0, page, false), TQError::ok, 0, page, ""},
        {"compressed", 1, Ramp(5, Zlib(page), true), TQError::ok, 5, page, ""},
        {"page 2 on a 16K", 0, Ramp(2, page, false), TQError::ok, 2, page, ""},
        {"longer than a page", 1, Ramp(0, Cat({page, {1, 2}}), false), TQError::ok, 0, page, ""},
        {"a stream of 100 bytes", 1, Ramp(0, Zlib(hundred), true), TQError::ok, 0,
         Cat({hundred, Bytes(page.begin() + 100, page.end())}), ""},
        {"page 1 on a 48K",
         1,
         Ramp(1, page, false),
         TQError::unsupported_hardware,
         0,
         {},
         "Unsupported RAM page of 1"},
        {"page 8 on a 128",
         2,
         Ramp(8, page, false),
         TQError::unsupported_hardware,
         0,
         {},
         "Unsupported RAM page of 8"},
        {"raw page short",
         1,
         Ramp(0, Bytes(16383, 0), false),
         TQError::bad_snapshot,
         0,
         {},
         "Insufficient data in block RAMP. Expected 16387 bytes, but is only 16386"},
        {"damaged stream",
         1,
         Ramp(0, {0x78, 0x9C, 0xFF, 0xFF, 0xFF}, true),
         TQError::bad_snapshot,
         0,
         {},
         "Unable to inflate RAM page #0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The partly inflated page keeps what the earlier raw page left.
        ASSERT_EQ(Load(SZX(c.machine, {Ramp(c.page, page, false), c.block})), c.result);
        if (!c.expected.empty())
        {
            // The whole page is compared, so stray writes after the block's own bytes would show
            // too.
            const uint8_t* ram = host.AnySpectrum()->GetRAMPage(c.page);
            EXPECT_EQ(Bytes(ram, ram + 16384), c.expected);
        }
        if (!c.line.empty())
        {
            EXPECT_TRUE(Listed(c.line)) << c.line;
        }
    }
}

TEST_F(SnapshotReaderSZXTest, CustomROM)
{
    // The image is filled with $C9 so that one read at address 0 tells the custom ROM from the
    // machine's own.
    const Bytes rom(32768, 0xC9);
    // The size field is given apart from the data, so that a case can state a size its data does
    // not have.
    const auto rom_block = [](uint32_t size, bool compressed, const Bytes& data) {
        return Block("ROM", Cat({Le(compressed ? 1 : 0, 2), Le(size, 4), data}));
    };
    struct Case
    {
        const char* name;
        Bytes block;
        TQError result;
        bool replaced;
        std::string line;
    };
    // A size the reader does not support is reported and skipped, and the machine keeps its ROM. A
    // size it supports with data that cannot fill it ends the load with bad_snapshot.
    const Case cases[] = {
        {"raw 32 KB on a 48K", rom_block(32768, false, rom), TQError::ok, true,
         "An un-compressed custom ROM of 32768 bytes is present"},
        {"compressed", rom_block(32768, true, Zlib(rom)), TQError::ok, true,
         "A compressed custom ROM of 32768 bytes is present"},
        {"odd size", rom_block(16383, false, rom), TQError::ok, false,
         "Unsupported custom ROM size of 16383 bytes"},
        {"damaged stream", rom_block(16384, true, {0x78, 0x9C, 1}), TQError::bad_snapshot, false,
         "Unable to expand the embedded custom ROM image"},
        {"raw image short", rom_block(16384, false, Bytes(100, 0)), TQError::bad_snapshot, false,
         "Unable to set custom ROM!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(SZX(1, {c.block})), c.result);
        // Both sides are booleans, so the same line also proves that the ROM was left alone in the
        // other cases.
        EXPECT_EQ(host.GetMachine()->ReadByte(0) == 0xC9, c.replaced);
        EXPECT_TRUE(Listed(c.line)) << c.line;
    }
}

TEST_F(SnapshotReaderSZXTest, AYBlockGoesToTheChipItNames)
{
    // The first byte is the flags, set for each case below, and the second selects register 7.
    // Register n holds n + 1, so a chip that took the block shows 8 in register 7.
    Bytes ay = {0, 7};
    for (uint8_t reg = 0; reg < 16; ++reg)
        ay.push_back(static_cast<uint8_t>(reg + 1));
    // The device is looked up again on every call, because each load gives the host another
    // machine. A device that is not attached gives null.
    const auto chip_of = [this](PeripheralId id) -> AY8912*
    {
        auto* box = dynamic_cast<AYSoundBox*>(host.GetMachine()->GetPeripheral(id));
        return box != nullptr ? &box->GetChip() : nullptr;
    };
    struct Case
    {
        const char* name;
        uint8_t machine;
        uint8_t flags;
        bool melodik, fuller, builtIn;
    };
    // Bit 0 names the Fuller box and bit 1 the 128's own chip, so 3 loads both. With no bits set
    // the block goes to the Melodik on a 48K and to the built-in chip on a 128. The value 4 on a
    // 128 reaches none of the three, and the load still succeeds.
    const Case cases[] = {
        {"0 on a 48K", 1, 0, true, false, false},  {"0 on a 128", 2, 0, false, false, true},
        {"1 on a 128", 2, 1, false, true, false},  {"3 on a 128", 2, 3, false, true, true},
        {"4 on a 128", 2, 4, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ay[0] = c.flags;
        ASSERT_EQ(Load(SZX(c.machine, {Block("AY", ay)})), TQError::ok);
        // Null counts as not loaded, so a case that expects false passes whether the device is
        // missing or present without these values.
        const auto loaded = [](const AY8912* chip) {
            return chip != nullptr && chip->GetSelectedRegister() == 7 && chip->GetRegister(7) == 8;
        };
        EXPECT_EQ(loaded(chip_of(PeripheralId::didaktik_melodik)), c.melodik);
        EXPECT_EQ(loaded(chip_of(PeripheralId::fuller_box)), c.fuller);
        EXPECT_EQ(loaded(host.AnySpectrum()->GetBuiltInSoundChip()), c.builtIn);
    }
}

// A Multiface 1 block attaches the device and restores its paging, its lock, its enabled flag and
// its RAM.
TEST_F(SnapshotReaderSZXTest, MultifaceBlockRestoresTheDevice)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/mf1.rom");
    Bytes ram(8192);
    for (size_t i = 0; i < ram.size(); ++i)
        ram[i] = static_cast<uint8_t>(i * 5);
    // Paged in and locked; bit 4 clear keeps a Multiface 1 enabled.
    ASSERT_EQ(Load(SZX(1, {Block("MFCE", Cat({{0, 0x09}, ram}))})), TQError::ok);
    auto* multiface =
        dynamic_cast<Multiface*>(host.GetMachine()->GetPeripheral(PeripheralId::multiface));
    ASSERT_NE(multiface, nullptr);
    EXPECT_TRUE(multiface->IsPagedIn());
    EXPECT_TRUE(multiface->IsLocked());
    EXPECT_TRUE(multiface->IsEnabled());
    EXPECT_EQ(multiface->GetRAM(), ram);
    // The Multiface RAM is seen from $2000 while it is paged in, so $2001 shows its second byte, 1
    // * 5. This proves the mapping, where the comparison above proves the contents.
    EXPECT_EQ(host.GetMachine()->ReadByte(0x2001), 5);

    // $10 has bit 4 set, which turns a Multiface 1 off, and bit 0 clear, which leaves it paged
    // out.
    ASSERT_EQ(Load(SZX(1, {Block("MFCE", Cat({{0, 0x10}, ram}))})), TQError::ok);
    // The device is fetched again because the pointer from the first load belongs to the machine
    // that this load replaced.
    multiface = dynamic_cast<Multiface*>(host.GetMachine()->GetPeripheral(PeripheralId::multiface));
    ASSERT_NE(multiface, nullptr);
    EXPECT_FALSE(multiface->IsEnabled());
    EXPECT_FALSE(multiface->IsPagedIn());
}

// A paper roll replaces the printer's roll only when the whole block makes whole lines: raw or
// packed, its byte count within the data, the line count only reported. Pixel n is bit n % 8 of
// byte n / 8. A roll taken gets a new identity and tells the host; a refused one changes nothing.
TEST_F(SnapshotReaderSZXTest, PaperRollReplacesThePrintersRoll)
{
    // A line of 256 pixels takes 32 bytes, so 64 bytes make two lines. Pixel 10, for example, is
    // byte 10 / 8 = 1 and bit 10 % 8 = 2, which is the value $04.
    Bytes two_lines(64, 0);
    two_lines[0] = 0x01;      // pixel 0 of the first line
    two_lines[31] = 0x80;     // its pixel 255
    two_lines[32 + 1] = 0x04; // pixel 10 of the second
    ZXPrinter::Line first;
    first.set(0);
    first.set(255);
    ZXPrinter::Line second;
    second.set(10);
    const std::vector<ZXPrinter::Line> decoded = {first, second};

    // The fixed part is 12 bytes, or 20 with the block header, and at least one byte of data must
    // follow. An empty roll therefore still carries one byte, and the block of exactly 20 is
    // refused.
    const auto roll = [](uint16_t flags, uint16_t lines, uint32_t bytes, const Bytes& data) {
        return Block("ZXPP", Cat({Le(flags, 2), Le(lines, 2), Le(bytes, 4), Le(0, 4), data}));
    };
    Bytes damaged = Zlib(two_lines);
    // A zlib stream ends in a 4-byte checksum, so removing six bytes takes that and the end of the
    // packed data, and the stream can never finish.
    damaged.resize(damaged.size() - 6);

    struct Case
    {
        const char* name;
        Bytes block;
        int64_t available; // -1: the block's length
        TQError result;
        std::vector<ZXPrinter::Line> lines; // after a success
    };
    // For raw data the byte count decides: 96 exceeds the 64 present, 31 is no whole line, and
    // surplus bytes are ignored. For packed data the unpacked size decides instead: a count of 0
    // is accepted, while 33 unpacked bytes are refused although the count says 32. The two-line
    // raw block is 8 + 12 + 64 = 84 bytes long, so 83 available bytes are one too few.
    const Case cases[] = {
        {"raw", roll(0, 2, 64, two_lines), -1, TQError::ok, decoded},
        {"raw, bytes past the count ignored", roll(0, 2, 64, Cat({two_lines, {0xFF}})), -1,
         TQError::ok, decoded},
        {"packed", roll(1, 2, 0, Zlib(two_lines)), -1, TQError::ok, decoded},
        {"an empty roll", roll(0, 0, 0, {0}), -1, TQError::ok, {}},
        {"a line count that disagrees", roll(0, 9, 64, two_lines), -1, TQError::ok, decoded},
        {"packed to 33 bytes", roll(1, 1, 32, Zlib(Bytes(33, 0))), -1, TQError::bad_snapshot, {}},
        {"a damaged stream", roll(1, 2, 64, damaged), -1, TQError::compression_error, {}},
        {"byte count past the data", roll(0, 3, 96, two_lines), -1, TQError::bad_snapshot, {}},
        {"byte count of part of a line", roll(0, 1, 31, two_lines), -1, TQError::bad_snapshot, {}},
        {"a block of 20 bytes", roll(0, 0, 0, {}), -1, TQError::bad_snapshot, {}},
        {"a stated length below the least",
         Block("ZXPP", Bytes(13, 0), 4),
         -1,
         TQError::bad_snapshot,
         {}},
        {"fewer bytes than the block claims",
         roll(0, 2, 64, two_lines),
         83,
         TQError::bad_snapshot,
         {}},
    };
    // The printer is attached by hand, since these cases pass a block straight to RestorePaperRoll
    // without a snapshot file around it.
    ASSERT_NE(host.CreateMachineOfModel(MachineModel::spectrum48), nullptr);
    ASSERT_TRUE(host.GetMachine()->SetPeripheral(PeripheralId::zx_printer, true));
    auto* printer =
        dynamic_cast<ZXPrinter*>(host.GetMachine()->GetPeripheral(PeripheralId::zx_printer));
    ASSERT_NE(printer, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ZXPrinter::Line earlier;
        earlier.set(100);
        // Each case starts from the same known roll of three lines, so that a refused block can be
        // shown to have changed nothing.
        printer->ReplaceRoll({earlier, earlier, earlier});
        // The identity is read and the events are cleared after the roll above was put in, so what
        // is compared later comes from the restore alone.
        const uint32_t identity = printer->GetInstanceNumber();
        host.events.clear();
        const uint64_t available = c.available < 0 ? c.block.size() : c.available;
        EXPECT_EQ(SnapshotReaderSZX::RestorePaperRoll(c.block, available, printer), c.result);
        if (c.result == TQError::ok)
        {
            EXPECT_EQ(printer->GetPrintedLines(), c.lines);
            EXPECT_GT(printer->GetInstanceNumber(), identity);
            EXPECT_EQ(host.events, (std::vector<std::pair<HostEvent, uint32_t>>{
                                       {HostEvent::printer_output, 0}}));
        }
        else
        {
            EXPECT_EQ(printer->GetPrintedLines(),
                      (std::vector<ZXPrinter::Line>{earlier, earlier, earlier}));
            EXPECT_EQ(printer->GetInstanceNumber(), identity);
            EXPECT_TRUE(host.events.empty());
        }
    }
    // This is the empty roll that succeeds in the table, with all its 8 + 12 + 1 = 21 bytes
    // available, so the missing printer is the one reason to fail.
    EXPECT_EQ(SnapshotReaderSZX::RestorePaperRoll(roll(0, 0, 0, {0}), 21, nullptr),
              TQError::hardware_not_present);

    // Through a whole file: the printer block attaches the printer the roll goes into.
    ASSERT_EQ(Load(SZX(1, {Block("ZXPR", {1, 0}), roll(1, 2, 64, Zlib(two_lines))})), TQError::ok);
    EXPECT_TRUE(Listed("ZX Printer roll is present containing 2 lines of print-out"));
    printer = dynamic_cast<ZXPrinter*>(host.GetMachine()->GetPeripheral(PeripheralId::zx_printer));
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->GetPrintedLines(), decoded);
}

TEST_F(SnapshotReaderSZXTest, InterfaceAndDeviceBlocks)
{
    Bytes cartridge(16384);
    // The high byte of the offset is mixed in so that the 256-byte stretches differ; offset $1234,
    // for example, holds $34 ^ $12 = $26. A plain repeating count would hide a mapping that is off
    // by a multiple of 256.
    for (size_t i = 0; i < cartridge.size(); ++i)
        cartridge[i] = static_cast<uint8_t>(i ^ (i >> 8));
    const auto if2r = [](const Bytes& rom)
    {
        const Bytes packed = Zlib(rom);
        return Block("IF2R", Cat({Le(packed.size(), 4), packed}));
    };
    // The fields add up to 2 + 1 + 35 + 2 = 40 bytes, the smallest block the reader takes. No ROM
    // data follows, whatever size is stated.
    const auto if1 = [](uint16_t flags, uint8_t drives, uint16_t rom_size) {
        return Block("IF1", Cat({Le(flags, 2), {drives}, Bytes(35, 0), Le(rom_size, 2)}));
    };
    struct Case
    {
        const char* name;
        uint8_t machine;
        Bytes block;
        TQError result;
        std::vector<std::string> lines;
    };
    // Devices that cannot be attached are reported and the load goes on; a block that contradicts
    // itself, or depends on one that has not come yet, ends it with an error. The short Interface
    // 2 stream states 50 bytes after a 4-byte length, which makes 54, but holds 4 + 2 = 6. The
    // SpecDrum byte $FF is read as signed and shows as -1.
    const Case cases[] = {
        {"Multiface 16K RAM",
         1,
         Block("MFCE", {0, 0x20, 1}),
         TQError::ok,
         {"16K RAM version of Multiface not supported"}},
        {"Multiface model 2 on a 48K",
         1,
         Block("MFCE", {2, 0, 1}),
         TQError::ok,
         {"Unable to determine which Multiface model to attach"}},
        {"IF1 absent", 1, if1(0, 2, 0), TQError::ok, {}},
        {"IF1 with nine drives",
         1,
         if1(1, 9, 0),
         TQError::ok,
         {"9 Microdrives are attached to the IF1"}},
        {"IF1 ROM size",
         1,
         if1(1, 1, 100),
         TQError::bad_snapshot,
         {"Unsupported custom Interface 1 ROM size of 100 bytes"}},
        {"cartridge before IF1",
         1,
         Block("MDRV", Bytes(13, 0)),
         TQError::bad_snapshot,
         {"A Microdrive cartridge block MDRV was encountered before an IF1 block"}},
        {"IF2 cartridge short",
         1,
         if2r(Bytes(16383, 1)),
         TQError::ok,
         {"The embedded ZX Interface 2 ROM Present has expanded to 16383 not the expected 16384 "
          "bytes",
          "ZX Interface 2 is present", "Unable to insert the IF2 ROM"}},
        {"IF2 stream short of its length",
         1,
         Block("IF2R", Cat({Le(50, 4), {1, 2}})),
         TQError::bad_snapshot,
         {"Insufficient data in block IF2R. Expected 54 bytes, but is only 6"}},
        {"printer off", 1, Block("ZXPR", {0, 0}), TQError::ok, {}},
        {"printer", 1, Block("ZXPR", {1, 0}), TQError::ok, {"ZX Printer is present"}},
        {"printer on a +2A", 4, Block("ZXPR", {1, 0}), TQError::ok, {"ZX Printer not attached"}},
        {"paper roll without a printer",
         1,
         Block("ZXPP", Bytes(13, 0)),
         TQError::hardware_not_present,
         {"ZX Printer roll is present containing 0 lines of print-out",
          "Unable to restore the ZX Printer paper roll"}},
        {"paper roll on a +2A",
         4,
         Cat({Block("ZXPR", {1, 0}), Block("ZXPP", Bytes(13, 0))}),
         TQError::hardware_not_present,
         {"ZX Printer not attached", "Unable to restore the ZX Printer paper roll"}},
        {"paper roll of 33 bytes",
         1,
         Cat({Block("ZXPR", {1, 0}),
              Block("ZXPP", Cat({Le(1, 2), Le(1, 2), Le(32, 4), Le(0, 4), Zlib(Bytes(33, 1))}))}),
         TQError::bad_snapshot,
         {"ZX Printer is present", "ZX Printer roll is present containing 1 lines of print-out",
          "Unable to restore the ZX Printer paper roll"}},
        {"keyboard",
         1,
         Block("KEYB", {1, 0, 0, 0, 8}),
         TQError::ok,
         {"Issue 2 hardware (16k/48k)", "Keyboard type 8 -> None"}},
        {"keyboard cursor keys",
         1,
         Block("KEYB", {0, 0, 0, 0, 5}),
         TQError::ok,
         {"Keyboard type 5 -> Native Cursor Keys"}},
        {"joysticks",
         1,
         Block("JOY", {1, 0, 0, 0, 5, 8}),
         TQError::ok,
         {"ZXSTJOYF_ALWAYSPORT31: 1", "Kempston Joystick Interface is present",
          "Joystick #1 type 5 -> Unsupported", "Joystick #2 type 8 -> None"}},
        {"MicroSpeech", 1, Block("USPE", {2}), TQError::ok, {"Currah MicroSpeech not attached"}},
        {"mouse type 1", 1, Block("AMXM", Bytes(7, 0x01)), TQError::ok, {"Mouse type 1 present"}},
        {"Orator", 1, Block("FLOR", {0, 0}), TQError::ok, {"Fuller Orator not attached"}},
        {"SpecDrum",
         1,
         Block("DRUM", {0xFF}),
         TQError::ok,
         {"Cheetah SpecDrum is present", "SpecDrum volume -1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(SZX(c.machine, {c.block})), c.result);
        // The lines are looked for in the log, in no particular order, and other lines may stand
        // between them.
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Logged(line)) << line;
    }

    // A whole cartridge is mapped over the ROM at once.
    ASSERT_EQ(Load(SZX(1, {if2r(cartridge)})), TQError::ok);
    const Peripheral* if2 = host.GetMachine()->GetPeripheral(PeripheralId::interface2);
    ASSERT_NE(if2, nullptr);
    EXPECT_TRUE(if2->IsPagedIn());
    EXPECT_EQ(if2->GetROMImage().data, cartridge);
    // The read goes through the machine's memory map, so it shows that the cartridge has really
    // replaced the ROM and was not just stored in the device.
    EXPECT_EQ(host.GetMachine()->ReadByte(0x1234), cartridge[0x1234]);
    // A short one leaves the device attached, its ROM untouched and not paged in.
    ASSERT_EQ(Load(SZX(1, {if2r(Bytes(16383, 1))})), TQError::ok);
    if2 = host.GetMachine()->GetPeripheral(PeripheralId::interface2);
    ASSERT_NE(if2, nullptr);
    EXPECT_FALSE(if2->IsPagedIn());

    // The keyboard block's Issue 2 bit clears as well as sets.
    host.AnySpectrum()->SetIssue2(true);
    ASSERT_EQ(Load(SZX(1, {Block("KEYB", {0, 0, 0, 0, 8})})), TQError::ok);
    EXPECT_FALSE(host.AnySpectrum()->IsIssue2());
}

TEST_F(SnapshotReaderSZXTest, KeyboardJoystickReachesTheProfileOnlyWhenAllowed)
{
    ProfileManager& profiles = host.Profiles();
    // The block is a 4-byte flags field followed by the joystick type, here 2, which must become
    // the cursor, AGF and Protek joystick in the profile.
    const Bytes keyb = Block("KEYB", {0, 0, 0, 0, 2});
    struct Case
    {
        const char* name;
        bool allowed;
        bool readOnly;
        EmulatedJoystick expected;
    };
    // Both conditions must hold: the setting has to allow the change and the host must not be
    // read-only. The load itself succeeds in all three cases.
    const Case cases[] = {
        {"not allowed", false, false, EmulatedJoystick::none},
        {"read-only host", true, true, EmulatedJoystick::none},
        {"allowed", true, false, EmulatedJoystick::cursor_agf_protek},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The profile is reset before each load, so that a joystick set by one case cannot be
        // taken for the result of another.
        profiles.Reset();
        profiles.SelectKeyboardProfile();
        host.settings.snapshots.allowControllerOverrides = c.allowed;
        host.readOnly = c.readOnly;
        ASSERT_EQ(Load(SZX(1, {keyb})), TQError::ok);
        EXPECT_EQ(profiles.GetSelectedJoysticks()[0], c.expected);
    }
    host.readOnly = false;
}

// A cartridge block names a file from the snapshot's folder or by its absolute path; the unit takes
// it write-protected. Names of no regular file, archive members and units the interface lacks are
// reported and skipped.
TEST_F(SnapshotReaderSZXTest, MicrodriveCartridgesComeFromTheFilesTheSnapshotNames)
{
    testsupport::TempDir dir;
    const auto write = [](const std::filesystem::path& path, size_t size)
    {
        std::filesystem::create_directories(path.parent_path());
        const Bytes bytes(size, 0x5A);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    // The interface gets a ROM of 8192 filler bytes made here, so the test does not depend on any
    // real ROM image.
    write(dir.Path() / "roms" / "if1-2.rom", 8192);
    // A cartridge file is a row of 543-byte sectors, with or without one more byte for write
    // protection. The two good files cover both forms, while 100 bytes do not make even one
    // sector.
    write(dir.Path() / "cart.mdr", 3 * 543 + 1);
    write(dir.Path() / "sub" / "in.mdr", 2 * 543);
    write(dir.Path() / "short.mdr", 100);
    testsupport::WriteZipArchive(dir.Path() / "sub" / "carts.zip",
                                 {{"cart.mdr", std::string(3 * 543 + 1, 'Z')}});
    // The cache is pointed at the temporary folder and told of no configured files, so the ROM
    // written above is the one it can find. The folder path is captured by value, so the function
    // does not depend on a local variable.
    ROMCache::Sources sources;
    sources.romsFolder = [folder = dir.Path() / "roms"] { return folder; };
    sources.configuredFile = [](RomId) { return std::optional<std::filesystem::path>(); };
    sources.log = [](LogSeverity, const std::string&) {};
    host.romCache = std::make_unique<ROMCache>(std::move(sources));

    // Two drives are stated, which makes units 1 and 2 valid and unit 3 the one that the interface
    // lacks.
    const Bytes if1 = Block("IF1", Cat({Le(1, 2), {2}, Bytes(35, 0), Le(0, 2)}));
    const auto mdrv = [](uint8_t drive, const std::string& name)
    {
        Bytes text(name.begin(), name.end());
        // The name ends in a zero byte, and the length field counts that byte too.
        text.push_back(0);
        return Block("MDRV", Cat({Le(0, 2), {drive, 0}, Le(0, 4), Le(text.size(), 4), text}));
    };
    struct Case
    {
        const char* name;
        uint8_t drive;
        std::string file;
        const char* loaded; // the file unit `drive` holds, relative to the folder; null: none
        std::string line;
    };
    const std::string absolute = (dir.Path() / "cart.mdr").string();
    // A backslash separates folders just as a slash does, so "sub\in.mdr" is found below the
    // snapshot's folder, but a path with a drive letter is refused. For an archive member, the
    // path the cartridge keeps is that of the archive. Cases without a line check just what the
    // unit ends up holding.
    const Case cases[] = {
        {"beside", 1, "cart.mdr", "cart.mdr", "Cartridge file for unit #1: cart.mdr"},
        {"in a folder below", 2, "sub\\in.mdr", "sub/in.mdr", ""},
        {"absolute", 1, absolute, "cart.mdr", ""},
        {"drive letter", 1, "C:\\cart.mdr", nullptr,
         "Ignoring the cartridge file C:\\cart.mdr (a path with a drive letter)"},
        {"up a folder", 1, "sub/../cart.mdr", "cart.mdr", ""},
        {"archive member", 2, "sub/carts.zip:cart.mdr", "sub/carts.zip",
         "Cartridge file for unit #2: sub/carts.zip:cart.mdr"},
        {"no such archive", 1, "a.ZIP:cart.mdr", nullptr,
         "Ignoring the cartridge file a.ZIP:cart.mdr (no such file)"},
        {"no such member", 1, "sub/carts.zip:none.mdr", nullptr, ""},
        {"missing", 1, "none.mdr", nullptr, "Ignoring the cartridge file none.mdr (no such file)"},
        {"a folder", 1, "sub", nullptr, "Ignoring the cartridge file sub (not a regular file)"},
        {"unit the interface lacks", 3, "cart.mdr", nullptr,
         "Ignoring Microdrive cartridge as the Interface 1 has no unit #3"},
        {"too short", 1, "short.mdr", nullptr, "Unable to load cartridge: Error code #10"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture::Get().Clear();
        const Bytes file = SZX(1, {if1, mdrv(c.drive, c.file)});
        // The snapshot's bytes come from memory and t.szx is not written to disk; its path is
        // given to tell the reader which folder relative names start from.
        SnapshotReaderSZX reader(host, MakeSource(file, (dir.Path() / "t.szx").string()));
        // A cartridge that cannot be used never fails the load, so this holds for the bad names as
        // well.
        ASSERT_EQ(reader.Load(), TQError::ok);
        if (!c.line.empty())
        {
            EXPECT_TRUE(Logged(c.line)) << c.line;
        }
        auto* device =
            dynamic_cast<Interface1*>(host.GetMachine()->GetPeripheral(PeripheralId::interface1));
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->GetMicrodriveCount(), 2u);
        // Blocks count the units from 1 and the device counts from 0. Unit 3 asks for an index
        // past the last one, which is why null is allowed for in the branch below.
        const Microdrive* unit = device->GetMicrodrive(c.drive - 1u);
        if (c.loaded == nullptr)
        {
            if (unit != nullptr)
            {
                EXPECT_FALSE(unit->HasCartridge());
            }
            continue;
        }
        ASSERT_TRUE(unit->HasCartridge());
        // The two paths are compared as files and not as text, so a name that goes through sub/..
        // still matches cart.mdr.
        EXPECT_TRUE(
            std::filesystem::equivalent(unit->GetCartridge()->GetPath(), dir.Path() / c.loaded));
        EXPECT_TRUE(unit->IsReadOnly());
        EXPECT_TRUE(unit->IsProtected());
    }
}

} // namespace

namespace
{

// The blocks come in a vector because the lists below are built at run time and hold thousands of
// entries, which an initializer list cannot do. The header is the same as SZX writes by default.
Bytes SZXOf(uint8_t machine, const std::vector<Bytes>& blocks)
{
    Bytes out = {'Z', 'X', 'S', 'T', 1, 5, machine, 0};
    for (const Bytes& block : blocks)
        Append(out, block);
    return out;
}

// Floods of small blocks: copies of one packed RAM page are applied once, packed pages that
// differ stop at the file's inflate budget, and unknown blocks give a few lines and a count.
TEST_F(SnapshotReaderSZXTest, FloodsOfBlocksCostWhatTheyChange)
{
    Bytes first(16384, 0x11);
    Bytes second(16384, 0x22);
    const Bytes packed_first = Ramp(0, Zlib(first), true);
    const Bytes packed_second = Ramp(0, Zlib(second), true);

    // Copies of one block, then another page's, then the first again: the last one wins.
    std::vector<Bytes> copies(20000, packed_first);
    copies.push_back(packed_second);
    // This block repeats the one before last, not the one right before it, so it has to be applied
    // again; skipping it as already seen would leave the second page's bytes in RAM.
    copies.push_back(packed_first);
    ASSERT_EQ(Load(SZXOf(1, copies)), TQError::ok);
    const uint8_t* ram = host.AnySpectrum()->GetRAMPage(0);
    EXPECT_EQ(Bytes(ram, ram + 16384), first);

    // Pages that change every time inflate a page each, up to the budget.
    const size_t within = SnapshotReaderSZX::kMaximumInflatedBytes / 16384;
    std::vector<Bytes> changing;
    for (size_t i = 0; i < within; ++i)
        changing.push_back(i % 2 == 0 ? packed_first : packed_second);
    ASSERT_EQ(Load(SZXOf(1, changing)), TQError::ok);
    // The list so far reaches the limit exactly and loads; this one page more goes past it. Each
    // load makes its own reader, so the count starts again from 0.
    changing.push_back(packed_first);
    EXPECT_EQ(Load(SZXOf(1, changing)), TQError::compression_error);
    EXPECT_TRUE(Listed("The packed blocks of the file inflate to more than 67108864 bytes"));

    // The 5000 equal blocks and the 12 with ids QQQA to QQQL make the 5012 of the closing line.
    // The total counts every unknown block, while the number of separate lines stays at the fixed
    // limit.
    std::vector<Bytes> unknown(5000, Block("XYZ1", {}));
    for (char c = 'A'; c <= 'L'; ++c)
        unknown.push_back(Block(std::string("QQQ") + c, {}));
    ASSERT_EQ(Load(SZXOf(1, unknown)), TQError::ok);
    EXPECT_EQ(LogCapture::Get().CountStartingWith("[SZXR] Skipping unhandled block type"),
              SnapshotReaderSZX::kNamedUnknownBlocks);
    EXPECT_TRUE(Logged("Skipped 5012 blocks of unhandled types"));
}

} // namespace
