#include "machine/FPNumber.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace utils
{

std::string FPToString(std::span<const uint8_t, 5> bytes, double* value)
{
    const uint8_t exponent = bytes[0];
    if (exponent == 0)
    {
        int32_t integer = bytes[3] * 256 + bytes[2];
        if (bytes[1] != 0)
            integer -= 65536;
        if (value != nullptr)
            *value = integer;
        return std::to_string(integer);
    }

    const double fraction =
        (bytes[1] + bytes[2] / 256.0 + bytes[3] / 65536.0 + bytes[4] / 16777216.0) / 128.0;
    const double mantissa = fraction < 1.0 ? 1.0 + fraction : -fraction;
    const double number = std::ldexp(mantissa, exponent - 129);
    if (value != nullptr)
        *value = number;

    // The largest exponent gives about 40 integer digits; size the text rather than guess.
    const int length = std::snprintf(nullptr, 0, "%f", number);
    if (length <= 0)
        return {};
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), "%f", number);
    return {text.data(), static_cast<size_t>(length)};
}

} // namespace utils
