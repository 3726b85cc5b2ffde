#pragma once

#include <cstdint>
#include <span>
#include <string>

// The five-byte numbers of the Spectrum and ZX81 ROMs. Byte 0 is the exponent e and bytes 1-4 the
// mantissa, most significant first, with bit 7 of byte 1 standing for the sign in place of the
// implied leading 1; the value is 2^(e - 129) times the mantissa taken as 1.xxx. An exponent of 0
// marks the Spectrum's small-integer form: byte 1 is the sign byte (0 or not), bytes 2 and 3 the
// value, least significant first.
namespace utils
{

// The number's text: six decimals ("%f") for the floating form, a plain integer for the
// small-integer form. Stores the value when asked.
std::string FPToString(std::span<const uint8_t, 5> bytes, double* value = nullptr);

} // namespace utils
