#include "machine/Canvas.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// The 48K's geometry: 352 x 296 visible, 48-pixel side borders, 56 lines above the display,
// 224 T-states per line, 8 blank lines before the top border.
MachineTimings Timings48()
{
    MachineTimings t;
    t.clock = 3'500'000;
    t.frameLength = 69'888;
    t.lineLength = 224;
    t.linesBeforeDisplay = 64;
    t.blankLines = 8;
    t.topBorder = 56;
    t.bottomBorder = 48;
    t.displayWidth = 256;
    t.visibleWidth = 352;
    t.displayHeight = 192;
    t.visibleHeight = 296;
    t.leftBorder = 48;
    t.rightBorder = 48;
    t.interruptLength = 32;
    return t;
}

constexpr uint32_t kWidth = 352;
constexpr uint32_t kHeight = 296;

struct PaletteCase
{
    const char* name;
    uint8_t attribute;
    bool pixelSet;
    bool flashPhase;
    uint8_t expected;
};

// clang-format off
const PaletteCase kPaletteCases[] = {
    {"FLASH BRIGHT ink 7 paper 0, set, phase off",   0xC7, true,  false, 15},
    {"FLASH BRIGHT ink 7 paper 0, clear, phase off", 0xC7, false, false, 8},
    {"FLASH BRIGHT ink 7 paper 0, set, phase on",    0xC7, true,  true,  8},
    {"FLASH BRIGHT ink 7 paper 0, clear, phase on",  0xC7, false, true,  15},
    {"no FLASH: the phase changes nothing",          0x0A, true,  true,  2},
    {"paper 1 without BRIGHT",                       0x0A, false, false, 1},
    {"FLASH without BRIGHT, phase on",               0x97, true,  true,  2},
};
// clang-format on

TEST(CanvasTest, PaletteIndexOfAPixel)
{
    for (const PaletteCase& c : kPaletteCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Canvas::PaletteIndex(c.attribute, c.pixelSet, c.flashPhase), c.expected);
    }
}

TEST(CanvasTest, RenderScreenUsesTheRowsAttributes)
{
    Canvas canvas;
    canvas.Row(0)[0] = 0x81;    // first and eighth pixel
    canvas.Row(0)[32] = 0x0A;   // ink 2, paper 1
    canvas.Row(191)[31] = 0x01; // last pixel of the screen
    canvas.Row(191)[63] = 0xC7; // FLASH BRIGHT ink 7
    canvas.SetFlashPhase(true);
    std::vector<uint8_t> out;
    canvas.RenderScreen(out);
    ASSERT_EQ(out.size(), 256u * 192u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 9),
              (std::vector<uint8_t>{2, 1, 1, 1, 1, 1, 1, 2, 0}));
    EXPECT_EQ(out[256 * 192 - 1], 8);  // set, exchanged: paper 0 + BRIGHT
    EXPECT_EQ(out[256 * 192 - 2], 15); // clear, exchanged: ink 7 + BRIGHT
}

TEST(CanvasTest, RenderScreenGivesEveryPixelItsPaletteIndex)
{
    // Every bitmap byte and every attribute somewhere on the screen, in both flash phases.
    Canvas canvas;
    for (uint32_t y = 0; y < 192; ++y)
        for (uint32_t column = 0; column < 32; ++column)
        {
            canvas.Row(y)[column] = static_cast<uint8_t>(y * 32 + column);
            canvas.Row(y)[32 + column] = static_cast<uint8_t>(y * 7 + column * 13);
        }
    for (const bool phase : {false, true})
    {
        SCOPED_TRACE(phase ? "flash phase on" : "flash phase off");
        canvas.SetFlashPhase(phase);
        std::vector<uint8_t> out;
        canvas.RenderScreen(out);
        ASSERT_EQ(out.size(), 256u * 192u);
        for (uint32_t y = 0; y < 192; ++y)
            for (uint32_t x = 0; x < 256; ++x)
            {
                const bool set = (canvas.Row(y)[x / 8] & (0x80 >> (x % 8))) != 0;
                const uint8_t expected =
                    Canvas::PaletteIndex(canvas.Row(y)[32 + x / 8], set, phase);
                ASSERT_EQ(out[y * 256 + x], expected) << "at " << x << "," << y;
            }
    }
}

// The start T-state of the 8-pixel border group at (x, y) of the visible picture.
uint32_t GroupStart(uint32_t x, uint32_t y)
{
    const uint32_t line_start = 8 * 224 - 24 + y * 224;
    const bool display_line = y >= 56 && y < 56 + 192;
    if (display_line && x >= 48 + 256)
        return line_start + 24 + 128 + (x - 304) / 8 * 4;
    return line_start + x / 8 * 4;
}

struct BorderChangeCase
{
    const char* name;
    uint32_t changeTState;
    uint32_t firstX; // first pixel, in raster order, that shows the new colour
    uint32_t firstY;
    uint32_t beamDelay = 0; // 1: a late-timed ULA, every group a T-state later
};

// clang-format off
const BorderChangeCase kBorderChangeCases[] = {
    {"at a group's start + 3",          GroupStart(160, 10) + 3, 160, 10},
    {"one T-state later: next group",   GroupStart(160, 10) + 4, 168, 10},
    {"at the group's start",            GroupStart(160, 10),     160, 10},
    {"mid-line, behind the screen",     GroupStart(0, 56) + 24 + 10, 304, 56},
    {"just before the right border",    GroupStart(304, 100) + 3, 304, 100},
    {"in the line-end gap",             GroupStart(344, 20) + 10, 0, 21},
    {"in the bottom border",            GroupStart(8, 290),      8, 290},
    {"late beam: start + 4 still shows", GroupStart(160, 10) + 4, 160, 10, 1},
    {"late beam: start + 5 next group",  GroupStart(160, 10) + 5, 168, 10, 1},
    {"late beam: in the line-end gap",   GroupStart(344, 20) + 10, 0, 21, 1},
};
// clang-format on

TEST(CanvasTest, BorderGroupShowsTheLastChangeAtOrBeforeItsStartPlus3)
{
    for (const BorderChangeCase& c : kBorderChangeCases)
    {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        canvas.SetTimings(Timings48());
        canvas.SetBeamDelay(c.beamDelay);
        canvas.RestartBorderLog(0, 1);
        canvas.AddBorderChange(c.changeTState, 2);
        canvas.EndBorderFrame();
        std::vector<uint8_t> out;
        canvas.RenderWithBorder(out);
        ASSERT_EQ(out.size(), kWidth * kHeight);
        const auto first = std::find(out.begin(), out.end(), 2);
        ASSERT_NE(first, out.end());
        const auto index = static_cast<uint32_t>(first - out.begin());
        EXPECT_EQ(index % kWidth, c.firstX);
        EXPECT_EQ(index / kWidth, c.firstY);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out.back(), 2);
        // The screen area is paper 0 throughout, whatever the border does.
        EXPECT_EQ(out[(56 + 96) * kWidth + 48 + 128], 0);
    }
}

TEST(CanvasTest, UnchangedBorderIsLeftAsTheCallerDrewIt)
{
    Canvas canvas;
    canvas.SetTimings(Timings48());
    canvas.RestartBorderLog(0, 3);
    canvas.EndBorderFrame(); // first frame: a colour the canvas had not seen
    canvas.RestartBorderLog(0, 3);
    canvas.EndBorderFrame(); // second frame: the same single colour
    ASSERT_FALSE(canvas.IsBorderChanged());
    canvas.Row(0)[32] = 0x28; // paper 5

    std::vector<uint8_t> out(kWidth * kHeight, 0xEE);
    uint8_t last_drawn = 3;
    canvas.RenderWithBorder(out, &last_drawn);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[56 * kWidth + 47], 0xEE);
    EXPECT_EQ(out[56 * kWidth + 48], 5); // the screen is always drawn
    EXPECT_EQ(out.back(), 0xEE);
    EXPECT_EQ(last_drawn, 3);

    // A caller that drew another colour gets the border redrawn.
    last_drawn = 6;
    canvas.RenderWithBorder(out, &last_drawn);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out.back(), 3);
    EXPECT_EQ(last_drawn, 3);
}

TEST(CanvasTest, CountColoursFindsTheDominantColour)
{
    Canvas canvas;
    EXPECT_EQ(canvas.CountColours(), 0); // all paper 0

    // Paper 1 on the upper half, paper 2 on the lower: a tie goes to the lower colour.
    for (uint32_t y = 0; y < 192; ++y)
        std::fill(canvas.Row(y) + 32, canvas.Row(y) + 64, y < 96 ? 0x08 : 0x10);
    EXPECT_EQ(canvas.CountColours(), 1);

    // Ink 6 (BRIGHT counts as the same colour) over rows 0-96 outnumbers paper 2 on the rest.
    for (uint32_t y = 0; y < 97; ++y)
    {
        std::fill(canvas.Row(y), canvas.Row(y) + 32, 0xFF);
        std::fill(canvas.Row(y) + 32, canvas.Row(y) + 64, 0x46);
    }
    EXPECT_EQ(canvas.CountColours(), 6);
}

} // namespace
