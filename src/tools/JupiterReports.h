#pragma once

#include <cstdint>
#include <string>

// The error reports of the Jupiter ACE's Forth, by error number.
namespace jupiterutils
{

// Codes 1-14 ("Not enough memory" .. "Word unlistable"), "OK" for 128-255; any other code gives
// "<Bad Error # " + the code + ">".
std::string ErrorText(uint8_t code);

} // namespace jupiterutils
