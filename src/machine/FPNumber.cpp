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

std::vector<uint8_t> DoubleToFP(double value)
{
    if (value == 0.0 || !std::isfinite(value))
        return {};
    // |value| = fraction x 2^exponent with fraction in [0.5, 1), so 2 x fraction is 1.xxx.
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    int32_t k = exponent - 1;
    auto mantissa = static_cast<uint64_t>(std::round((2.0 * fraction - 1.0) * 2147483648.0));
    // A mantissa that rounds up to 2^31 is 2.0: the next power of two.
    if (mantissa == (uint64_t{1} << 31))
    {
        mantissa = 0;
        ++k;
    }
    if (k < -128 || k > 126)
        return {};
    const uint8_t sign = value < 0.0 ? 0x80 : 0x00;
    return {static_cast<uint8_t>(k + 129), static_cast<uint8_t>(sign | ((mantissa >> 24) & 0x7F)),
            static_cast<uint8_t>(mantissa >> 16), static_cast<uint8_t>(mantissa >> 8),
            static_cast<uint8_t>(mantissa)};
}

} // namespace utils
