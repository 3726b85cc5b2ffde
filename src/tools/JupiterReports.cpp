/*
 * Turns an error number into its message through a table that starts at error 1, with a range test
 * on either side of it.
 */
#include "tools/JupiterReports.h"

#include <array>
#include <string_view>

namespace
{

// Error 1 first.
constexpr std::array<std::string_view, 14> kErrors = {
    "Not enough memory",
    "Data stack underflow",
    "BREAK pressed",
    "Attempt to compile in interpret mode",
    "Word improperly structured",
    "Word too short or too long",
    "Invalid operand for PICK or ROLL",
    "Arithmetic overflow",
    "Print in input buffer",
    "Tape error",
    "Error in REDEFINE or FORGET",
    "Incomplete definition in dictionary",
    "Word not found",
    "Word unlistable",
};

} // namespace

namespace jupiterutils
{

std::string ErrorText(uint8_t code)
{
    // Excluding 0 keeps code - 1 inside the table; 0 and 15-127 fall through to the last return.
    if (code >= 1 && code <= kErrors.size())
        return std::string(kErrors[code - 1]);
    if (code >= 128)
        return "OK";
    return "<Bad Error # " + std::to_string(code) + ">";
}

} // namespace jupiterutils
