#pragma once

#include <cstdint>

// Where a ZX80's and a ZX81's program starts in memory, and the code that ends each of its lines
// (NEWLINE), for the loaders and the program files built round them.
namespace zx81utils
{

inline constexpr uint16_t kZX80ProgramStart = 0x4028;
inline constexpr uint16_t kZX81ProgramStart = 0x407D;
inline constexpr uint8_t kNewLine = 0x76;

} // namespace zx81utils
