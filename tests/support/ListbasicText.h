#pragma once

// The other program's BASIC lister (Debian's listbasic) in our terms, for tests that compare
// listings with it.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{

// Its output as our listing lines: line numbers right-aligned in four columns, not five; its
// escapes in our spelling: "\a" .. "\u" as "\A" .. "\U", "`" as "{UKP}", "\*" as "{C}", the block
// graphics "\XY" (X and Y each " ", "'", "." or ":") as a backslash and the code in three digits,
// "\\" as one backslash.
std::vector<std::string> ListbasicLines(const std::string& output);

// A Spectrum program area with the codes that listbasic does not print taken out of each line:
// codes below 32 but the line's ENTER, and with the colour and position controls 16-23 their one
// or two parameter bytes. Hidden numbers (0x0E and five bytes) stay as they are.
std::vector<uint8_t> WithoutControlCodes(const std::vector<uint8_t>& program);

} // namespace testsupport
