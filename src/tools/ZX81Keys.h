#pragma once

#include <cstdint>
#include <string_view>

// The keys of the ZX80 and ZX81 keyboards. A key code is row x 5 + bit, the rows in the order of
// the address lines A8 .. A15 that select them:
//   row 0 Shift Z X C V    row 1 A S D F G    row 2 Q W E R T    row 3 1 2 3 4 5
//   row 4 0 9 8 7 6        row 5 P O I U Y    row 6 Enter L K J H row 7 Space . M N B
namespace zx81utils
{

inline constexpr uint8_t kKeyShift = 0;
inline constexpr uint8_t kKeyEnter = 30;
inline constexpr uint8_t kKeySpace = 35;
// The key code of a name no key has: it presses nothing.
inline constexpr uint8_t kKeyNone = 127;

// The key code of a key name, for the controller key maps: a one-character name of the table
// above (digits, capital letters, "."), or "Space", "Enter", or "Symbol Shift" (the Spectrum's
// name for the shift key of a map made there, which is the ZX81's Shift). Anything else, "Shift"
// and "Caps Shift" among them, gives kKeyNone.
uint8_t KeyCodeFromName(std::string_view name);

} // namespace zx81utils
