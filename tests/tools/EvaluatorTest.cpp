#include "tools/Evaluator.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestData.h"

namespace
{

using Result = utils::Evaluator::Result;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// An evaluator as the derived ones build it: the word operators, HIGH, LOW and WORD, a few
// names, and one user operator that nothing applies. It keeps every name it was asked for.
class WordEvaluator : public utils::Evaluator
{
public:
    WordEvaluator()
    {
        AddWordOperators();
        AddByteSelectOperators();
        OperatorDefinition orphan{"?", 0, true, true};
        EXPECT_TRUE(AddUserOperator(orphan));
    }

    using utils::Evaluator::AddUserOperator;

    std::map<std::string, int64_t> names = {{"a", 10}, {"ANDY", 1}, {"NOT5", 2}, {"HIGHWAY", 3}};
    std::vector<std::string> asked;

protected:
    bool ResolveName(std::string_view name, int64_t& value) override
    {
        asked.emplace_back(name);
        const auto found = names.find(std::string(name));
        if (found == names.end())
            return false;
        value = found->second;
        return true;
    }
    bool ApplyUserOperator(uint32_t id) override { return ApplyByteSelectOperator(id); }
};

struct EvaluatorCase
{
    std::string_view text;
    Result result;
    int64_t value;       // when OK
    size_t position = 0; // when failing and checked
    bool checkPosition = false;
};

// Twice: the second evaluation of the same text replays the first one's steps.
void Check(utils::Evaluator& evaluator, const EvaluatorCase& c)
{
    SCOPED_TRACE(std::string(c.text));
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        int64_t value = 0x5A5A;
        const bool ok = evaluator.Evaluate(c.text, value);
        EXPECT_EQ(evaluator.GetLastResult(), c.result);
        EXPECT_EQ(ok, c.result == Result::OK);
        EXPECT_EQ(value, ok ? c.value : 0x5A5A) << "a failure leaves the value alone";
        if (c.checkPosition)
        {
            EXPECT_EQ(evaluator.GetErrorPosition(), c.position);
        }
    }
}

TEST(EvaluatorTest, SyntaxAndOperatorsOfTheBaseEvaluator)
{
    // clang-format off
    const EvaluatorCase cases[] = {
        // Empty and bracket structure.
        {"", Result::NoNumber, 0},
        {"()", Result::NoNumber, 0},
        {"  ( ( ) ) ", Result::NoNumber, 0},
        {"1 +", Result::SyntaxError, 0},
        {"(1 +)", Result::SyntaxError, 0},
        {"(1", Result::MismatchedBrackets, 0},
        {"1)", Result::MismatchedBrackets, 0},
        {"3 4", Result::SyntaxError, 0},
        {"5 (3)", Result::SyntaxError, 0},
        {"5 + ()", Result::StackEmpty, 0},
        {"7 / 0", Result::DivisionByZero, 0},
        {"7 % 0", Result::ModuloByZero, 0},
        {"((1+2)*(3+4))", Result::OK, 21},
        {"\t7\t-\t2", Result::OK, 5},
        {std::string_view("1+2\0+5", 6), Result::OK, 3},
        // Precedence and associativity.
        {"-2 ** 2", Result::OK, 4},
        {"2 ** 3 ** 2", Result::OK, 64},
        {"2 ** -1", Result::OK, 0},
        {"0 ** 0", Result::OK, 1},
        {"2 * 3 ** 2", Result::OK, 36},
        {"+5", Result::OK, 5},
        {"5 - -3", Result::OK, 8},
        {"- -5", Result::OK, 5},
        {"~0", Result::OK, -1},
        {"10 - 4 - 3", Result::OK, 3},
        {"100 / 10 / 5", Result::OK, 2},
        {"1 + 2 << 3", Result::OK, 24},
        {"1 < 2 == 1", Result::OK, 1},
        {"1 | 2 ^ 3 & 4", Result::OK, 3},
        {"5 && 3", Result::OK, 1},
        {"0 || 0", Result::OK, 0},
        {"0 || 7", Result::OK, 1},
        {"1 || 0 && 0", Result::OK, 1},
        {"3 >= 3", Result::OK, 1}, {"3 <= 2", Result::OK, 0}, {"3 != 3", Result::OK, 0},
        {"-1 < 0", Result::OK, 1}, {"-1 > 0", Result::OK, 0},
        {"-7 / 2", Result::OK, -3},
        {"-7 % 2", Result::OK, -1},
        {"7 % -2", Result::OK, 1},
        // Shifts: counts modulo 64, a negative count turning round.
        {"1 << 64", Result::OK, 1},
        {"1 << -1", Result::OK, 0},
        {"-8 >> 1", Result::OK, -4},
        {"1 >> -3", Result::OK, 8},
        {"1 << 63", Result::OK, kMin},
        {"-1 >> 70", Result::OK, -1},
        {"256 >> (-9223372036854775807 - 1)", Result::OK, 256},
        // Numbers.
        {"010", Result::OK, 8},
        {"08", Result::SyntaxError, 0},
        {"0", Result::OK, 0},
        {"0FFh", Result::OK, 255},
        {"0ffH", Result::OK, 255},
        {"101b", Result::OK, 5},
        {"0b101", Result::OK, 5},
        {"0B11", Result::OK, 3},
        {"0b", Result::OK, 0},
        {"0b1h", Result::OK, 0xB1},
        {"%101", Result::OK, 5},
        {"%1'0", Result::OK, 2},
        {"6 % %11", Result::OK, 0},
        {"%", Result::SyntaxError, 0},
        {"$ff", Result::OK, 255},
        {"0xFF", Result::OK, 255},
        {"#10", Result::OK, 16},
        {"1'000'000", Result::OK, 1000000},
        {"1''0", Result::OK, 10},
        {"1000'", Result::SyntaxError, 0},
        {"0x'10", Result::SyntaxError, 0},
        {"0x", Result::SyntaxError, 0},
        {"0x+1", Result::SyntaxError, 0},
        {"$", Result::UnknownSymbol, 0},
        {"$g", Result::UnknownSymbol, 0},
        {"9223372036854775807", Result::OK, kMax},
        {"9223372036854775808", Result::Overflow, 0},
        {"$8000000000000000", Result::Overflow, 0},
        {"$7FFFFFFFFFFFFFFF", Result::OK, kMax},
        {"-9223372036854775807 - 1", Result::OK, kMin},
        // Character constants.
        {"'AB'", Result::OK, 16706},
        {"\"AB\"", Result::OK, 16706},
        {"''", Result::OK, 0},
        {"'\xFF'", Result::OK, -1},
        {"'A\x80'", Result::OK, 0x41 * 256 - 128},
        {"\"a'b\"", Result::OK, 0x612762},
        {"'ABCDEFGH'", Result::OK, 0x4142434445464748},
        {"'ABCDEFGHI'", Result::Overflow, 0},
        {"'AB", Result::SyntaxError, 0},
        {"1+'a'", Result::OK, 0x62},
        {"'a' 1", Result::SyntaxError, 0},
        // Operators that exist only as prefix, words and names.
        {"5 ~ 3", Result::UnknownSymbol, 2, true},
        {"a=b", Result::UnknownSymbol, 0, true},
        {"NOT 0", Result::UnknownSymbol, 0, true},
        {"5 AND 3", Result::UnknownSymbol, 2, true},
        {"1 + foo", Result::UnknownSymbol, 4, true},
        {"12 + 0x", Result::SyntaxError, 7, true},
        {"1 + 99999999999999999999", Result::Overflow, 4, true},
        // Where the 64-bit range cannot hold a result.
        {"9223372036854775807 + 1", Result::OK, kMin},
        {"-(-9223372036854775807 - 1)", Result::OK, kMin},
        {"4611686018427387904 * 4", Result::OK, 0},
        {"(-9223372036854775807 - 1) / -1", Result::OK, kMin},
        {"(-9223372036854775807 - 1) % -1", Result::OK, 0},
        {"7 / -1", Result::OK, -7},
        {"7 % -1", Result::OK, 0},
        {"2 ** 62", Result::OK, int64_t{1} << 62},
        {"2 ** 63", Result::OK, kMax},
        {"-2 ** 63", Result::OK, kMin},
        {"-2 ** 64", Result::OK, kMax},
        {"-3 ** 41", Result::OK, kMin},
        {"0 ** -1", Result::OK, kMax},
        {"10 ** 400", Result::OK, kMax},
    };
    // clang-format on
    utils::Evaluator evaluator;
    for (const EvaluatorCase& c : cases)
        Check(evaluator, c);
}

TEST(EvaluatorTest, WordOperatorsNamesAndUserOperators)
{
    // clang-format off
    const EvaluatorCase cases[] = {
        {"NOT 0", Result::OK, -1},
        {"not 5 and 3", Result::OK, 2},
        {"5 AND 3", Result::OK, 1},
        {"5 xor 1 Or 8", Result::OK, 12},
        {"1 OR 2 XOR 3 AND 4", Result::OK, 3},
        {"NOT(0)", Result::OK, -1},
        {"6 and(3)", Result::OK, 2},
        {"a=b", Result::UnknownSymbol, 1, true},
        {"a", Result::OK, 10},
        {"ANDY", Result::OK, 1},
        {"NOT5", Result::OK, 2},
        {"HIGHWAY", Result::OK, 3},
        {"a a", Result::SyntaxError, 0},
        {"HIGH $1234", Result::OK, 0x12},
        {"low $1234", Result::OK, 0x34},
        {"Word $12345", Result::OK, 0x2345},
        {"HIGH -1", Result::OK, 0xFF},
        {"HIGH $1234 + 1", Result::OK, 0x13},
        {"HIGH", Result::SyntaxError, 0},
        {"HIGH ()", Result::StackEmpty, 0},
        {"? 1", Result::UnhandledUserOperator, 0},
        {"b", Result::UnknownSymbol, 0, true},
    };
    // clang-format on
    WordEvaluator evaluator;
    for (const EvaluatorCase& c : cases)
        Check(evaluator, c);

    evaluator.asked.clear();
    int64_t value = 0;
    EXPECT_TRUE(evaluator.Evaluate("ANDY + NOT5 + HIGHWAY", value));
    EXPECT_EQ(value, 6);
    EXPECT_EQ(evaluator.asked, (std::vector<std::string>{"ANDY", "NOT5", "HIGHWAY"}));
}

// A text evaluated again is not read again, but its names are resolved anew each time, in the
// same order, and its operators applied to the new values: what changed between two evaluations
// shows, failures and their positions included.
TEST(EvaluatorTest, AnEvaluationAgainSeesNewValues)
{
    WordEvaluator evaluator;
    const std::string text = "100 / (a - 1) + HIGH ANDY";
    int64_t value = 0;
    ASSERT_TRUE(evaluator.Evaluate(text, value));
    EXPECT_EQ(value, 11);

    evaluator.asked.clear();
    evaluator.names["ANDY"] = 0x1234;
    ASSERT_TRUE(evaluator.Evaluate(text, value));
    EXPECT_EQ(value, 11 + 0x12);
    EXPECT_EQ(evaluator.asked, (std::vector<std::string>{"a", "ANDY"}));

    evaluator.names["a"] = 1;
    EXPECT_FALSE(evaluator.Evaluate(text, value));
    EXPECT_EQ(evaluator.GetLastResult(), Result::DivisionByZero);
    EXPECT_EQ(evaluator.GetErrorPosition(), 14u) << "where the parse applied the division";

    evaluator.names.erase("ANDY");
    evaluator.names["a"] = 3;
    EXPECT_FALSE(evaluator.Evaluate(text, value));
    EXPECT_EQ(evaluator.GetLastResult(), Result::UnknownSymbol);
    EXPECT_EQ(evaluator.GetErrorPosition(), 21u);

    // A different text with the same start is read afresh.
    EXPECT_TRUE(evaluator.Evaluate(text.substr(0, 13), value));
    EXPECT_EQ(value, 50);
}

// An unknown name is told from a character that starts nothing: the name's length, or 0.
TEST(EvaluatorTest, UnknownSymbolsSayWhetherANameStoodThere)
{
    WordEvaluator evaluator;
    const struct
    {
        const char* text;
        size_t position;
        size_t length;
    } cases[] = {{"1 + nosuch * 2", 4, 6}, {"5 ~ 3", 2, 0}, {"*3", 0, 0}, {"a=b", 1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        for (int pass = 0; pass < 2; ++pass)
        {
            int64_t value = 0;
            EXPECT_FALSE(evaluator.Evaluate(c.text, value));
            EXPECT_EQ(evaluator.GetLastResult(), Result::UnknownSymbol);
            EXPECT_EQ(evaluator.GetErrorPosition(), c.position);
            EXPECT_EQ(evaluator.GetUnknownNameLength(), c.length);
        }
    }
    // A name that resolved when the text was first read and no longer does.
    int64_t value = 0;
    ASSERT_TRUE(evaluator.Evaluate("1 + ANDY", value));
    evaluator.names.erase("ANDY");
    EXPECT_FALSE(evaluator.Evaluate("1 + ANDY", value));
    EXPECT_EQ(evaluator.GetUnknownNameLength(), 4u);
    EXPECT_TRUE(evaluator.Evaluate("1", value));
    EXPECT_EQ(evaluator.GetUnknownNameLength(), 0u);
}

TEST(EvaluatorTest, UserOperatorRefusals)
{
    struct Refusal
    {
        const char* text;
        bool prefix;
        bool accepted;
    };
    // clang-format off
    const Refusal cases[] = {
        {"", true, false},
        {"ABCDEFGHI", true, false},      // nine characters
        {"ABCDEFGH", true, true},        // eight
        {"A1", true, false},             // a digit
        {"A B", true, false},            // a blank
        {"\x01X", true, false},          // a control character
        {"$", true, false},
        {"#", false, false},
        {"$$", true, true},
        {"-", true, false},              // the standard negation
        {"-", false, false},             // and subtraction
        {"~", false, true},              // "~" exists only as a prefix
        {"and", false, false},           // the word operator, in any case
        {"and", true, true},             // but not as a prefix
        {"high", true, false},
        {"\xC2\xB0", true, true},        // bytes above 127 are allowed
    };
    // clang-format on
    WordEvaluator evaluator;
    uint32_t next_id = 27; // 23 standard, then HIGH, LOW, WORD and "?"
    for (const Refusal& c : cases)
    {
        SCOPED_TRACE(c.text);
        utils::Evaluator::OperatorDefinition definition{c.text, 999, c.prefix, false};
        EXPECT_EQ(evaluator.AddUserOperator(definition), c.accepted);
        EXPECT_EQ(definition.id, c.accepted ? next_id : 999u);
        if (c.accepted)
            ++next_id;
    }
}

TEST(EvaluatorTest, ResultTexts)
{
    const std::vector<std::string> texts = {"OK",
                                            "Stack empty",
                                            "Mismatched brackets",
                                            "Syntax error",
                                            "Unknown symbol",
                                            "Overflow",
                                            "Division by zero",
                                            "Modulo by zero",
                                            "Unhandled user operator",
                                            "No number"};
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(utils::Evaluator::ResultText(static_cast<Result>(i)), texts[i]);
    EXPECT_EQ(utils::Evaluator::ResultText(static_cast<Result>(10)), "Unknown Evaluator::Result");
}

// --- Against Lua 5.4, whose integers wrap modulo 2^64 as ours do ------------------------------

struct Expression
{
    std::string ours;
    std::string lua;
};

Expression RandomExpression(std::mt19937_64& random, int depth)
{
    if (depth == 0 || random() % 4 == 0)
    {
        // Magnitudes spread over every size up to 2^63 - 1.
        const uint64_t bits = random() % 64;
        const uint64_t magnitude = (random() >> 1) >> (63 - std::min<uint64_t>(bits, 63));
        const std::string digits = std::to_string(magnitude);
        if (random() % 2 == 0)
            return {digits, digits};
        return {"(-" + digits + ")", "(-" + digits + ")"};
    }
    const uint64_t pick = random() % 8;
    if (pick == 0)
    {
        const Expression operand = RandomExpression(random, depth - 1);
        return {"-(" + operand.ours + ")", "-(" + operand.lua + ")"};
    }
    if (pick == 1)
    {
        const Expression operand = RandomExpression(random, depth - 1);
        return {"~(" + operand.ours + ")", "~(" + operand.lua + ")"};
    }
    static const char* const kOurs[] = {"+", "-", "*", "&", "|", "^"};
    static const char* const kLua[] = {"+", "-", "*", "&", "|", "~"};
    const uint64_t op = (pick - 2) % 6;
    const Expression left = RandomExpression(random, depth - 1);
    const Expression right = RandomExpression(random, depth - 1);
    return {"(" + left.ours + " " + kOurs[op] + " " + right.ours + ")",
            "(" + left.lua + " " + kLua[op] + " " + right.lua + ")"};
}

TEST(EvaluatorTest, AgreesWithLuaOnWrappingIntegerArithmetic)
{
    constexpr int kCount = 3000;
    std::mt19937_64 random(20240611);
    std::vector<Expression> expressions;
    for (int i = 0; i < kCount; ++i)
        expressions.push_back(RandomExpression(random, 4));

    testsupport::TempDir folder;
    const std::filesystem::path script = folder.Path() / "expressions.lua";
    {
        std::ofstream out(script);
        for (const Expression& e : expressions)
            out << "print(" << e.lua << ")\n";
    }
    const std::string command = "lua5.4 '" + script.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    std::string line;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe))
    {
        if (c == '\n')
        {
            lines.push_back(line);
            line.clear();
        }
        else
        {
            line += static_cast<char>(c);
        }
    }
    const int status = pclose(pipe);
    if (status != 0 || lines.empty())
        GTEST_SKIP() << "lua5.4 is not installed (Debian package lua5.4): nothing to compare with";
    ASSERT_EQ(lines.size(), expressions.size());

    utils::Evaluator evaluator;
    for (size_t i = 0; i < expressions.size(); ++i)
    {
        SCOPED_TRACE(expressions[i].ours);
        int64_t value = 0;
        ASSERT_TRUE(evaluator.Evaluate(expressions[i].ours, value));
        EXPECT_EQ(std::to_string(value), lines[i]);
    }
}

} // namespace
