// The Spectrum filling its canvas: screen writes copied only ahead of the beam, and the frame's
// start taking the whole screen and the border colour.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "machine/Canvas.h"

namespace
{

using speccytest::MachineOptions;
using speccytest::Rig;

// One write made with the CPU clock set to tState; patched says whether the canvas copy must
// differ afterwards. Several rows sit on either side of the point where the outcome flips, so a
// limit moved by one column fails.
struct ScreenWriteCase
{
    const char* name;
    uint32_t tState;
    uint16_t address;
    bool patched;
    bool late = false; // a late-timed ULA draws each cell one T-state later
};

constexpr uint32_t kLine = 224;
constexpr uint32_t kDisplayStart = 64 * kLine;

// clang-format off
const ScreenWriteCase kScreenWriteCases[] = {
    {"before the display",                    0,                               0x57FF, true},
    {"line 8 while the beam is on line 7",    kDisplayStart + 7 * kLine + 200, 0x4020, true},
    {"line 7 after the beam passed it",       kDisplayStart + 8 * kLine,       0x4700, false},
    {"column 31 on the beam's line at 30",    kDisplayStart + 30 * 4,          0x401F, true},
    {"column 30 on the beam's line at 31",    kDisplayStart + 31 * 4,          0x401E, false},
    {"beam in the right border of the line",  kDisplayStart + 200,             0x401F, false},
    {"after the last display line",           kDisplayStart + 192 * kLine,     0x4000, false},
    {"attribute row 1 with the beam at 16",   kDisplayStart + 16 * kLine + 200, 0x5820, false},
    {"attribute row 1 with the beam at 15",   kDisplayStart + 15 * kLine,       0x5820, true},
    {"late: column 30 a T-state into 31",     kDisplayStart + 31 * 4,          0x401E, true, true},
    {"late: column 30 two T-states into 31",  kDisplayStart + 31 * 4 + 1,      0x401E, false, true},
    {"late: before the display",              0,                               0x57FF, true, true},
};
// clang-format on

TEST(CanvasTest, ScreenWriteReachesTheCopyOnlyAheadOfTheBeam)
{
    for (const ScreenWriteCase& c : kScreenWriteCases)
    {
        SCOPED_TRACE(c.name);
        MachineOptions options;
        options.lateTimings = c.late;
        Rig rig{options};
        rig.M().CaptureDisplay();
        // A copy by value, taken after CaptureDisplay, so the write below cannot change it.
        const std::vector<uint8_t> before = rig.M().GetCanvas()->GetScreenCopy();
        rig.CPU().tStates = c.tState;
        // The complement differs from the byte held there whatever that was, so an unchanged copy
        // means the write was held back.
        rig.CPU().WriteMemory(c.address, static_cast<uint8_t>(~rig.M().ReadByte(c.address)));
        EXPECT_EQ(rig.M().GetCanvas()->GetScreenCopy() != before, c.patched);
    }
}

TEST(CanvasTest, FrameStartTakesTheWholeScreenAndTheBorderColour)
{
    Rig rig(MachineOptions{.rom = speccytest::MakeROM({0x18, 0xFE})}); // JR $
    const uint8_t pixels[] = {0x3C};
    const uint8_t attribute[] = {0x17};
    rig.Poke(0x4000 + 0x0700 + 0x20 * 1, pixels); // pixel line 15
    rig.Poke(0x5800 + 32 * 1 + 0, attribute);
    rig.M().WritePort(0x00FE, 0x04);
    (void)rig.RunFrame();
    const Canvas& canvas = *rig.M().GetCanvas();
    EXPECT_EQ(canvas.Row(15)[0], 0x3C);
    for (uint32_t y = 8; y < 16; ++y)
        EXPECT_EQ(canvas.Row(y)[32], 0x17);
    ASSERT_FALSE(canvas.GetBorderLog().empty());
    EXPECT_EQ(canvas.GetBorderLog().front().colour, 4);
}

} // namespace
