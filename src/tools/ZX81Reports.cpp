#include "tools/ZX81Reports.h"

#include <array>
#include <span>
#include <string_view>

namespace
{

// The ZX80 knows the first ten; the ZX81 adds six.
constexpr std::array<std::string_view, 16> kZX81Reports = {
    "OK",
    "NEXT without FOR",
    "Variable not found",
    "Subscript wrong",
    "Out of memory",
    "Out of screen",
    "Arithmetic overflow",
    "RETURN without GO SUB",
    "INPUT can only be used in a program",
    "STOP statement",
    "Invalid argument",
    "Integer out of range",
    "VAL argument invalid",
    "Program interrupted by BREAK",
    "Not used",
    "Empty program name",
};
constexpr size_t kZX80ReportCount = 10;

std::string ReportText(std::span<const std::string_view> reports, uint8_t code)
{
    if (code < reports.size())
        return std::string(reports[code]);
    return "<Bad Error # " + std::to_string(code) + ">";
}

} // namespace

namespace zx81utils
{

std::string ZX80ErrorText(uint8_t code)
{
    return ReportText(std::span(kZX81Reports).first(kZX80ReportCount), code);
}

std::string ZX81ErrorText(uint8_t code)
{
    return ReportText(kZX81Reports, code);
}

} // namespace zx81utils
