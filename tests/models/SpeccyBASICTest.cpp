#include "models/Speccy.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "foundation/Utils.h"
#include "machine/KeyQueueEntry.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "support/ListbasicText.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

namespace
{

constexpr uint16_t kVARS = 0x5C4B;
constexpr uint16_t kPROG = 0x5C53;
constexpr uint16_t kELine = 0x5C59;
constexpr uint16_t kWORKSP = 0x5C61;
constexpr uint16_t kSTKBOT = 0x5C63;
constexpr uint16_t kSTKEND = 0x5C65;
constexpr uint16_t kERRNR = 0x5C3A;
constexpr size_t kSNAHeader = 27;

void PokeWord(speccytest::Rig& rig, uint16_t address, uint16_t value)
{
    const uint8_t bytes[] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    rig.Poke(address, bytes);
}

TEST(SpeccyBASICTest, AreasOutOfPlaceAreRefused)
{
    struct Case
    {
        const char* name;
        uint16_t prog;
        uint16_t vars;
        uint16_t eLine;
        uint8_t beforeELine;
        TQError program;
        TQError variables;
    };
    const Case cases[] = {
        {"in order", 0x5CCB, 0x5CCB, 0x5CCC, 0x80, TQError::ok, TQError::ok},
        {"program below $5B00", 0x5AFF, 0x5CCB, 0x5CCC, 0x80, TQError::bad_param, TQError::ok},
        {"variables before the program", 0x5CCB, 0x5CCA, 0x5CCC, 0x80, TQError::bad_param,
         TQError::ok},
        {"variables below $5B00", 0x5A00, 0x5A00, 0x5A01, 0x80, TQError::bad_param,
         TQError::bad_param},
        {"edit line at the variables", 0x5CCB, 0x5CCB, 0x5CCB, 0x80, TQError::ok,
         TQError::bad_param},
        {"no end marker", 0x5CCB, 0x5CCB, 0x5CCC, 0x00, TQError::ok, TQError::bad_param},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        speccytest::Rig rig(speccytest::MachineOptions{});
        PokeWord(rig, kPROG, c.prog);
        PokeWord(rig, kVARS, c.vars);
        PokeWord(rig, kELine, c.eLine);
        const uint8_t marker[] = {c.beforeELine};
        rig.Poke(static_cast<uint16_t>(c.eLine - 1), marker);
        std::vector<std::pair<uint32_t, std::string>> listing;
        EXPECT_EQ(rig.M().DumpBASICArea(listing), c.program);
        std::vector<std::string> variables;
        EXPECT_EQ(rig.M().DumpUserVariables(variables), c.variables);
        EXPECT_TRUE(listing.empty());
        EXPECT_TRUE(variables.empty());
    }
}

TEST(SpeccyBASICTest, SettleCountGrowsWithALongEditLine)
{
    struct Case
    {
        const char* name;
        size_t lineLength; // bytes in the edit line; E_LINE is $6000
        int stackEndOffset;
        bool microSpeech;
        uint32_t count;
    };
    const Case cases[] = {
        {"empty edit line", 0, 1, false, 48},
        {"63 characters", 63, 65, false, 48},
        {"64 characters", 64, 66, false, 48},
        {"130 characters", 130, 132, false, 96},
        {"130 characters with the MicroSpeech", 130, 132, true, 192},
        {"MicroSpeech alone", 0, 1, true, 96},
        {"767 bytes counted", 767, 769, false, 48 * 11},
        {"768 bytes are not an edit line", 768, 770, false, 48},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        speccytest::Rig rig(speccytest::MachineOptions{});
        if (c.microSpeech)
        {
            ASSERT_TRUE(rig.M().SetPeripheral(7, true));
        }
        rig.Poke(0x6000, std::vector<uint8_t>(c.lineLength, 'A'));
        PokeWord(rig, kELine, 0x6000);
        PokeWord(rig, kSTKEND, static_cast<uint16_t>(0x6000 + c.stackEndOffset));
        EXPECT_EQ(rig.M().GetSpoolSettleCount(), c.count);
    }
}

TEST(SpeccyBASICTest, KeywordsTypedAsThe48KSpellsThem)
{
    speccytest::Rig rig(speccytest::MachineOptions{});
    KeyQueueEntry entry;
    entry.text = "print \"\\a\":go to 10";
    entry.sendEnter = true;
    ASSERT_EQ(rig.M().TranslateTextToKeys(entry), TQError::ok);
    EXPECT_EQ(entry.text, "PRINT \"\\a\": GO TO 10");
    const std::vector<uint16_t> keys = {0xFF22, 0x1822, 0x271B, 0xFF26, 0x271B, 0x1822,
                                        0x181F, 0xFF06, 0xFF24, 0xFF23, 0xFF21};
    EXPECT_EQ(entry.keys, keys);

    // A graphics character outside quotes is tokenised to its code, which no key types.
    KeyQueueEntry graphics;
    graphics.text = "\\a";
    EXPECT_EQ(rig.M().TranslateTextToKeys(graphics), TQError::bad_param);

    std::vector<uint8_t> bytes;
    ASSERT_EQ(rig.M().TokeniseIntoBASIC("PLAY 1", bytes), TQError::ok);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'P', 'L', 'A', 'Y', ' ', '1'}));
    std::string expanded;
    ASSERT_EQ(rig.M().ExpandBASICCommand("ra.usr 0", expanded), TQError::ok);
    EXPECT_EQ(expanded, "RANDOMIZE USR 0");
}

TEST(SpeccyBASICTest, EditorErrorAfterATypedLine)
{
    speccytest::Rig rig(speccytest::MachineOptions{});
    KeyboardSpoolerMachineTarget target(rig.M(), nullptr);
    KeyboardSpooler spooler(target);
    rig.M().SetKeySpooler(&spooler);
    // The ROM waits for a key with an empty edit line and no report.
    rig.CPU().SetIY(kERRNR);
    const uint8_t idle[] = {0xFF};
    rig.Poke(0x5C00, idle);
    rig.Poke(0x5C04, idle);
    PokeWord(rig, kELine, 0x6000);
    const uint8_t enter[] = {0x0D};
    rig.Poke(0x6000, enter);
    rig.Poke(kERRNR, idle);

    std::optional<uint8_t> code;
    EXPECT_EQ(rig.M().IsReadyToSpoolLine(code), 0u);
    const uint8_t report_2[] = {1};
    rig.Poke(kERRNR, report_2);
    EXPECT_EQ(rig.M().IsReadyToSpoolLine(code), 0u) << "no line typed yet";
    EXPECT_FALSE(code);

    rig.Poke(kERRNR, idle);
    ASSERT_EQ(spooler.SpoolLines({"10 REM", "20 REM"}, false), TQError::ok);
    spooler.SpoolFrame();
    ASSERT_EQ(spooler.GetLineIndex(), 1u);
    EXPECT_EQ(rig.M().IsReadyToSpoolLine(code), 0u);
    rig.Poke(kERRNR, report_2);
    EXPECT_EQ(rig.M().IsReadyToSpoolLine(code), 2u);
    EXPECT_EQ(code, 2);
}

TEST(SpeccyBASICTest, ReportTexts)
{
    speccytest::Rig rig(speccytest::MachineOptions{});
    EXPECT_EQ(rig.M().GetErrorText(0), "OK");
    EXPECT_EQ(rig.M().GetErrorText(27), "Tape loading error");
    EXPECT_EQ(rig.M().GetErrorText(28), "<Bad Error # 28>");
    struct Case
    {
        uint8_t code;
        std::string text;
    };
    const Case cases[] = {
        {2, "Variable not found"},   {27, "Tape loading error"},  {28, "Merge error"},
        {34, "File does not exist"}, {35, "File does not exist"}, {39, "Number too big"},
        {43, "Bad parameter"},       {44, "<Bad Error # 44>"},    {255, "<Bad Error # 255>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpectrumErrorReportText(c.code), c.text) << static_cast<int>(c.code);
}

TEST(SpeccyBASICTest, AssembledPagesIntoMemory)
{
    auto page = [](std::vector<uint8_t> bytes, uint16_t base, int32_t first, int32_t last)
    {
        AssembledPage p;
        p.bytes = std::move(bytes);
        p.baseAddress = base;
        p.firstWritten = first;
        p.lastWritten = last;
        return p;
    };
    std::vector<uint8_t> flat(0x10000, 0x11);
    flat[0x8000] = 0x22;
    flat[0x8001] = 0x33;
    flat[0xFFFF] = 0x44;
    flat[0x0000] = 0x55;

    struct Case
    {
        const char* name;
        AssembledPageMap pages;
        bool writtenRangeOnly;
        std::vector<std::pair<uint16_t, uint8_t>> expected;
    };
    const std::vector<uint8_t> paged(0x4000, 0x66);
    const Case cases[] = {
        {"written range of the flat space",
         {{kFlatAssembledPage, page(flat, 0, 0x8000, 0x8001)}},
         true,
         {{0x7FFF, 0x00}, {0x8000, 0x22}, {0x8001, 0x33}, {0x8002, 0x00}}},
        {"written range wraps at 64 KB",
         {{kFlatAssembledPage, page({0x44, 0x55}, 0xFFFF, 0xFFFF, 0x10000)}},
         true,
         {{0xFFFF, 0x44}, {0x0000, 0xFF}}},
        {"RAM page written from $C100 lands 256 bytes in",
         {{0, page(paged, 0xC000, 0xC100, 0xC101)}},
         true,
         {{0xC0FF, 0x00}, {0xC100, 0x66}, {0xC101, 0x66}, {0xC102, 0x00}}},
        {"RAM page written below $C000 is skipped",
         {{0, page(paged, 0xC000, 0x8000, 0x8001)}},
         true,
         {{0x8000, 0x00}, {0xC000, 0x00}}},
        {"RAM page the model lacks is skipped",
         {{3, page(paged, 0xC000, 0xC000, 0xC001)}},
         true,
         {{0xC000, 0x00}}},
        {"nothing written", {{kFlatAssembledPage, page(flat, 0, -1, -1)}}, true, {{0x8000, 0x00}}},
        {"whole flat space from $4000",
         {{kFlatAssembledPage, page(flat, 0, 0, 0xFFFF)}},
         false,
         {{0x4000, 0x11}, {0x8000, 0x22}, {0xFFFF, 0x44}}},
        {"whole RAM page",
         {{0, page(paged, 0xC000, 0xC000, 0xC000)}},
         false,
         {{0xC000, 0x66}, {0xFFFF, 0x66}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        speccytest::Rig rig(speccytest::MachineOptions{});
        rig.M().LoadMemoryImage(std::vector<uint8_t>(0xC000, 0x00));
        EXPECT_EQ(rig.M().LoadAssembledPages(c.pages, c.writtenRangeOnly), TQError::ok);
        for (const auto& [address, value] : c.expected)
            EXPECT_EQ(rig.M().ReadByte(address), value) << address;
    }
}

// A 48K snapshot at the tape loader given a program tokenised by the other program and a
// variables area built here; listed by us and by the other program's lister.
class BuiltSnapshot
{
public:
    // The variables and the lines we expect for them.
    static std::vector<uint8_t> Variables(std::vector<std::string>& expected)
    {
        std::vector<uint8_t> area;
        auto add = [&](std::initializer_list<uint8_t> bytes)
        { area.insert(area.end(), bytes.begin(), bytes.end()); };
        add({0x6E, 0, 0, 42, 0, 0}); // n = 42
        expected.push_back("n=42");
        add({0x68, 0x80, 0, 0, 0, 0}); // h = 0.5
        expected.push_back("h=0.500000");
        add({0xB4, 'o', 't', 'a', 'l', '1' | 0x80, 0, 0, 0xE8, 0x03, 0}); // total1 = 1000
        expected.push_back("total1=1000");
        add({0x53, 3, 0, 'h', 'i', 245}); // s$ = "hi" + PRINT
        expected.push_back("s$=\"hi PRINT \"");
        add({0x82, 35, 0, 2, 2, 0, 3, 0}); // DIM b(2,3) holding 1 .. 6
        for (uint8_t i = 1; i <= 6; ++i)
        {
            add({0, 0, i, 0, 0});
            expected.push_back("b(" + std::to_string((i + 2) / 3) + "," +
                               std::to_string((i - 1) % 3 + 1) + ")=" + std::to_string(i));
        }
        add({0xC1, 17, 0, 2, 3, 0, 4, 0}); // DIM a$(3,4) holding "abcdefghijkl"
        for (int i = 0; i < 12; ++i)
        {
            area.push_back(static_cast<uint8_t>('a' + i));
            expected.push_back("a$(" + std::to_string(i / 4 + 1) + "," + std::to_string(i % 4 + 1) +
                               ")=\"" + std::string(1, static_cast<char>('a' + i)) + "\"");
        }
        // FOR i = 3 TO 10 STEP 2, looping to line 30 statement 2.
        add({0xE9, 0, 0, 3, 0, 0, 0, 0, 10, 0, 0, 0, 0, 2, 0, 0, 30, 0, 2});
        expected.push_back("i=FOR 3 TO 10 STEP 2 @ line 30:2");
        area.push_back(0x80);
        return area;
    }

    // The snapshot with the areas in place of its empty program: the edit line, workspace and
    // calculator stack follow the variables.
    static std::vector<uint8_t> Build(std::vector<uint8_t> sna, const std::vector<uint8_t>& program,
                                      const std::vector<uint8_t>& variables)
    {
        auto word = [&](uint16_t address)
        {
            return static_cast<uint16_t>(sna[kSNAHeader + address - 0x4000] |
                                         (sna[kSNAHeader + address - 0x4000 + 1] << 8));
        };
        auto set_word = [&](uint16_t address, size_t value)
        {
            sna[kSNAHeader + address - 0x4000] = static_cast<uint8_t>(value & 0xFF);
            sna[kSNAHeader + address - 0x4000 + 1] = static_cast<uint8_t>(value >> 8);
        };
        const uint16_t prog = word(kPROG);
        std::vector<uint8_t> areas = program;
        areas.insert(areas.end(), variables.begin(), variables.end());
        areas.push_back(0x0D); // the empty edit line
        areas.push_back(0x80);
        std::copy(areas.begin(), areas.end(),
                  sna.begin() + static_cast<std::ptrdiff_t>(kSNAHeader + prog - 0x4000));
        const size_t vars = prog + program.size();
        const size_t e_line = vars + variables.size();
        set_word(kVARS, vars);
        set_word(kELine, e_line);
        set_word(kWORKSP, e_line + 2);
        set_word(kSTKBOT, e_line + 2);
        set_word(kSTKEND, e_line + 2);
        return sna;
    }
};

std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(utils::ReadFile(path, bytes)) << path;
    return bytes;
}

TEST(SpeccyBASICTest, BuiltSnapshotListsAsTheOtherProgramListsIt)
{
    TOLCLI_REQUIRE_TESTDATA(source, "formats/derived-fuse-utils/fuse-tape_48.sna");
    if (!testsupport::HasTool("zmakebas") || !testsupport::HasTool("listbasic"))
        GTEST_SKIP() << "zmakebas or listbasic is not installed (Debian packages zmakebas and "
                        "fuse-emulator-utils)";
    testsupport::TempDir dir;
    {
        std::ofstream bas(dir.Path() / "built.bas");
        bas << "10 REM built for the listing test\n"
               "20 DIM b(2,3): DIM a$(3,4)\n"
               "30 FOR i=1 TO 10 STEP 2: PRINT AT 1,2;\"x\";i: NEXT i\n"
               "40 LET n=42: LET s$=\"hello\": IF n>=40 AND s$<>\"\" THEN GO SUB 100\n"
               "50 PRINT \"\\a\\b\";\"\\*\";\"`\";CHR$ 65;3.5;BIN 101\n"
               "60 DEF FN f(x)=x*2: RANDOMIZE USR 0: OPEN #4,\"b\"\n"
               "9999 RETURN\n";
    }
    ASSERT_TRUE(testsupport::RunCommand("zmakebas -r -o " +
                                        testsupport::ShellQuoted(dir.Path() / "built.raw") + " " +
                                        testsupport::ShellQuoted(dir.Path() / "built.bas")));
    std::vector<std::string> expected_variables;
    const std::vector<uint8_t> sna =
        BuiltSnapshot::Build(ReadAll(source), ReadAll(dir.Path() / "built.raw"),
                             BuiltSnapshot::Variables(expected_variables));
    ASSERT_EQ(sna.size(), kSNAHeader + 0xC000);
    const std::filesystem::path built = dir.Path() / "built.sna";
    ASSERT_TRUE(utils::WriteFile(built, sna));
    const std::optional<std::string> theirs =
        testsupport::RunCommand("listbasic " + testsupport::ShellQuoted(built));
    ASSERT_TRUE(theirs);

    speccytest::Rig rig(speccytest::MachineOptions{});
    rig.M().LoadMemoryImage(std::span<const uint8_t>(sna).subspan(kSNAHeader));
    std::vector<std::pair<uint32_t, std::string>> listing;
    ASSERT_EQ(rig.M().DumpBASICArea(listing), TQError::ok);
    std::vector<std::string> ours;
    for (const auto& line : listing)
        ours.push_back(line.second);
    EXPECT_EQ(ours, testsupport::ListbasicLines(*theirs));
    ASSERT_EQ(listing.size(), 7u);
    EXPECT_EQ(listing.back().first, 9999u);

    std::vector<std::string> variables;
    ASSERT_EQ(rig.M().DumpUserVariables(variables), TQError::ok);
    EXPECT_EQ(variables, expected_variables);

    // The same memory with PROG moved below the system variables is refused.
    PokeWord(rig, kPROG, 0x5AFF);
    listing.clear();
    EXPECT_EQ(rig.M().DumpBASICArea(listing), TQError::bad_param);
}

} // namespace
