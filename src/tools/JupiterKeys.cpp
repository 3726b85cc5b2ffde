/*
 * Translates key names and characters into matrix key codes, and characters into the modifier and
 * key pairs that type them. The tables are constant, and a key's place in the first one is its
 * code, so both lookups and the typing entries depend on that order. Typing finds its key through
 * the same character lookup that serves one-character names.
 */
#include "tools/JupiterKeys.h"

#include <array>

namespace
{

// The keys by code (column x 8 + half-row); "" for the shift keys, SPACE and ENTER, which have
// long names only.
// clang-format off
constexpr std::array<std::string_view, 40> kJupiterKeyNames = {
    "V", "H", "Y", "6", "5", "T", "G", "C",
    "B", "J", "U", "7", "4", "R", "F", "X",
    "N", "K", "I", "8", "3", "E", "D", "Z",
    "M", "L", "O", "9", "2", "W", "S", "",
    "",  "",  "P", "0", "1", "Q", "A", "",
};
// clang-format on

struct LongName
{
    std::string_view name;
    uint8_t code;
};

constexpr std::array<LongName, 4> kLongNames = {{
    {"Space", jupiterutils::kKeySpace},
    {"Enter", jupiterutils::kKeyEnter},
    {"Symbol Shift", jupiterutils::kKeySymbolShift},
    {"Caps Shift", jupiterutils::kKeyCapsShift},
}};

struct SymbolKey
{
    char character;
    char key;
};

// The characters typed with SYMBOL SHIFT, and the key that goes with it.
// clang-format off
constexpr std::array<SymbolKey, 33> kSymbolKeys = {{
    {'!', '1'}, {'"', 'P'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'&', '6'}, {'\'', '7'},
    {'(', '8'}, {')', '9'}, {'*', 'B'}, {'+', 'K'}, {',', 'N'}, {'-', 'J'}, {'.', 'M'},
    {'/', 'V'}, {':', 'Z'}, {';', 'O'}, {'<', 'R'}, {'=', 'L'}, {'>', 'T'}, {'?', 'C'},
    {'@', '2'}, {'[', 'Y'}, {'\\', 'D'}, {']', 'U'}, {'^', 'H'}, {'_', '0'}, {'`', 'X'},
    {'{', 'F'}, {'|', 'S'}, {'}', 'G'}, {'~', 'A'}, {'\x7F', 'I'},
}};
// clang-format on

constexpr uint16_t Entry(uint8_t modifier, uint8_t key)
{
    // CAPS SHIFT (39) with A (38) gives 0x2726.
    return static_cast<uint16_t>((modifier << 8) | key);
}

// Lies outside the key codes 0-39 and differs from kKeyNone, so it cannot be mistaken for a
// modifier key.
constexpr uint8_t kNoModifier = 0xFF;

} // namespace

namespace jupiterutils
{

uint8_t KeyCodeOfCharacter(char c)
{
    for (size_t code = 0; code < kJupiterKeyNames.size(); ++code)
    {
        // The size test comes first because the entries for shift keys, SPACE and ENTER are empty
        // and have no character to read.
        if (kJupiterKeyNames[code].size() == 1 && kJupiterKeyNames[code][0] == c)
            return static_cast<uint8_t>(code);
    }
    return kKeyNone;
}

uint8_t KeyCodeFromName(std::string_view name)
{
    if (name.size() == 1)
        return KeyCodeOfCharacter(name[0]);
    // The comparison is exact, capitals and the inner space included; an empty name also ends up
    // as kKeyNone.
    for (const LongName& entry : kLongNames)
    {
        if (entry.name == name)
            return entry.code;
    }
    return kKeyNone;
}

std::optional<uint16_t> TypingEntry(uint8_t c)
{
    if (c == ' ')
        return Entry(kNoModifier, kKeySpace);
    if ((c >= '0' && c <= '9'))
        return Entry(kNoModifier, KeyCodeOfCharacter(static_cast<char>(c)));
    // The key table holds capitals only, so a small letter is raised first: 'a' becomes key 38
    // without a modifier, 0xFF26.
    if (c >= 'a' && c <= 'z')
        return Entry(kNoModifier, KeyCodeOfCharacter(static_cast<char>(c - 'a' + 'A')));
    if (c >= 'A' && c <= 'Z')
        return Entry(kKeyCapsShift, KeyCodeOfCharacter(static_cast<char>(c)));
    // '!' is found with key '1' (36) and gives 0x1F24.
    for (const SymbolKey& entry : kSymbolKeys)
    {
        if (static_cast<uint8_t>(entry.character) == c)
            return Entry(kKeySymbolShift, KeyCodeOfCharacter(entry.key));
    }
    return std::nullopt;
}

} // namespace jupiterutils
