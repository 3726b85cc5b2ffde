#include "tools/ZX81Keys.h"

#include <array>

namespace
{

// clang-format off
constexpr std::array<std::string_view, 40> kZX81KeyNames = {
    "Shift", "Z", "X", "C", "V",
    "A",     "S", "D", "F", "G",
    "Q",     "W", "E", "R", "T",
    "1",     "2", "3", "4", "5",
    "0",     "9", "8", "7", "6",
    "P",     "O", "I", "U", "Y",
    "Enter", "L", "K", "J", "H",
    "Space", ".", "M", "N", "B",
};
// clang-format on
static_assert(kZX81KeyNames[zx81utils::kKeyShift] == "Shift");
static_assert(kZX81KeyNames[zx81utils::kKeyEnter] == "Enter");
static_assert(kZX81KeyNames[zx81utils::kKeySpace] == "Space");

} // namespace

namespace zx81utils
{

uint8_t KeyCodeFromName(std::string_view name)
{
    if (name.size() == 1)
    {
        for (size_t code = 0; code < kZX81KeyNames.size(); ++code)
        {
            if (kZX81KeyNames[code] == name)
                return static_cast<uint8_t>(code);
        }
        return kKeyNone;
    }
    if (name == "Space")
        return kKeySpace;
    if (name == "Enter")
        return kKeyEnter;
    if (name == "Symbol Shift")
        return kKeyShift;
    return kKeyNone;
}

} // namespace zx81utils
