#include "cli/ConsoleOutput.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/Config.h"
#include "host/MachineHost.h"

namespace
{

// Sets or unsets one environment variable for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

TEST(ConsoleOutputTest, SplitUserLinesBreaksAtCRLFAndCRLF)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"CR LF is one break", "a\r\nb\n", {"a", "b"}},
        {"two LFs leave an empty line", "a\n\nb", {"a", "", "b"}},
        {"lone CR", "a\rb", {"a", "b"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"no break", "abc", {"abc"}},
        {"only a break", "\n", {""}},
        {"trailing CR", "a\r", {"a"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitUserLines(c.text), c.lines);
    }
}

TEST(ConsoleOutputTest, UserLinesArePrefixedAndControlCharactersMasked)
{
    std::ostringstream out;
    ShowUserLine("a\r\nb\x1b[31m\tc\n", out);
    EXPECT_EQ(out.str(), "[USER] a\n[USER] b?[31m\tc\n");
}

TEST(ConsoleOutputTest, HeadingRunsNamesDownTheColumns)
{
    ScopedEnvironment colour("TOLQUIN_COLOR", nullptr);
    ScopedEnvironment no_colour("NO_COLOR", "1");
    std::ostringstream out;
    // Lengths 3, 7, 4, 5, 2 on 20 columns: longest 7, two columns of three rows. Every name
    // but one in the last column is padded, even with nothing after it.
    ShowHeading({"ccc", "eeeeeee", "aaaa", "ddddd", "bb"}, 20, "Names:", out);
    EXPECT_EQ(out.str(), "Names:\n------\n"
                         "aaaa     ddddd\n"
                         "bb       eeeeeee\n"
                         "ccc      \n"
                         "\n");
}

TEST(ConsoleOutputTest, HeadingEdgeCases)
{
    ScopedEnvironment no_colour("NO_COLOR", "1");
    struct Case
    {
        const char* name;
        std::vector<std::string> names;
        int width;
        std::string expected;
    };
    const Case cases[] = {
        {"empty list ends after the title", {}, 80, "T\n-\n"},
        {"name wider than the console", {"abcdefghij", "b"}, 5, "T\n-\nabcdefghij\nb\n\n"},
        {"a prefix sorts first", {"ab", "a"}, 80, "T\n-\na   ab  \n\n"},
        {"full last row", {"a", "b", "c", "d"}, 6, "T\n-\na  c\nb  d\n\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        ShowHeading(c.names, c.width, "T", out);
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST(ConsoleOutputTest, MessagesTakeTheColourOfTheirStyle)
{
    ScopedEnvironment colour("TOLQUIN_COLOR", "always");
    Config config;
    MachineHost host{config, config.Stores()};
    host.AddMessageForUser("info", MessageStyle::info);
    host.AddMessageForUser("warn\nline", MessageStyle::warning);
    host.AddMessageForUser("err", MessageStyle::error);
    host.AddMessageForUser("ok", MessageStyle::success);
    host.AddMessageForUser("odd", static_cast<MessageStyle>(7), 0);
    std::ostringstream out;
    ShowUserMessages(host, false, out);
    EXPECT_EQ(out.str(), "\x1b[93m[USER] info\n\x1b[39m"
                         "\x1b[95m[USER] warn\n[USER] line\n\x1b[39m"
                         "\x1b[91m[USER] err\n\x1b[39m"
                         "\x1b[92m[USER] ok\n\x1b[39m"
                         "\x1b[92m[USER] odd\n\x1b[39m");
    EXPECT_EQ(host.GetMessageCount(), 0u);
}

TEST(ConsoleOutputTest, QuietDropsInformationButShowsTheRest)
{
    ScopedEnvironment no_colour("NO_COLOR", "1");
    ScopedEnvironment colour("TOLQUIN_COLOR", nullptr);
    Config config;
    MachineHost host{config, config.Stores()};
    host.AddMessageForUser("info", MessageStyle::info);
    host.AddMessageForUser("warn", MessageStyle::warning);
    host.AddMessageForUser("err", MessageStyle::error);
    host.AddMessageForUser("ok", MessageStyle::success);
    std::ostringstream out;
    ShowUserMessages(host, true, out);
    EXPECT_EQ(out.str(), "[USER] warn\n[USER] err\n[USER] ok\n");
    EXPECT_EQ(host.GetMessageCount(), 0u);
}

TEST(ConsoleOutputTest, WaitForScriptWithoutAScriptShowsOnlyTheMessages)
{
    ScopedEnvironment no_colour("NO_COLOR", "1");
    Config config;
    MachineHost host{config, config.Stores()};
    host.AddMessageForUser("left over", MessageStyle::error);
    std::ostringstream out;
    WaitForScript(
        host, [] { return false; }, false, out);
    EXPECT_EQ(out.str(), "[USER] left over\n");
    std::ostringstream none;
    WaitForScript(host, {}, false, none);
    EXPECT_EQ(none.str(), "");
}

TEST(ConsoleOutputTest, WaitForScriptTicksUntilTheScriptEnds)
{
    ScopedEnvironment no_colour("NO_COLOR", "1");
    Config config;
    MachineHost host{config, config.Stores()};
    int polls = 0;
    // The "script" queues a message on its second pass and ends on its fourth.
    const auto running = [&]
    {
        ++polls;
        if (polls == 3)
            host.AddMessageForUser("from script", MessageStyle::warning);
        return polls < 5;
    };
    std::ostringstream out;
    WaitForScript(host, running, true, out);
    EXPECT_EQ(out.str(), "[CLI ] Waiting for script to complete...\n"
                         "[USER] from script\n"
                         "[CLI ] Script has completed.\n");
    EXPECT_EQ(polls, 5);
}

TEST(ConsoleOutputTest, BannerNamesProductVersionAndBuild)
{
    ScopedEnvironment colour("TOLQUIN_COLOR", "always");
    std::ostringstream out;
    ShowBanner(out);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("\x1b[96mTolquin Tool 2.0.6\x1b[39m ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST(ConsoleOutputTest, RedManipulatorsWrapText)
{
    ScopedEnvironment colour("TOLQUIN_COLOR", "always");
    std::ostringstream out;
    out << SetConsoleRed << "Error! " << ResetConsoleColour << "rest";
    EXPECT_EQ(out.str(), "\x1b[91mError! \x1b[39mrest");
}

} // namespace
