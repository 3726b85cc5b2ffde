#include "tools/BASICTokeniser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BASICTestKit.h"

using namespace basictest;

namespace
{

struct TokenCase
{
    const char* name;
    std::string text;
    MachineModel model;
    std::vector<uint8_t> bytes;
};

void PrintTo(const TokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class TokeniseSpectrumTest : public testing::TestWithParam<TokenCase>
{
};

TEST_P(TokeniseSpectrumTest, Tokenises)
{
    const TokenCase& c = GetParam();
    std::vector<uint8_t> bytes = {1, 2, 3};
    ASSERT_EQ(utils::TokeniseBASIC(utils::GetBASICCharacterMap(), c.text, bytes, c.model),
              TQError::ok);
    EXPECT_EQ(bytes, c.bytes);
}

constexpr auto k48 = MachineModel::spectrum48;

INSTANTIATE_TEST_SUITE_P(
    Cases, TokeniseSpectrumTest,
    testing::Values(
        TokenCase{"spaces around a keyword go", "10 PRINT X", k48, {'1', '0', 245, 'X'}},
        TokenCase{"any letter case", "print", k48, {245}},
        TokenCase{"letters keep their case", "a Zb", k48, {'a', ' ', 'Z', 'b'}},
        TokenCase{"no keyword right after a letter", "GOTO", k48, {'G', 'O', 'T', 'O'}},
        TokenCase{"GO TO with its space", "GO TO 10", k48, {236, '1', '0'}},
        TokenCase{"longest keyword that ends the word", "INPUT INK IN", k48, {238, 217, 191}},
        TokenCase{"no keyword ending inside a word", "TOTAL", k48, {'T', 'O', 'T', 'A', 'L'}},
        TokenCase{"keyword after a keyword", "RANDOMIZE USR 0", k48, {249, 192, '0'}},
        TokenCase{"symbols as keywords", "a<=b<>c>=d", k48, {'a', 199, 'b', 201, 'c', 200, 'd'}},
        TokenCase{"keyword ending in a symbol", "OPEN #4", k48, {211, '4'}},
        TokenCase{"pound and copyright as written in listings", "{UKP}{C}{", k48, {96, 127, '{'}},
        TokenCase{"abbreviation", "PR.1", k48, {245, '1'}},
        TokenCase{"a letter and a full stop is the letter", "P.", k48, {'P'}},
        TokenCase{"full stop after a digit stays", "1.5", k48, {'1', '.', '5'}},
        TokenCase{"no keywords in REM",
                  "REM PRINT go to",
                  k48,
                  {234, 'P', 'R', 'I', 'N', 'T', ' ', 'g', 'o', ' ', 't', 'o'}},
        TokenCase{"colon ends REM on the Spectrum", "REM a:PRINT", k48, {234, 'a', ':', 245}},
        TokenCase{"REM only at a statement start", "PRINT REM", k48, {245, 234}},
        TokenCase{
            "REM after a colon", "CLS: REM PRINT", k48, {251, ':', 234, 'P', 'R', 'I', 'N', 'T'}},
        TokenCase{"quotes keep their text",
                  "PRINT \"AT x\";AT",
                  k48,
                  {245, '"', 'A', 'T', ' ', 'x', '"', ';', 172}},
        TokenCase{"quotes bring back the state before them",
                  "`\"PRINT\"PRINT` PRINT",
                  k48,
                  {'"', 'P', 'R', 'I', 'N', 'T', '"', 'P', 'R', 'I', 'N', 'T', 245}},
        TokenCase{
            "backquotes take text as it is", "`PRINT` PRINT", k48, {'P', 'R', 'I', 'N', 'T', 245}},
        TokenCase{
            "unknown characters become a question mark", "A\tB\x80", k48, {'A', '?', 'B', '?'}},
        TokenCase{"graphics written as listed", "\\a\\U", k48, {144, 164}},
        TokenCase{
            "graphics escape in quotes passes through", "\"\\a\"", k48, {'"', '\\', 'a', '"'}},
        TokenCase{"one space after a keyword only", "PRINT  1", k48, {245, ' ', '1'}},
        TokenCase{"keyword straight after a digit", "1PRINT", k48, {'1', 245}}));

TEST(BASICTokeniserTest, SpectrumAnd128Maps)
{
    std::vector<uint8_t> bytes;
    ASSERT_EQ(utils::TokeniseBASIC(utils::GetBASIC128CharacterMap(), "PLAY \"a\"", bytes,
                                   MachineModel::spectrum128),
              TQError::ok);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{164, '"', 'a', '"'}));
    ASSERT_EQ(utils::TokeniseBASIC(utils::GetBASICCharacterMap(), "PLAY", bytes,
                                   MachineModel::spectrum48),
              TQError::ok);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'P', 'L', 'A', 'Y'}));
}

TEST(BASICTokeniserTest, ZX80AndZX81Rules)
{
    const BASICCharacterMap map = ZX81StyleMap();
    struct Case
    {
        const char* name;
        std::string text;
        MachineModel model;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"letters are upper-cased", "print a", MachineModel::zx81, {245, 38}},
        {"inverse copies are never chosen", "A", MachineModel::zx81, {38}},
        {"colon does not end REM",
         "REM A:PRINT",
         MachineModel::zx81,
         {234, 38, 14, 53, 55, 46, 51, 57}},
        {"two quotes need a third", "PRINT \"\"\"A\"", MachineModel::zx81, {245, 192, 38, 11}},
        {"two quotes alone are an empty string", "PRINT \"\"", MachineModel::zx81, {245, 11, 11}},
        {"without a question mark the character is dropped", "A;B", MachineModel::zx80, {38, 39}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(utils::TokeniseBASIC(map, c.text, bytes, c.model), TQError::ok);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(BASICTokeniserTest, MapWithoutASpaceFails)
{
    BASICCharacterMap map = ZX81StyleMap();
    map[0].skipWhenTokenising = true;
    std::vector<uint8_t> bytes = {1};
    EXPECT_EQ(utils::TokeniseBASIC(map, "PRINT", bytes, MachineModel::zx81), TQError::bad_param);
    EXPECT_TRUE(bytes.empty());

    std::string expanded = "unchanged";
    EXPECT_EQ(utils::ExpandBASICText(map, "PRINT", expanded, MachineModel::zx81),
              TQError::bad_param);
    EXPECT_EQ(expanded, "unchanged");
}

TEST(BASICTokeniserTest, ExpandWritesKeywordsOut)
{
    std::string expanded;
    ASSERT_EQ(utils::ExpandBASICText(utils::GetBASICCharacterMap(), "pr.a:go to 10", expanded,
                                     MachineModel::spectrum48),
              TQError::ok);
    EXPECT_EQ(expanded, "PRINT a: GO TO 10");
}

} // namespace
