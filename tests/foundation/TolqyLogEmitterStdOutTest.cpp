#include "foundation/TolqyLogEmitterStdOut.h"

#include <sstream>

#include <gtest/gtest.h>

#include "ConsoleTestEnvironment.h"

namespace
{

TEST(TolqyLogEmitterStdOutTest, ColourQuietAndTimeStampPerSeverity)
{
    struct Case
    {
        const char* name;
        int32_t severity;
        bool quiet;
        bool show_time_stamp;
        bool forced_colour;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"information", 0, false, false, true, "[TEST] i", "[TEST] i\n"},
        {"information hidden when quiet", 0, true, false, true, "[TEST] i", ""},
        {"warning yellow, shown when quiet", 1, true, false, true, "[TEST] w",
         "\x1b[93m[TEST] w\n\x1b[39m"},
        {"error red", 2, false, false, true, "[TEST] e", "\x1b[91m[TEST] e\n\x1b[39m"},
        {"success green", 3, false, false, true, "[TEST] s", "\x1b[92m[TEST] s\n\x1b[39m"},
        {"unknown severity: no colour, restored, never hidden", 7, true, false, true, "[TEST] u",
         "[TEST] u\n\x1b[39m"},
        {"warning without a terminal", 1, false, false, false, "[TEST] w", "[TEST] w\n"},
        {"time stamp and a space first", 0, false, true, false, "[TEST] t",
         "2024-Mar-05 17:04:09 [TEST] t\n"},
        {"escape sequences from files are defused", 0, false, false, false, "a\x1b[2J\r\tb\nc",
         "a?[2J?\tb\nc\n"},
        // U+009B is a one-character CSI to terminals that take C1 controls in UTF-8.
        {"C1 controls in UTF-8 and a cut sequence are defused, other characters kept", 0, false,
         false, false,
         "a\xC2\x9B"
         "2Jb\xC2\x80\xC2\xA0\xC3\xA9\xC2",
         "a?2Jb?\xC2\xA0\xC3\xA9?\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvironmentGuard colour("TOLQUIN_COLOR", c.forced_colour ? "always" : nullptr);
        std::ostringstream stream;
        TolqyLogEmitterStdOut output(c.show_time_stamp, c.quiet, stream);
        EXPECT_EQ(output.GetKind(), TolqyLogEmitter::kKindConsole);
        output.Emit(static_cast<LogSeverity>(c.severity), "2024-Mar-05 17:04:09", c.text);
        EXPECT_EQ(stream.str(), c.expected);
    }
}

} // namespace
