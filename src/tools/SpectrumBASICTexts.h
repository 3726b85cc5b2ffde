#pragma once

#include <cstdint>
#include <string>

// Texts of the Spectrum's BASIC and tape formats shown by the tools and the models.
namespace utils
{

// The 48K ROM's report for codes 0-27 ("OK" .. "Tape loading error"); any other code gives
// "<Bad Error # " + the code + ">".
std::string BASICReportText(uint8_t code);

// The type of a tape header: 0 "Program", 1 "Number array", 2 "Character array", 3 "Bytes",
// 255 "Data"; any other type its number.
std::string TapeHeaderTypeName(uint8_t type);

} // namespace utils
