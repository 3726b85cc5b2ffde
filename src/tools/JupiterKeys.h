#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The Jupiter ACE keyboard as the tools name and type it. A key code k (0-39) is a key of the
// 8 x 5 matrix: half-row k & 7, selected by address line A(15 - (k & 7)), and data bit 4 - (k >>
// 3):
//
//   bit   A15    A14    A13 A12 A11 A10 A9  A8
//    4    V      H      Y   6   5   T   G   C
//    3    B      J      U   7   4   R   F   X
//    2    N      K      I   8   3   E   D   Z
//    1    M      L      O   9   2   W   S   SYMBOL SHIFT
//    0    SPACE  ENTER  P   0   1   Q   A   CAPS SHIFT
//
// A typed character is a 16-bit entry: the modifier's key code in the high byte (0xFF for none) and
// the key's code in the low byte.
namespace jupiterutils
{

inline constexpr uint8_t kKeySymbolShift = 31;
inline constexpr uint8_t kKeySpace = 32;
inline constexpr uint8_t kKeyEnter = 33;
inline constexpr uint8_t kKeyCapsShift = 39;
// The key code of a name the ACE does not know: it presses nothing.
inline constexpr uint8_t kKeyNone = 127;
inline constexpr uint16_t kKeyEntryEnter = 0xFF21;

// A one-character name matches the one-character key names exactly (capital letters and digits);
// otherwise "Space", "Enter", "Symbol Shift" and "Caps Shift"; 127 for anything else.
uint8_t KeyCodeFromName(std::string_view name);

// The code of the key named by a capital letter or a digit; 127 for any other character.
uint8_t KeyCodeOfCharacter(char c);

// The entry that types the character 32-127; none for any other character.
std::optional<uint16_t> TypingEntry(uint8_t c);

} // namespace jupiterutils
