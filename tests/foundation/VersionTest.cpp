#include "foundation/Version.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{

TEST(VersionTest, ProgramVersion)
{
    EXPECT_EQ(ProgramVersionText(), "2.0.6");
    // Ten hexadecimal digits in square brackets: what the banner, the loaders' REM lines and the
    // creator blocks show beside the version.
    const std::string& build = BuildIdentifierText();
    ASSERT_EQ(build.size(), 12u) << build;
    EXPECT_EQ(build.front(), '[');
    EXPECT_EQ(build.back(), ']');
    EXPECT_EQ(build.find_first_not_of("0123456789ABCDEF", 1), 11u) << build;

    // The first call computes the numbers once while other threads wait for them.
    std::vector<std::thread> threads;
    std::vector<std::pair<int, int>> results(8, {-1, -1});
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i]
                             { GetProgramVersion(results[i].first, results[i].second); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, std::make_pair(2, 0));
}

TEST(VersionTest, ParseProgramVersion)
{
    struct Case
    {
        const char* text;
        int major;
        int minor;
    };
    const Case cases[] = {
        {"2.0.6", 2, 0},     {"10.25", 10, 25},
        {" 3.x4", 3, 0},                   // leading white space; no digit reads 0
        {"-1.7beta", -1, 7}, {"..", 0, 0}, // empty parts are kept
        {"7", 99, 99},                     // fewer than two parts: untouched
        {"", 99, 99},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        int major = 99;
        int minor = 99;
        ParseProgramVersion(c.text, major, minor);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
    }
}

TEST(VersionTest, ParseCreatorVersion)
{
    struct Case
    {
        const char* text;
        bool recognised;
        int a, b, c;
    };
    const Case cases[] = {
        {"Tolquin 2.0.6", true, 2, 0, 6},
        {"Tolquin_10.11.12", true, 10, 11, 12},
        {"Tolquin 2.0 beta", false, -5, -5, -5}, // one '.'
        {"TOLQUIN 2.0.6", false, -5, -5, -5},    // the product name is case sensitive
        {"tolquin 2.0.6", false, -5, -5, -5},
        {"Tolquin 1.2.", false, -5, -5, -5}, // shorter than the name plus six
        {"Tolquin 1.2.3", true, 1, 2, 3},    // exactly the name plus six
        {"TolquinX3.4.5", true, 3, 4, 5},    // the separator is not examined
        {"Other 2.0.6.7", false, -5, -5, -5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        int a = -5;
        int b = -5;
        int cc = -5;
        EXPECT_EQ(ParseCreatorVersion(c.text, a, b, cc), c.recognised);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(cc, c.c);
    }
}

TEST(VersionTest, FormatFrameTime)
{
    struct Case
    {
        uint64_t frames;
        const char* text;
    };
    const Case cases[] = {
        {0, "00s"},       {49, "00s"},           {50, "01s"},           {2999, "59s"},
        {3000, "01m00s"}, {180000, "01h00m00s"}, {180050, "01h00m01s"}, {18000000, "100h00m00s"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(FormatFrameTime(c.frames), c.text);
    }
}

} // namespace
