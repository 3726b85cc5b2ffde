#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// The five bytes of a value in the floating form, the mantissa rounded to nearest (halves away
// from zero). No bytes for zero, for a value that is not finite, or for one whose binary exponent
// lies outside -128 .. 126 (the exponent byte then runs 1 .. 255; 0 would read back as the
// small-integer form).
std::vector<uint8_t> DoubleToFP(double value);

} // namespace utils
