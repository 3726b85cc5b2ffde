// The scripts' test library: nested sets, the summary lines with their severities, and how texts
// are shown in it; driven through ttest in the Lua state as a script would.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LuaTestHost.h"
#include "config/Config.h"
#include "support/LogCapture.h"

namespace
{

using luatest::TestHost;
using Line = testsupport::LogCapture::Line;

// Runs short Lua chunks in a test host and checks the exact list of summary lines they log, text
// and severity both. Summary runs a chunk and hands back its filtered lines, which ExpectLines
// then compares in order. The host lives as long as one test: every test begins with no sets,
// while chunks run one after another inside a test share the Lua state and the sets already made.
// The order of Summary calls therefore matters wherever a test makes more than one.
class TestSetsTest : public ::testing::Test
{
protected:
    // Runs the chunk and gives the "[TEST] " lines it logged.
    std::vector<Line> Summary(const std::string& chunk, bool verbose = false)
    {
        // Set on every call, so a verbose run does not carry over into the next one.
        m_host.config.VerboseInformation = verbose;
        // Capturing starts before the chunk runs and is local to the call, so lines logged by an
        // earlier chunk are not returned again.
        testsupport::LogCapture log;
        // An EXPECT, since gtest's ASSERT macros need a void function; after a Lua error the lines
        // logged so far are still returned.
        EXPECT_EQ(m_host.GetLuaInterface().RunBuffer(chunk), 0)
            << m_host.GetLuaInterface().GetLastError();
        std::vector<Line> lines;
        for (const Line& line : log.Lines())
        {
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix test.
            if (line.text.rfind("[TEST] ", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    static void ExpectLines(const std::vector<Line>& got, const std::vector<Line>& expected)
    {
        // Unequal sizes must stop here, or the loop could index past the end of the expected
        // lines. The ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].text, expected[i].text);
            EXPECT_EQ(got[i].severity, expected[i].severity);
        }
    }

    TestHost m_host;
};

TEST_F(TestSetsTest, OneFailureMakesTheSummaryAnError)
{
    // The texts differ only in case, so the comparison is case-sensitive. The passing test counts
    // in "1 passed out of 2" but gets no line of its own, because verbose is off.
    ExpectLines(
        Summary("ttest.begin('A') ttest.add('one', 'abc', 'abc') "
                "ttest.add('two', 'abc', 'ABC') ttest.ende()"),
        {
            {LogSeverity::warning, "[TEST] Start of Test Summaries"},
            {LogSeverity::warning, "[TEST] ======================="},
            {LogSeverity::info, "[TEST] FAILED: At least one test failed in the test set A"},
            {LogSeverity::info, "[TEST] Results for test set A (1 passed out of 2) :"},
            {LogSeverity::error, "[TEST]   FAIL: two. Expected <abc>, got <ABC>"},
            {LogSeverity::info, "[TEST] "},
            {LogSeverity::error, "[TEST] Tests Summary: Total passes: 1, Total failures: 1"},
        });
}

TEST_F(TestSetsTest, AllPassingIsASuccessWithPassLinesOnlyWhenVerbose)
{
    const std::string chunk = "ttest.begin('A') ttest.add('one', 'x', 'x') ttest.ende()";
    // With no result listed under the set, the bare "[TEST] " line after the results is absent
    // too.
    ExpectLines(
        Summary(chunk),
        {
            {LogSeverity::warning, "[TEST] Start of Test Summaries"},
            {LogSeverity::warning, "[TEST] ======================="},
            {LogSeverity::info, "[TEST] Results for test set A (1 passed out of 1) :"},
            {LogSeverity::success, "[TEST] Tests Summary: Total passes: 1, Total failures: 0"},
        });
    // The same chunk again in the same host still totals 1 pass, not 2: the counts start afresh
    // once the outermost set has ended.
    ExpectLines(
        Summary(chunk, true),
        {
            {LogSeverity::warning, "[TEST] Start of Test Summaries"},
            {LogSeverity::warning, "[TEST] ======================="},
            {LogSeverity::info, "[TEST] Results for test set A (1 passed out of 1) :"},
            {LogSeverity::info, "[TEST]   Pass: one. Expected and got: <x>"},
            {LogSeverity::info, "[TEST] "},
            {LogSeverity::success, "[TEST] Tests Summary: Total passes: 1, Total failures: 0"},
        });
}

TEST_F(TestSetsTest, NestedSetsShareOneSummaryAndAddsGoToTheLastSetBegun)
{
    // The first ende takes the level from 2 to 1, so A is still open when 'late' is added, yet the
    // test goes to B, the set begun last. That is why A shows 0 out of 0 and B 0 out of 1.
    const std::vector<Line> lines =
        Summary("levels = {ttest.level()} ttest.begin('A') ttest.begin('B') "
                "levels[2] = ttest.level() ttest.ende() ttest.add('late', '1', '2') ttest.ende() "
                "levels[3] = ttest.level() result = table.concat(levels, ',')");
    EXPECT_EQ(m_host.Global("result"), "0,2,0");
    ExpectLines(
        lines, {
                   {LogSeverity::warning, "[TEST] Start of Test Summaries"},
                   {LogSeverity::warning, "[TEST] ======================="},
                   {LogSeverity::info, "[TEST] FAILED: At least one test failed in the test set B"},
                   {LogSeverity::info, "[TEST] Results for test set A (0 passed out of 0) :"},
                   {LogSeverity::info, "[TEST] Results for test set B (0 passed out of 1) :"},
                   {LogSeverity::error, "[TEST]   FAIL: late. Expected <1>, got <2>"},
                   {LogSeverity::info, "[TEST] "},
                   {LogSeverity::error, "[TEST] Tests Summary: Total passes: 0, Total failures: 1"},
               });
}

TEST_F(TestSetsTest, MisplacedCallsWarnOrDoNothing)
{
    // Before any set in this host: nothing at all.
    EXPECT_TRUE(Summary("ttest.add('a', 'b', 'c') ttest.ende()").empty());
    // Once the host has sets, an add or an end outside one is logged.
    Summary("ttest.begin('A') ttest.ende()");
    // The level is 0 here as it was in the first check; what differs is that a set has existed, so
    // the first check has to run before any begin.
    ExpectLines(
        Summary("ttest.add('a', 'b', 'c') ttest.ende()"),
        {
            {LogSeverity::info, "[TEST] Attempted adding test to set with no test sets active"},
            {LogSeverity::info, "[TEST] Warning! Attempted to end a test set when not active"},
        });
    // Required texts are Lua's argument errors.
    EXPECT_EQ(m_host.GetLuaInterface().RunBuffer("ttest.add('a', 'b')"), 2);
    EXPECT_EQ(m_host.GetLuaInterface().GetLastError(),
              "[string \"(buffer)\"]:1: bad argument #3 to 'add' (string expected, got no value)");
}

TEST_F(TestSetsTest, TextsWithControlOrHighBytesShowAsHexadecimal)
{
    // One byte below the space turns the whole text into hexadecimal, without angle brackets:
    // "a\nb" gives 61 0A 62. Bytes from 80 up do the same, while 7F still shows as plain text.
    const struct
    {
        // A C string ends at its first zero byte, so that case cannot be in this table and goes
        // through Lua below.
        const char* text;
        const char* shown;
    } cases[] = {
        {"abc", "<abc>"},       {"", "<>"}, {"a\nb", "610A62"}, {"\xC3\xA9", "C3A9"},
        {"~ \x7F", "<~ \x7F>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(TestSets::FormatValue(c.text), c.shown);
    }
    // Through ttest the texts are taken whole, zero bytes included, and compared byte for byte.
    ExpectLines(
        Summary("ttest.begin('Z') ttest.add('zero', 'a\\0b', 'a\\0c') ttest.ende()"),
        {
            {LogSeverity::warning, "[TEST] Start of Test Summaries"},
            {LogSeverity::warning, "[TEST] ======================="},
            {LogSeverity::info, "[TEST] FAILED: At least one test failed in the test set Z"},
            {LogSeverity::info, "[TEST] Results for test set Z (0 passed out of 1) :"},
            {LogSeverity::error, "[TEST]   FAIL: zero. Expected 610062, got 610063"},
            {LogSeverity::info, "[TEST] "},
            {LogSeverity::error, "[TEST] Tests Summary: Total passes: 0, Total failures: 1"},
        });
}

TEST_F(TestSetsTest, StartingAScriptDiscardsTheSets)
{
    Summary("ttest.begin('open')");
    // Shows that the set really was left open; otherwise the level of 0 below would prove nothing.
    EXPECT_EQ(m_host.GetTestSets()->GetLevel(), 1);
    // Chunks run through RunBuffer keep the sets of earlier ones, whereas StartScript clears them
    // before the script's first statement reads the level.
    ASSERT_TRUE(m_host.StartScript("level = ttest.level()"));
    EXPECT_EQ(m_host.Global("level"), "0");
}

} // namespace
