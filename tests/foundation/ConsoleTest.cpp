#include "foundation/Console.h"

#include <cstdlib>
#include <optional>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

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

} // namespace
