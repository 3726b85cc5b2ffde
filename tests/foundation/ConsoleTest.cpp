#include "foundation/Console.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "ConsoleTestEnvironment.h"

namespace
{

TEST(ConsoleTest, ColourEscapeMapsConsoleAttributesToAnsiForeground)
{
    struct Case
    {
        int attribute;
        const char* escape;
    };
    const Case cases[] = {
        {consolecolour::kYellow, "\x1b[93m"},
        {consolecolour::kRed, "\x1b[91m"},
        {consolecolour::kGreen, "\x1b[92m"},
        {consolecolour::kCyan, "\x1b[96m"},
        {consolecolour::kMagenta, "\x1b[95m"},
        {1, "\x1b[34m"}, // dark blue
        {7, "\x1b[37m"},
        {0x4C, "\x1b[91m"}, // background bits ignored
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(Console::ColourEscape(c.attribute), c.escape);
    }
    EXPECT_STREQ(Console::RestoreEscape(), "\x1b[39m");
}

TEST(ConsoleTest, EnvironmentDecidesWhetherCodesAreWritten)
{
    struct Case
    {
        const char* name;
        const char* tolquin_color;
        const char* no_color;
        bool enabled;
    };
    const Case cases[] = {
        {"not a terminal", nullptr, nullptr, false},
        {"forced", "always", nullptr, true},
        {"forced beats NO_COLOR", "always", "1", true},
        {"NO_COLOR", nullptr, "1", false},
        {"empty NO_COLOR does not count", nullptr, "", false},
        {"other TOLQUIN_COLOR value", "never", nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvironmentGuard colour("TOLQUIN_COLOR", c.tolquin_color);
        EnvironmentGuard no_colour("NO_COLOR", c.no_color);
        std::ostringstream stream;
        EXPECT_EQ(Console::IsColourEnabled(stream), c.enabled);
        Console::SetColour(stream, consolecolour::kYellow);
        stream << "x";
        Console::RestoreColour(stream);
        EXPECT_EQ(stream.str(), c.enabled ? "\x1b[93mx\x1b[39m" : "x");
    }
}

TEST(ConsoleTest, NoColorSilencesAStandardStreamEvenOnATerminal)
{
    EnvironmentGuard colour("TOLQUIN_COLOR", nullptr);
    EnvironmentGuard no_colour("NO_COLOR", "1");
    EXPECT_FALSE(Console::IsColourEnabled(std::cout));
    EXPECT_FALSE(Console::IsColourEnabled(std::cerr));
}

// Standard output on a real terminal: a pseudo-terminal stands in for one while the decision is
// taken, then the old standard output comes back.
TEST(ConsoleTest, ATerminalGetsColourUnlessNoColorIsSet)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal available";
    std::cout.flush();
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(slave, STDOUT_FILENO), STDOUT_FILENO);
    bool plain = false;
    bool with_no_color = true;
    {
        EnvironmentGuard colour("TOLQUIN_COLOR", nullptr);
        EnvironmentGuard no_colour("NO_COLOR", nullptr);
        plain = Console::IsColourEnabled(std::cout);
        EnvironmentGuard set_no_colour("NO_COLOR", "1");
        with_no_color = Console::IsColourEnabled(std::cout);
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(slave);
    ::close(master);
    EXPECT_TRUE(plain);
    EXPECT_FALSE(with_no_color);
}

} // namespace
