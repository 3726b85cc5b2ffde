/*
 * Gives display text for report codes and tape header types. Reports are indexed directly by code,
 * while header types are searched for, and a value without a name still yields text containing its
 * number.
 */
#include "tools/SpectrumBASICTexts.h"

#include <array>
#include <string_view>

namespace
{

// Reports by code. 13 keeps the spelling the program has always shown.
constexpr std::array<std::string_view, 28> kSpectrumReports = {
    "OK",
    "NEXT without FOR",
    "Variable not found",
    "Subscript wrong",
    "Out of memory",
    "Out of screen",
    "Number too big",
    "RETURN without GO SUB",
    "End of file",
    "STOP statement",
    "Invalid argument",
    "Integer out of range",
    "Nonsense in BASIC",
    "BREAK - CONT repeeats",
    "Out of DATA",
    "Invalid file name",
    "No room for line",
    "STOP in INPUT",
    "FOR without NEXT",
    "Invalid I/O device",
    "Invalid colour",
    "BREAK into program",
    "RAMTOP no good",
    "Statement lost",
    "Invalid stream",
    "FN without DEF",
    "Parameter error",
    "Tape loading error",
};

struct HeaderType
{
    uint8_t type;
    std::string_view name;
};

// Stored as pairs because the types are not contiguous: 255 follows 3.
constexpr std::array<HeaderType, 5> kHeaderTypes = {{
    {0, "Program"},
    {1, "Number array"},
    {2, "Character array"},
    {3, "Bytes"},
    {255, "Data"},
}};

} // namespace

namespace utils
{

std::string BASICReportText(uint8_t code)
{
    // The table starts at code 0, so the code is the index: 27 gives the last report and 28 gives
    // "<Bad Error # 28>".
    if (code < kSpectrumReports.size())
        return std::string(kSpectrumReports[code]);
    return "<Bad Error # " + std::to_string(code) + ">";
}

std::string TapeHeaderTypeName(uint8_t type)
{
    for (const auto& [header_type, name] : kHeaderTypes)
    {
        if (header_type == type)
            return std::string(name);
    }
    // An unlisted type is shown as its plain decimal number, so 4 gives "4".
    return std::to_string(type);
}

} // namespace utils
