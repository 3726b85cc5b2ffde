#include "tools/BASICGenerator.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BASICTestKit.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

using namespace basictest;

namespace
{

constexpr uint8_t kPRINT = 245;
constexpr uint8_t kREM = 234;

// The message of the runtime error the call raises, or empty.
template <typename Call> std::string ErrorOf(Call call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return {};
}

TEST(BASICGeneratorTest, NumbersLinesInTens)
{
    BASICGenerator generator(utils::GetBASICCharacterMap(), MachineModel::spectrum48);
    EXPECT_EQ(generator.GetLastLineNumber(), 10);
    EXPECT_EQ(generator.GetNextLineNumber(), 10);
    generator.AddLine("CLS");
    EXPECT_EQ(generator.GetLastLineNumber(), 10);
    generator.AddLine("STOP");
    EXPECT_EQ(generator.GetLastLineNumber(), 20);
    EXPECT_EQ(generator.GetNextLineNumber(), 30);
    const std::vector<uint8_t> expected = {0, 10, 2, 0, 251, 0x0D, 0, 20, 2, 0, 226, 0x0D};
    EXPECT_EQ(generator.GetProgram(), expected);
}

TEST(BASICGeneratorTest, SpectrumHiddenNumbers)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<uint8_t> codes;
    };
    const Case cases[] = {
        {"one literal", "PRINT 5", Concat({{kPRINT, '5'}, SmallInteger(5)})},
        {"largest literal", "PRINT 65535", Concat({{kPRINT}, Bytes("65535"), SmallInteger(65535)})},
        {"REM line keeps its digits", "REM 12 PRINT 3", Concat({{kREM}, Bytes("12 PRINT 3")})},
        {"no numbers in quotes", "PRINT \"12\";3",
         Concat({{kPRINT}, Bytes("\"12\";3"), SmallInteger(3)})},
        {"a quote of the other kind opens its own string", "PRINT \"'\";1'2",
         Concat({{kPRINT}, Bytes("\"'\";1'2")})},
        {"decimal point splits a literal", "PRINT 1.5",
         Concat({{kPRINT, '1'}, SmallInteger(1), {'.', '5'}, SmallInteger(5)})},
        {"digits in a name are a literal", "PRINT A1",
         Concat({{kPRINT, 'A', '1'}, SmallInteger(1)})},
        {"overflowing run read again from its second digit", "PRINT 30000000000",
         Concat({{kPRINT}, Bytes("30000000000"), SmallInteger(0)})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BASICGenerator generator(utils::GetBASICCharacterMap(), MachineModel::spectrum48);
        generator.AddLineSpectrum(c.text);
        EXPECT_EQ(generator.GetProgram(), Line(10, c.codes));
    }
}

TEST(BASICGeneratorTest, ErrorsLeaveEarlierLines)
{
    struct Case
    {
        const char* name;
        MachineModel model;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"empty Spectrum line", MachineModel::spectrum48, "", "Empty BASIC line"},
        {"empty ZX81 line", MachineModel::zx81, "", "Empty BASIC line"},
        {"empty Jupiter ACE line", MachineModel::jupiter_ace, "", "Empty BASIC line"},
        {"literal above 65535", MachineModel::spectrum48, "PRINT 65536", "Number out of range"},
        {"long run of digits", MachineModel::spectrum128, "PRINT 99999999999",
         "Number out of range"},
        {"ZX81 literal above 65535", MachineModel::zx81, "PRINT 70000", "Number out of range"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const BASICCharacterMap map =
            c.model == MachineModel::zx81 ? ZX81StyleMap() : utils::GetBASICCharacterMap();
        BASICGenerator generator(map, c.model);
        generator.AddLine("PRINT");
        const std::vector<uint8_t> before = generator.GetProgram();
        EXPECT_EQ(ErrorOf([&] { generator.AddLine(c.text); }), c.error);
        EXPECT_EQ(generator.GetProgram(), before);
        EXPECT_EQ(generator.GetNextLineNumber(), c.model == MachineModel::jupiter_ace ? 10 : 20);
    }
}

TEST(BASICGeneratorTest, ZX80AndZX81Forms)
{
    const BASICCharacterMap map = ZX81StyleMap();
    // ZX81: PRINT 1;0 with a marker and five bytes after each literal, 0 as five zero bytes.
    BASICGenerator zx81(map, MachineModel::zx81);
    zx81.AddLine("PRINT 1\"5\"0");
    const std::vector<uint8_t> zx81_codes = {kPRINT, 29, 0x7E, 0x81, 0, 0, 0, 0, 11,  33,
                                             11,     28, 0x7E, 0,    0, 0, 0, 0, 0x76};
    std::vector<uint8_t> zx81_line = {0, 10, static_cast<uint8_t>(zx81_codes.size()), 0};
    Append(zx81_line, zx81_codes);
    EXPECT_EQ(zx81.GetProgram(), zx81_line);

    // ZX80: no length and no hidden numbers; its REM code is 0xFE.
    BASICGenerator zx80(map, MachineModel::zx80);
    zx80.AddLine("PRINT 1");
    EXPECT_EQ(zx80.GetProgram(), (std::vector<uint8_t>{0, 10, kPRINT, 29, 0x76}));

    BASICGenerator ace(map, MachineModel::jupiter_ace);
    ace.AddLine("PRINT 1");
    EXPECT_TRUE(ace.GetProgram().empty());
}

// A Spectrum program cut into its lines, headers included.
std::vector<std::vector<uint8_t>> SplitLines(const std::vector<uint8_t>& program)
{
    std::vector<std::vector<uint8_t>> lines;
    size_t p = 0;
    while (p + 4 <= program.size())
    {
        const size_t end =
            std::min(program.size(), p + 4 + (program[p + 2] | (program[p + 3] << 8)));
        lines.emplace_back(program.begin() + static_cast<std::ptrdiff_t>(p),
                           program.begin() + static_cast<std::ptrdiff_t>(end));
        p = end;
    }
    return lines;
}

// The other program tokenises the same lines; its raw program must equal ours.
TEST(BASICGeneratorTest, SameBytesAsZmakebas)
{
    if (!testsupport::HasTool("zmakebas"))
        GTEST_SKIP() << "zmakebas is not installed (Debian package zmakebas)";
    const std::vector<std::string> statements = {
        "print a:go to 20",
        "IF a<=b OR a>=c AND a<>d THEN STOP",
        "DEF FN f(x)=x*2",
        "OPEN #4,\"b\": CLOSE #4",
        "PRINT AT 1,2;INK 3;PAPER 4;\"x y\"",
        "FOR i=1 TO 10 STEP 2: NEXT i",
        "RANDOMIZE USR 32768",
        "POKE 23692,255: BORDER 0",
        "LET a$=\"PRINT x\": PRINT a$(1 TO 3)",
        "REM 12 print go to",
        "IF INKEY$=\"\" THEN GO SUB 100",
        "DIM b(2,3): LET b(1,2)=65535",
        "LOAD \"\"CODE: SAVE \"x\" LINE 10",
        "PRINT 0;PI;RND;BIN 101",
    };
    // The one difference: our generator reads every run of digits as a decimal number, so the
    // literal after BIN gets the hidden value 101 where the other program stores 5.
    const size_t bin_line = statements.size() - 1;
    testsupport::TempDir dir;
    const auto source = dir.Path() / "lines.bas";
    const auto output = dir.Path() / "lines.raw";
    BASICGenerator generator(utils::GetBASICCharacterMap(), MachineModel::spectrum48);
    {
        std::ofstream out(source);
        for (const std::string& statement : statements)
        {
            out << generator.GetNextLineNumber() << " " << statement << "\n";
            generator.AddLine(statement);
        }
    }
    ASSERT_TRUE(testsupport::RunCommand("zmakebas -r -o " + testsupport::ShellQuoted(output) + " " +
                                        testsupport::ShellQuoted(source)));
    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> theirs{std::istreambuf_iterator<char>(in), {}};
    const std::vector<std::vector<uint8_t>> their_lines = SplitLines(theirs);
    const std::vector<std::vector<uint8_t>> our_lines = SplitLines(generator.GetProgram());
    ASSERT_EQ(our_lines.size(), statements.size());
    ASSERT_EQ(their_lines.size(), statements.size());
    for (size_t i = 0; i < statements.size(); ++i)
    {
        SCOPED_TRACE(statements[i]);
        std::vector<uint8_t> expected = their_lines[i];
        if (i == bin_line)
        {
            ASSERT_EQ(expected[expected.size() - 4], 5);
            expected[expected.size() - 4] = 101;
        }
        EXPECT_EQ(our_lines[i], expected);
    }
}

} // namespace
