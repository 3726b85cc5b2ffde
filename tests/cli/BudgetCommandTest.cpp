// The worst small inputs of each reader, made here and carried in a zip where that is what
// amplifies them: each loads or is refused with its message under a 512 MiB address-space limit
// and a CPU-time bound, and never ends by a signal (an abort, an exhausted limit). The sanitizer's
// shadow memory does not fit under such a limit, so this suite runs in the optimised tree only.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include "ProgramFixture.h"
#include "support/ZipTestArchive.h"

namespace
{

namespace fs = std::filesystem;
using clitest::ProgramResult;

constexpr rlim_t kAddressSpace = 512u << 20;
// CPU seconds a run may take: past it SIGXCPU ends it, which the status shows.
constexpr rlim_t kCPUSeconds = 10;
constexpr size_t kLoadCap = 32u << 20;
// The lines about one file, the last error lines past them (why it failed), its count of the
// rest, and the run's own lines (the machine, the load, its time or failure).
constexpr size_t kMaxFileLines = 100 + 3 + 1;
constexpr size_t kRunLines = 8;

std::string Le(uint64_t value, int width)
{
    std::string out;
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

std::string Repeat(const std::string& unit, size_t total_bytes)
{
    std::string out;
    out.reserve(total_bytes);
    while (out.size() + unit.size() <= total_bytes)
        out += unit;
    return out;
}

std::string Zlib(const std::string& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(bytes.data()),
                        static_cast<uLong>(bytes.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// A 48K SNA of empty RAM whose stack holds PC 0.
std::string SNA()
{
    std::string sna(27 + 49152, '\0');
    sna[24] = '\x80';
    return sna;
}

std::string SZXBlock(const std::string& id, const std::string& data)
{
    return id + std::string(4 - id.size(), '\0') + Le(data.size(), 4) + data;
}

struct BudgetCase
{
    const char* name;
    std::string file;
    std::string bytes;
    bool zipped;
    std::vector<std::string> extra;
    int status;
    const char* line; // one line the run prints, or null
};

class BudgetCommandTest : public clitest::ProgramFixture
{
protected:
    // The file (inside pack.zip when zipped) under the limits; the status it ended with.
    ProgramResult RunBounded(const std::string& name, const std::string& bytes, bool zipped,
                             std::vector<std::string> extra = {})
    {
        std::string target = name;
        if (zipped)
        {
            testsupport::WriteZipArchive(m_work / (name + ".zip"), {{name, bytes}});
            target = name + ".zip";
        }
        else
        {
            testsupport::WriteWholeFile(m_work / name, bytes);
        }
        EXPECT_LE(fs::file_size(m_work / target), 1u << 20) << "a small file, however packed";
        std::vector<std::string> arguments = {"--noloadconfig", target};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const rlim_t address_space = m_addressSpace;
        return Run(arguments, TOLCLI_PROGRAM,
                   [address_space]
                   {
                       const rlimit memory{address_space, address_space};
                       ::setrlimit(RLIMIT_AS, &memory);
                       const rlimit cpu{kCPUSeconds, kCPUSeconds};
                       ::setrlimit(RLIMIT_CPU, &cpu);
                   });
    }

    rlim_t m_addressSpace = kAddressSpace;

    // The case's file ends as the case says, without a line per block.
    void ExpectBounded(const BudgetCase& c)
    {
        SCOPED_TRACE(c.name);
        const ProgramResult result = RunBounded(c.file, c.bytes, c.zipped, c.extra);
        EXPECT_EQ(result.status, c.status) << result.out.substr(0, 4000) << result.err;
        if (c.line != nullptr)
        {
            EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out.substr(0, 4000);
        }
        EXPECT_LT(result.out.size(), 1u << 20) << "no line per block";
        EXPECT_LE(static_cast<size_t>(std::count(result.out.begin(), result.out.end(), '\n')),
                  kMaxFileLines + kRunLines)
            << result.out.substr(0, 4000);
    }
};

TEST_F(BudgetCommandTest, FloodsOfTinyBlocksAndChunks)
{
    const std::string tzx_head = std::string("ZXTape!\x1a\x01\x14", 10);
    const std::string szx_head("ZXST\x01\x05\x01\x00", 8);
    std::string szx_ramps = szx_head;
    const std::string ramp =
        SZXBlock("RAMP", std::string("\x01\x00\x00", 3) + Zlib(std::string(16384, '\x11')));
    szx_ramps += Repeat(ramp, kLoadCap - szx_ramps.size());
    std::string szx_unknown = szx_head + Repeat(SZXBlock("XYZ1", ""), kLoadCap - 8);
    // The TAP of empty blocks again, packed inside an SZX TAPE block.
    const std::string packed_tap = Zlib(Repeat(std::string(2, '\0'), kLoadCap));
    const std::string szx_tape =
        szx_head +
        SZXBlock("TAPE", Le(0, 2) + Le(3, 2) + Le(kLoadCap, 4) + Le(packed_tap.size(), 4) + "tap" +
                             std::string(13, '\0') + packed_tap);
    std::string z80(30, '\0');
    z80 += Le(54, 2) + std::string(54, '\0');
    z80 += Repeat(Le(1, 2) + std::string("\x08\x00", 2), kLoadCap - z80.size());

    const BudgetCase cases[] = {
        {"TAP blocks of length 0",
         "tiny.tap",
         Repeat(std::string(2, '\0'), kLoadCap),
         true,
         {},
         1,
         "[CASS] The tape image holds more than 1048576 blocks"},
        {"TZX pauses of 0 ms",
         "pause.tzx",
         tzx_head + Repeat(std::string("\x20\x00\x00", 3), kLoadCap - tzx_head.size()),
         true,
         {"--playtape"},
         1,
         "[CASS] The tape image holds more than 1048576 blocks"},
        {"TZX texts of length 0",
         "text.tzx",
         tzx_head + Repeat(std::string("\x30\x00", 2), kLoadCap - tzx_head.size()),
         true,
         {},
         1,
         "[CASS] The tape image holds more than 1048576 blocks"},
        {"TAP of empty blocks in an SZX",
         "tape.szx",
         szx_tape,
         false,
         {},
         1,
         "[CASS] The tape image holds more than 1048576 blocks"},
        {"SZX RAM page copies", "ramps.szx", szx_ramps, true, {}, 0, nullptr},
        {"SZX unknown chunks", "unknown.szx", szx_unknown, true, {}, 0, nullptr},
        {"Z80 one-byte memory blocks", "blocks.z80", z80, true, {}, 0, nullptr},
    };
    for (const BudgetCase& c : cases)
        ExpectBounded(c);
}

TEST_F(BudgetCommandTest, PackedStreamsThatInflateAgainAndAgain)
{
    // TZX CSW blocks whose run-length data inflates to nearly 32 MiB each.
    const std::string rle = Zlib(std::string((32u << 20) - 64, '\x05'));
    const std::string csw_body =
        Le(0, 2) + Le(44100, 3) + std::string(1, '\x02') + Le((32u << 20) - 64, 4) + rle;
    const std::string csw_block = "\x18" + Le(csw_body.size(), 4) + csw_body;
    std::string csw = std::string("ZXTape!\x1a\x01\x14", 10);
    for (int i = 0; i < 500; ++i)
        csw += csw_block;

    // SZX paper rolls that inflate to 32 MiB each, after a connected printer.
    const std::string roll = Zlib(std::string(32u << 20, '\0'));
    const std::string zxpp =
        SZXBlock("ZXPP", Le(1, 2) + Le(0, 2) + Le(32u << 20, 4) + Le(0, 4) + roll);
    std::string szx_rolls = std::string("ZXST\x01\x05\x01\x00", 8) + SZXBlock("ZXPR", Le(1, 2));
    while (szx_rolls.size() + zxpp.size() <= kLoadCap && szx_rolls.size() < (16u << 20))
        szx_rolls += zxpp;

    // An RZX whose packed frame stream is frame records without fetches, 48 MiB of them.
    const std::string sna = SNA();
    std::string rzx = "RZX!" + std::string("\x00\x0d", 2) + Le(0, 4);
    rzx += "\x30" + Le(17 + sna.size(), 4) + Le(0, 4) + std::string("sna\0", 4) +
           Le(sna.size(), 4) + sna;
    const std::string frames = Zlib(Repeat(std::string("\x00\x00\xff\xff", 4), 48u << 20));
    rzx += "\x80" + Le(18 + frames.size(), 4) + Le(12u << 20, 4) + std::string(1, '\0') + Le(0, 4) +
           Le(2, 4) + frames;
    // Unknown RZX blocks in their hundreds of thousands.
    std::string rzx_unknown = rzx.substr(0, 10);
    rzx_unknown += Repeat("\x7f" + Le(5, 4), kLoadCap / 2);
    rzx_unknown += rzx.substr(10, 17 + 5 + sna.size());

    const BudgetCase cases[] = {
        {"TZX CSW blocks",
         "csw.tzx",
         csw,
         true,
         {"--playtape"},
         1,
         "[CASS] The CSW pulses of the tape would be more than 33554432"},
        {"SZX paper rolls",
         "rolls.szx",
         szx_rolls,
         true,
         {},
         1,
         "The packed blocks of the file inflate to more than 67108864 bytes"},
        {"RZX frames without fetches",
         "empty.rzx",
         rzx,
         true,
         {"--playrecording"},
         1,
         "[RZXR] Frame 8 : more than 8 frames in a row of 4 instruction fetches or fewer; the "
         "recording is damaged"},
        {"RZX unknown blocks", "unknown.rzx", rzx_unknown, true, {}, 0, "[RZXR] Warning! Skipped "},
    };
    for (const BudgetCase& c : cases)
        ExpectBounded(c);
}

TEST_F(BudgetCommandTest, RecordingsOfSnapshotsOnly)
{
    // Packed snapshot blocks one after the other, as many as the file holds, then a Recording
    // block of a few frames without port reads; or each snapshot followed by an empty recording.
    const std::string packed_sna = Zlib(SNA());
    const std::string snapshot = "\x30" + Le(17 + packed_sna.size(), 4) + Le(2, 4) +
                                 std::string("sna\0", 4) + Le(SNA().size(), 4) + packed_sna;
    const std::string frames = Repeat(Le(1000, 2) + Le(0, 2), 40);
    const std::string recording = "\x80" + Le(18 + frames.size(), 4) + Le(10, 4) +
                                  std::string(1, '\0') + Le(0, 4) + Le(0, 4) + frames;
    const std::string empty_recording =
        "\x80" + Le(18, 4) + Le(0, 4) + std::string(1, '\0') + Le(0, 4) + Le(0, 4);
    const std::string head = "RZX!" + std::string("\x00\x0d", 2) + Le(0, 4);
    const auto snapshots = [&](const std::string& unit, size_t total)
    { return head + Repeat(unit, total - head.size() - recording.size()) + recording; };

    const BudgetCase cases[] = {
        {"RZX snapshot blocks in a megabyte",
         "snapshots.rzx",
         snapshots(snapshot, 1u << 20),
         false,
         {},
         0,
         "[RZXR] Passed over "},
        {"RZX snapshot blocks in a zip",
         "snapshots.rzx",
         snapshots(snapshot, kLoadCap),
         true,
         {"--playrecording"},
         0,
         "[RZXR] Passed over "},
        {"RZX snapshots each with an empty recording",
         "empty.rzx",
         snapshots(snapshot + empty_recording, kLoadCap),
         true,
         {"--playrecording"},
         1,
         "[RZXR] More than 64 snapshots in a row with no frame between them; the recording is "
         "damaged"},
    };
    for (const BudgetCase& c : cases)
        ExpectBounded(c);
}

TEST_F(BudgetCommandTest, ExternalSnapshotsInArchiveMembers)
{
    // A recording whose snapshot is a member of a small archive beside it: a member as large as a
    // snapshot may be, and one a byte larger.
    testsupport::WriteZipArchive(
        m_work / "snaps.zip",
        {{"full.sna", std::string(kLoadCap, '\0')}, {"over.sna", std::string(kLoadCap + 1, '\0')}});
    EXPECT_LE(fs::file_size(m_work / "snaps.zip"), 1u << 20) << "a small file, however packed";
    const std::string frames = Repeat(Le(1000, 2) + Le(0, 2), 4);
    const auto recording_of = [&frames](const std::string& member)
    {
        const std::string name = "snaps.zip:" + member + std::string(1, '\0');
        return "RZX!" + std::string("\x00\x0d", 2) + Le(0, 4) + "\x30" +
               Le(17 + 4 + name.size(), 4) + Le(1, 4) + Le(0, 4) + Le(0, 4) + Le(0, 4) + name +
               "\x80" + Le(18 + frames.size(), 4) + Le(4, 4) + std::string(1, '\0') + Le(0, 4) +
               Le(0, 4) + frames;
    };
    const BudgetCase cases[] = {
        {"a member at the cap",
         "full.rzx",
         recording_of("full.sna"),
         false,
         {"--playrecording"},
         1,
         "[RZXR] Couldn't load embedded snapshot"},
        {"a member past the cap",
         "over.rzx",
         recording_of("over.sna"),
         false,
         {"--playrecording"},
         1,
         "[RZXR] Unable to open external RZX snapshot file: "},
    };
    for (const BudgetCase& c : cases)
        ExpectBounded(c);
}

// A 48K Z80 snapshot (version 3, uncompressed pages) of empty RAM.
std::string Z80()
{
    std::string z80(30, '\0');
    z80 += Le(54, 2) + std::string(54, '\0');
    for (const char page : {8, 4, 5})
        z80 += Le(0xFFFF, 2) + std::string(1, page) + std::string(16384, '\0');
    return z80;
}

TEST_F(BudgetCommandTest, ListsInsideBlocksAndTheLinesAboutThem)
{
    const std::string tzx_head = std::string("ZXTape!\x1a\x01\x14", 10);
    const auto tzx_of = [&](const std::string& block)
    { return tzx_head + Repeat(block, kLoadCap - tzx_head.size()); };
    // Generalised data of 16 symbols without pulses and one data symbol.
    const std::string gd_body = Le(0, 2) + Le(0, 4) + std::string(2, '\0') + Le(1, 4) +
                                std::string("\x00\x10", 2) + std::string(17, '\0');
    const std::string gd = "\x19" + Le(gd_body.size(), 4) + gd_body;
    std::string empty_strings;
    for (int i = 0; i < 255; ++i)
        empty_strings += std::string(2, '\0');
    const std::string archive = "\x32" + Le(1 + 255 * 2, 2) + "\xff" + empty_strings;
    std::string empty_choices;
    for (int i = 0; i < 255; ++i)
        empty_choices += std::string("\x01\x00\x00", 3);
    const std::string select = "\x28" + Le(1 + 255 * 3, 2) + "\xff" + empty_choices;
    const std::string csw_body = Le(0, 2) + Le(44100, 3) + "\x01" + Le(1, 4) + "\x05";
    const std::string csw = "\x18" + Le(csw_body.size(), 4) + csw_body;
    std::string hardware = "\x33\xff";
    for (int i = 0; i < 255; ++i)
        hardware += std::string("\x00\x01\x01", 3);
    // An SLT table of levels of no bytes.
    std::string slt = Z80() + std::string("\0\0\0SLT", 6);
    slt += Repeat(Le(1, 2) + Le(1, 2) + Le(0, 4), kLoadCap - slt.size() - 9) + std::string(9, '\0');

    const char* memory = "[CASS] The blocks of the tape image would take more than 134217728 bytes";
    const BudgetCase cases[] = {
        {"TZX generalised data", "gd.tzx", tzx_of(gd), true, {}, 1, memory},
        {"TZX archive information of empty strings",
         "archive.tzx",
         tzx_of(archive),
         true,
         {},
         1,
         memory},
        {"TZX selections of empty choices", "select.tzx", tzx_of(select), true, {}, 1, memory},
        {"TZX CSW blocks of one pulse", "csw.tzx", tzx_of(csw), true, {}, 1, memory},
        {"TZX hardware entries",
         "hardware.tzx",
         tzx_of(hardware),
         true,
         {},
         0,
         "[CASS] 11155387 more lines about the file were not shown."},
        {"SLT levels",
         "levels.slt",
         slt,
         true,
         {},
         1,
         "[SLTR] The SLT table holds more than 65536 levels"},
    };
    for (const BudgetCase& c : cases)
        ExpectBounded(c);
}

// However little memory there is, a load that runs out of it ends with its line and status.
TEST_F(BudgetCommandTest, ALoadThatRunsOutOfMemoryEndsWithItsLine)
{
    const std::string body = Le(0, 2) + Le(0, 4) + std::string(2, '\0') + Le(1, 4) +
                             std::string("\x00\x10", 2) + std::string(17, '\0');
    const std::string tzx = std::string("ZXTape!\x1a\x01\x14", 10) +
                            Repeat("\x19" + Le(body.size(), 4) + body, kLoadCap - 10);
    for (const rlim_t megabytes : {160, 200, 256, 320, 400})
    {
        SCOPED_TRACE(megabytes);
        m_addressSpace = megabytes << 20;
        const ProgramResult result = RunBounded("gd.tzx", tzx, true);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_NE(result.out.find("[HOST] Unable to load gd.tzx.zip:gd.tzx ("), std::string::npos)
            << result.out << result.err;
    }
}

TEST_F(BudgetCommandTest, AnAssemblySourceThatExpandsWithoutEnd)
{
    const ProgramResult result =
        RunBounded("bomb.asm",
                   " macro inner\n rept 65535\n nop\n endr\n endm\n"
                   " macro outer\n rept 65535\n inner\n endr\n endm\n outer\n",
                   false);
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find("More than 4194304 lines expanded from MACRO and REPT bodies"),
              std::string::npos)
        << result.out;
}

// Sources whose cost is not their length: blocks nested tens of thousands deep, replayed lines
// that each wait for a label defined later, replayed expressions of a hundred terms.
TEST_F(BudgetCommandTest, AssemblySourcesThatCostMoreThanTheirLines)
{
    std::string nested;
    for (int i = 0; i < 76000; ++i)
        nested += " if 1\n";
    nested += " nop\n";
    for (int i = 0; i < 76000; ++i)
        nested += " endif\n";
    std::string terms = "1";
    for (int i = 1; i < 100; ++i)
        terms += "+1";
    const BudgetCase cases[] = {
        {"IF blocks nested 76,000 deep", "nested.asm", nested, false, {}, 0, "[USER] Assembled "},
        {"replayed lines waiting for a later label",
         "later.asm",
         " macro m\n rept 60\n defb later-later\n endr\n endm\n rept 65535\n m\n endr\nlater:\n",
         false,
         {},
         1,
         "The lines waiting for labels defined later take more than 67108864 bytes"},
        {"replayed expressions of 100 terms",
         "terms.asm",
         " macro m\n rept 64\n defb " + terms + "\n endr\n endm\n rept 65535\n m\n endr\n",
         false,
         {},
         1,
         "More than 33554432 bytes of lines expanded from MACRO and REPT bodies"},
    };
    for (const BudgetCase& c : cases)
        ExpectBounded(c);
}

} // namespace
