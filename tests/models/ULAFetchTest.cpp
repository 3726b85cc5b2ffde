/*
 * Checks which screen byte, if any, the ULA is reading at a given T-state. Each fetch test builds
 * a patterned 6912-byte screen and hands ULAFetch::At a T-state, the T-state of the first bitmap
 * fetch and the line length, then compares the result with the byte at a known offset. The last
 * test checks the line offset arithmetic on its own, with no screen.
 */
#include "models/ULAFetch.h"

#include <array>

#include <gtest/gtest.h>

namespace
{

// A screen whose every byte holds a value derived from its offset, so that a fetched byte tells
// where it came from.
std::array<uint8_t, 6912> MakeScreen()
{
    std::array<uint8_t, 6912> screen{};
    // Multiplying by 7 gives 256 different values within a page, and the page number shifts them
    // by one: offsets 0x0000, 0x0100 and 0x0800 hold 0, 1 and 8.
    for (uint32_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<uint8_t>((i * 7 + (i >> 8)) & 0xFF);
    return screen;
}

struct FetchCase
{
    const char* name;
    // Counted from the start of the frame, not from the first fetch.
    uint32_t tState;
    bool fetching;
    uint32_t offset; // screen offset of the expected byte when fetching
};

constexpr uint32_t kFetch48 = 14'338;

// clang-format off
constexpr FetchCase kFetchCases[] = {
    {"before the display",              kFetch48 - 1,                  false, 0},
    {"line 0: bitmap 0",                kFetch48,                      true,  0x0000},
    {"line 0: attribute 0",             kFetch48 + 1,                  true,  0x1800},
    {"line 0: bitmap 1",                kFetch48 + 2,                  true,  0x0001},
    {"line 0: attribute 1",             kFetch48 + 3,                  true,  0x1801},
    {"line 0: idle 4",                  kFetch48 + 4,                  false, 0},
    {"line 0: idle 7",                  kFetch48 + 7,                  false, 0},
    {"line 0: bitmap 2",                kFetch48 + 8,                  true,  0x0002},
    {"line 0: attribute 31",            kFetch48 + 123,                true,  0x181F},
    {"line 0: bitmap 31",               kFetch48 + 122,                true,  0x001F},
    {"line 0: column 124 idle",         kFetch48 + 124,                false, 0},
    {"line 0: column 128 border",       kFetch48 + 128,                false, 0},
    {"line 1: bitmap 0",                kFetch48 + 224,                true,  0x0100},
    {"line 1: attribute 0 (row 0)",     kFetch48 + 225,                true,  0x1800},
    {"line 8: bitmap 0",                kFetch48 + 8 * 224,            true,  0x0020},
    {"line 8: attribute 0 (row 1)",     kFetch48 + 8 * 224 + 1,        true,  0x1820},
    {"line 64: bitmap 0 (second third)",kFetch48 + 64 * 224,           true,  0x0800},
    {"line 191: attribute 31",          kFetch48 + 191 * 224 + 123,    true,  0x1AFF},
    {"line 191: bitmap 31",             kFetch48 + 191 * 224 + 122,    true,  0x17FF},
    {"line 192 is border",              kFetch48 + 192 * 224,          false, 0},
    {"end of frame",                    69'887,                        false, 0},
};
// clang-format on

TEST(ULAFetchTest, ByteFetchedAtEachTState)
{
    const auto screen = MakeScreen();
    for (const FetchCase& c : kFetchCases)
    {
        SCOPED_TRACE(c.name);
        const ULAFetch fetch = ULAFetch::At(c.tState, kFetch48, 224, screen.data());
        EXPECT_EQ(fetch.fetching, c.fetching);
        // An idle T-state must give 0xFF, and the row's offset is then ignored.
        EXPECT_EQ(fetch.byte, c.fetching ? screen[c.offset] : 0xFF);
    }
}

TEST(ULAFetchTest, LineLengthComesFromTheModel)
{
    const auto screen = MakeScreen();
    // On a 228-T-state line the 48K's line-1 T-state is still on line 0's border.
    EXPECT_FALSE(ULAFetch::At(14'364 + 224, 14'364, 228, screen.data()).fetching);
    const ULAFetch fetch = ULAFetch::At(14'364 + 228, 14'364, 228, screen.data());
    EXPECT_TRUE(fetch.fetching);
    EXPECT_EQ(fetch.byte, screen[0x0100]);
}

TEST(ULAFetchTest, BitmapLineOffsetFollowsTheThirdsLayout)
{
    EXPECT_EQ(ULAFetch::BitmapLineOffset(0), 0x0000u);
    EXPECT_EQ(ULAFetch::BitmapLineOffset(1), 0x0100u);
    EXPECT_EQ(ULAFetch::BitmapLineOffset(7), 0x0700u);
    EXPECT_EQ(ULAFetch::BitmapLineOffset(8), 0x0020u);
    EXPECT_EQ(ULAFetch::BitmapLineOffset(63), 0x07E0u);
    EXPECT_EQ(ULAFetch::BitmapLineOffset(64), 0x0800u);
    EXPECT_EQ(ULAFetch::BitmapLineOffset(191), 0x17E0u);
    // Attributes advance once per eight lines: 0x1800 + 23 * 32.
    EXPECT_EQ(ULAFetch::AttributeLineOffset(191), 0x1AE0u);
}

} // namespace
