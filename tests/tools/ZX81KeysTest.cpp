// The key names of the ZX80 and ZX81 keyboards, as controller key maps give them.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/ZX81Keys.h"

namespace
{

TEST(ZX81KeysTest, KeyCodeFromName)
{
    struct Case
    {
        const char* name;
        uint8_t code;
    };
    const Case cases[] = {
        {"Z", 1},
        {"V", 4},
        {"A", 5},
        {"Q", 10},
        {"1", 15},
        {"5", 19},
        {"0", 20},
        {"6", 24},
        {"P", 25},
        {"Y", 29},
        {"L", 31},
        {"H", 34},
        {".", 36},
        {"M", 37},
        {"N", 38},
        {"B", 39},
        {"Space", 35},
        {"Enter", 30},
        {"Symbol Shift", 0},
        {"Shift", 127},
        {"Caps Shift", 127},
        {"z", 127},
        {",", 127},
        {"", 127},
        {"Spacebar", 127},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zx81utils::KeyCodeFromName(c.name), c.code);
    }
}

TEST(ZX81KeysTest, EveryOneCharacterKeyNameGivesItsOwnCode)
{
    // Each key of the table once: the codes of the 37 one-character names are all different.
    const std::string names = "ZXCVASDFGQWERT1234509876POIUYLKJH.MNB";
    std::set<uint8_t> codes;
    for (const char c : names)
    {
        const uint8_t code = zx81utils::KeyCodeFromName(std::string(1, c));
        EXPECT_LT(code, 40) << c;
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), names.size());
    EXPECT_EQ(codes.count(0), 0u);  // Shift
    EXPECT_EQ(codes.count(30), 0u); // Enter
    EXPECT_EQ(codes.count(35), 0u); // Space
}

} // namespace
