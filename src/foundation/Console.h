#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

// Console text colours, given as the 4-bit foreground attributes of a PC text console (bit 0 blue,
// bit 1 green, bit 2 red, bit 3 bright) and written as ANSI SGR foreground codes. Only the
// foreground changes; the background stays as the terminal has it, and "restore" returns to the
// terminal's default foreground.
//
// Codes are written only when the stream is standard output or standard error and that is a
// terminal; NO_COLOR (set and not empty) turns them off; TOLQUIN_COLOR=always turns them on for any
// stream, which the tests use.
namespace consolecolour
{
inline constexpr int kGreen = 10;   // success
inline constexpr int kCyan = 11;    // the banner's product name
inline constexpr int kRed = 12;     // error
inline constexpr int kMagenta = 13; // warning user messages
inline constexpr int kYellow = 14;  // warning
} // namespace consolecolour

class Console
{
public:
    // Whether colour codes go to this stream now (environment read at every call).
    static bool IsColourEnabled(const std::ostream& stream);

    // The SGR sequence for a foreground attribute (only its low four bits count).
    static std::string ColourEscape(int attribute);
    // The SGR sequence that puts back the default foreground.
    static const char* RestoreEscape();

    // Flushes standard output, then sets the foreground of the stream.
    static void SetColour(std::ostream& stream, int attribute);
    // Flushes standard output, then restores the default foreground of the stream.
    static void RestoreColour(std::ostream& stream);
};
