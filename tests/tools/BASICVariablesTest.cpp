#include "tools/BASICVariables.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BASICTestKit.h"

using namespace basictest;

namespace
{

constexpr uint8_t kEnd = 0x80;

// Header bytes of the Spectrum: type in bits 7-5, the letter's low five bits.
uint8_t Header(uint8_t type, char letter)
{
    return static_cast<uint8_t>((type << 5) | (letter & 0x1F));
}

const std::vector<uint8_t> kOne = {0x00, 0x00, 0x01, 0x00, 0x00};
const std::vector<uint8_t> kTen = {0x00, 0x00, 0x0A, 0x00, 0x00};
const std::vector<uint8_t> kHalf = {0x80, 0x00, 0x00, 0x00, 0x00};

std::vector<uint8_t> ForLoop(char letter, bool with_statement)
{
    std::vector<uint8_t> bytes = Concat({{Header(7, letter)}, kOne, kTen, kOne, {20, 0}});
    if (with_statement)
        bytes.push_back(2);
    return bytes;
}

// DIM a(2,3) holding 1 .. 6.
std::vector<uint8_t> NumericArray(uint8_t total)
{
    std::vector<uint8_t> bytes = {Header(4, 'a'), total, 0x00, 2, 2, 0, 3, 0};
    for (uint8_t i = 1; i <= 6; ++i)
        Append(bytes, {0x00, 0x00, i, 0x00, 0x00});
    return bytes;
}

struct VariablesCase
{
    const char* name;
    std::vector<uint8_t> area;
    MachineModel model;
    BASICVariableList expected;
};

void PrintTo(const VariablesCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListBASICVariablesTest : public testing::TestWithParam<VariablesCase>
{
};

TEST_P(ListBASICVariablesTest, Lists)
{
    const VariablesCase& c = GetParam();
    const bool zx = c.model == MachineModel::zx81;
    const BASICCharacterMap map = zx ? ZX81StyleMap() : utils::GetBASICCharacterMap();
    BASICVariableList variables;
    utils::ListBASICVariables(c.area, variables, map, c.model);
    EXPECT_EQ(variables, c.expected);
}

constexpr auto kVariables48 = MachineModel::spectrum48;
constexpr auto kZX81 = MachineModel::zx81;

INSTANTIATE_TEST_SUITE_P(
    Cases, ListBASICVariablesTest,
    testing::Values(
        VariablesCase{"end marker first", {kEnd, Header(3, 'x'), 0, 0, 1, 0, 0}, kVariables48, {}},
        VariablesCase{"numbers",
                      Concat({{Header(3, 'x')}, kOne, {Header(3, 'y')}, kHalf, {kEnd}}),
                      kVariables48,
                      {{"x", "1"}, {"y", "0.500000"}}},
        VariablesCase{"no end marker stops at the end",
                      Concat({{Header(3, 'x')}, kOne, {Header(3, 'y'), 0x00}}),
                      kVariables48,
                      {{"x", "1"}}},
        VariablesCase{"strings, a keyword with its spaces",
                      {Header(2, 'a'), 2, 0, 'h', 'i', Header(2, 'b'), 3, 0, '1', 245, '2',
                       Header(2, 'c'), 0, 0, kEnd},
                      kVariables48,
                      {{"a$", "\"hi\""}, {"b$", "\"1 PRINT 2\""}, {"c$", "\"\""}}},
        VariablesCase{"long names, digits included",
                      Concat({{Header(5, 'a'), 'b', 'c' | 0x80},
                              kOne,
                              {Header(5, 'x'), '2', '3' | 0x80},
                              kTen,
                              {kEnd}}),
                      kVariables48,
                      {{"abc", "1"}, {"x23", "10"}}},
        VariablesCase{
            "long name running out", {Header(5, 'a'), 'b', 'c', 'd', 'e', 'f'}, kVariables48, {}},
        VariablesCase{"numeric array element by element",
                      Concat({NumericArray(35), {Header(3, 'z')}, kOne, {kEnd}}),
                      kVariables48,
                      {{"a(1,1)", "1"},
                       {"a(1,2)", "2"},
                       {"a(1,3)", "3"},
                       {"a(2,1)", "4"},
                       {"a(2,2)", "5"},
                       {"a(2,3)", "6"},
                       {"z", "1"}}},
        VariablesCase{"array length disagreeing with its dimensions ends the listing",
                      Concat({{Header(3, 'x')}, kOne, NumericArray(36), {Header(3, 'z')}, kOne}),
                      kVariables48,
                      {{"x", "1"}}},
        VariablesCase{
            "array beyond the data", {Header(4, 'a'), 35, 0, 2, 2, 0, 3, 0, 0}, kVariables48, {}},
        VariablesCase{
            "array too large", {Header(4, 'a'), 4, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}, kVariables48, {}},
        VariablesCase{"character array",
                      {Header(6, 'b'), 9, 0, 2, 2, 0, 2, 0, 'a', 'b', 'c', 245, kEnd},
                      kVariables48,
                      {{"b$(1,1)", "\"a\""},
                       {"b$(1,2)", "\"b\""},
                       {"b$(2,1)", "\"c\""},
                       {"b$(2,2)", "\" PRINT \""}}},
        VariablesCase{"FOR with its statement",
                      Concat({ForLoop('i', true), {kEnd}}),
                      kVariables48,
                      {{"i", "FOR 1 TO 10 STEP 1 @ line 20:2"}}},
        VariablesCase{"FOR cut short",
                      Concat({ForLoop('i', false)}),
                      kVariables48,
                      {{"i", "FOR 1 TO 10 STEP 1 @ line 20"}}},
        VariablesCase{"number cut short", {Header(3, 'x'), 0, 0, 1, 0}, kVariables48, {}},
        VariablesCase{
            "unused types end the listing", Concat({{0x21}, kOne, {kEnd}}), kVariables48, {}},
        VariablesCase{"ZX81 FOR has no statement",
                      Concat({{static_cast<uint8_t>(0xE0 | (0x2E & 0x1F))},
                              {0x81, 0, 0, 0, 0},
                              {0x84, 0x20, 0, 0, 0},
                              {0x81, 0, 0, 0, 0},
                              {20, 0},
                              {kEnd}}),
                      kZX81,
                      {{"I", "FOR 1.000000 TO 10.000000 STEP 1.000000 @ line 20"}}},
        VariablesCase{
            "ZX81 names through the map",
            Concat({{0xA0 | (0x26 & 0x1F), 0x27, 0x1D | 0x80}, {0x81, 0, 0, 0, 0}, {kEnd}}),
            kZX81,
            {{"AB1", "1.000000"}}}));

TEST(BASICVariablesTest, ZX80Variables)
{
    const BASICCharacterMap map = ZX81StyleMap();
    // Letters of the ZX80 character set: A is 0x26.
    auto header = [](uint8_t type, char letter)
    { return static_cast<uint8_t>((type << 5) | ((0x26 + letter - 'A') & 0x1F)); };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> area;
        BASICVariableList expected;
    };
    const Case cases[] = {
        {"integer", {header(3, 'A'), 0xFF, 0xFF, kEnd}, {{"A", "-1"}}},
        {"long name", {header(2, 'A'), 0x27, 0x1D | 0x80, 0x10, 0x00}, {{"AB1", "16"}}},
        {"string ended by 1", {header(4, 'S'), 0x26, 0x27, 0x01, kEnd}, {{"S$", "\"AB\""}}},
        {"string running out", {header(4, 'S'), 0x26, 0x27, 0x28}, {{"S$", "\"ABC\""}}},
        {"array from 0",
         {header(5, 'A'), 2, 1, 0, 2, 0, 3, 0, header(3, 'B'), 5, 0},
         {{"A(0)", "1"}, {"A(1)", "2"}, {"A(2)", "3"}, {"B", "5"}}},
        {"array beyond the data", {header(5, 'A'), 2, 1, 0, 2, 0, 3}, {}},
        {"FOR with an unsigned line",
         {header(7, 'I'), 1, 0, 10, 0, 0x40, 0x9C, kEnd},
         {{"I", "FOR 1 TO 10 @ line 40000"}}},
        {"integer cut short", {header(3, 'A'), 0xFF}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BASICVariableList variables;
        utils::ListZX80Variables(c.area, variables, map);
        EXPECT_EQ(variables, c.expected);
    }
}

TEST(BASICVariablesTest, ZX80IntegerConsumesTwoBytes)
{
    const std::vector<uint8_t> bytes = {0x39, 0x30, 0x00};
    memview view(bytes);
    EXPECT_EQ(utils::ZX80IntegerToString(view), "12345");
    EXPECT_EQ(view.Size(), 1u);
    EXPECT_EQ(utils::ZX80IntegerToString(view), "");
    EXPECT_EQ(view.Size(), 1u);
}

} // namespace
