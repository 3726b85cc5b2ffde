#include "models/ZX81.h"

#include <string>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "support/TestData.h"

namespace
{

constexpr int kZX81BootFrames = 150;
// K in both character sets.
constexpr uint8_t kCodeK = 0x30;

// Where the shown canvas holds the inverse of the character's pattern (from the font the ROM
// points I at) in eight rows of one column: "row,column" of the top row, or empty.
std::string FindInverseCharacter(ZX81& machine, uint8_t code)
{
    const Canvas& canvas = *machine.GetCanvas();
    const auto font = static_cast<uint16_t>(machine.GetZ80().I << 8);
    for (uint32_t y = 0; y + 8 <= ZX81::kPictureRows; ++y)
    {
        for (uint32_t x = 0; x < 32; ++x)
        {
            bool match = true;
            for (uint32_t i = 0; i < 8 && match; ++i)
            {
                const auto pattern = static_cast<uint8_t>(
                    ~machine.ReadByte(static_cast<uint16_t>(font + code * 8 + i)));
                match = canvas.Row(y + i)[x] == pattern && canvas.Row(y + i)[32 + x] == 0x38;
            }
            if (match)
                return std::to_string(y) + "," + std::to_string(x);
        }
    }
    return {};
}

struct ZX81BootCase
{
    const char* name;
    MachineModel model;
    const char* rom;
    bool zx81ROM;
    uint8_t fontPage;
    const char* cursorAt;
};

class ZX81BootTest : public testing::TestWithParam<ZX81BootCase>
{
};

// The ROM draws its picture through the display file: after three seconds the inverse K cursor
// stands in the shown canvas, drawn from the ROM's own font, at the bottom left on the ZX81 ROM
// (also on a ZX80 set to run it) and at the left on the ZX80 ROM.
TEST_P(ZX81BootTest, ShowsTheCursorInTheCanvas)
{
    const ZX81BootCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom, std::string("roms/") + c.rom);
    speccytest::FakeHost host;
    const auto cache = speccytest::MakeROMCache(rom.parent_path());
    MachineSettings settings;
    settings.hardware.zx80UsesZX81ROM = c.zx81ROM;
    ZX81 machine(c.model, &host, settings);
    machine.SetROMCache(cache.get());
    ASSERT_EQ(machine.Initialise(), TQError::ok);
    for (int frame = 0; frame < kZX81BootFrames; ++frame)
    {
        const FrameRunResult result = FrameRunner::RunFrame(machine, false);
        ASSERT_EQ(result.outcome, FrameRunResult::Outcome::frame_ended);
    }
    EXPECT_EQ(machine.IsZX80Mode(), !c.zx81ROM);
    EXPECT_EQ(machine.GetZ80().I, c.fontPage);
    const std::string at = FindInverseCharacter(machine, kCodeK);
    EXPECT_TRUE(at.ends_with(c.cursorAt)) << at;
}

// clang-format off
const ZX81BootCase kBootCases[] = {
    {"zx81",          MachineModel::zx81, "zx81.rom", true,  0x1E, "184,0"},
    {"zx80_zx81_rom", MachineModel::zx80, "zx81.rom", true,  0x1E, "184,0"},
    {"zx80",          MachineModel::zx80, "zx80.rom", false, 0x0E, ",0"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Models, ZX81BootTest, testing::ValuesIn(kBootCases),
                         [](const testing::TestParamInfo<ZX81BootCase>& param_info)
                         { return std::string(param_info.param.name); });

} // namespace
