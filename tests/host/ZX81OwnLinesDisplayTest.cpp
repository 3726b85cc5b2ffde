// A ZX81 program that draws its own lines with interrupts off, the pseudo-high-resolution way:
// after a frame's VSYNC it times every line itself (207 T-states a line), restarts the line
// counter before each one (IN from port $FE, then OUT to $FF) and executes a display line of its
// own above 0x8000, whose characters take their patterns from a table of its own through the I
// register. The picture shows those lines, row by row.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "HostTestKit.h"
#include "assembler/Z80Assembler.h"
#include "config/Config.h"
#include "machine/AssembledPage.h"
#include "machine/Canvas.h"
#include "models/ZX81.h"
#include "support/TestData.h"

using namespace hosttest;

namespace
{

constexpr uint32_t kLines = 64;
constexpr uint32_t kColumns = 32;
constexpr uint32_t kPatterns = 32;
constexpr uint16_t kDisplayLines = 0x6800;
constexpr uint16_t kPatternTable = 0x7800; // I = 0x78
constexpr uint32_t kDisplayLineBytes = kColumns + 2;

// The character of a line's column, and the pattern the table gives it.
uint8_t CharacterAt(uint32_t line, uint32_t column)
{
    return static_cast<uint8_t>((line + column) % kPatterns);
}

uint8_t PatternOf(uint8_t character)
{
    return static_cast<uint8_t>(character * 37 + 11);
}

std::string Program()
{
    std::ostringstream text;
    text << " TARGET ZX81\n"
            " ORG $6000\n"
            "start di\n"
            " out ($fd),a\n" // the NMI generator off
            " ld a,$78\n"
            " ld i,a\n"
            " ld de,"
         << kDisplayLineBytes
         << "\n"
            "frame in a,($fe)\n" // a frame's VSYNC, 1,300 T-states or so
            " ld b,100\n"
            "vsync djnz vsync\n"
            " out ($ff),a\n"
            " ld hl,$"
         << std::hex << (kDisplayLines + 0x8000) << std::dec
         << "\n"
            " ld ix,back\n"
            " ld c,"
         << kLines
         << "\n"
            // Sixty lines of border above the picture (12,420 T-states).
            " REPT 6\n"
            " ld b,156\n"
            " djnz $\n"
            " ENDR\n"
            " REPT 60\n"
            " nop\n"
            " ENDR\n"
            // The first character of each line lands on the first column.
            " ld b,11\n"
            "top djnz top\n"
            " REPT 11\n"
            " nop\n"
            " ENDR\n"
            // One line: 207 T-states from here to the jump back.
            "line in a,($fe)\n"
            " out ($ff),a\n"
            " nop\n"
            " nop\n"
            " nop\n"
            " nop\n"
            " nop\n"
            " jp (hl)\n"
            "back add hl,de\n"
            " dec c\n"
            " jp nz,line\n"
            " jp frame\n"
            " ORG $"
         << std::hex << kDisplayLines << std::dec << "\n";
    for (uint32_t line = 0; line < kLines; ++line)
    {
        text << " DEFB ";
        for (uint32_t column = 0; column < kColumns; ++column)
            text << static_cast<int>(CharacterAt(line, column)) << ",";
        text << "$DD,$E9\n"; // JP (IX)
    }
    text << " ORG $" << std::hex << kPatternTable << std::dec << "\n";
    for (uint32_t character = 0; character < kPatterns; ++character)
        text << " DEFB " << static_cast<int>(PatternOf(static_cast<uint8_t>(character)))
             << ",0,0,0,0,0,0,0\n";
    text << " END start\n";
    return text.str();
}

TEST(ZX81OwnLinesDisplayTest, AProgramThatTimesItsOwnLinesDrawsThem)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/zx81.rom");
    HostTestConfig config;
    LogCapture log;
    MachineHost host{config, config.Stores()};
    const auto cache = speccytest::MakeROMCache(rom.parent_path());
    host.SetROMCache(cache.get());
    ASSERT_NE(host.CreateMachine(MachineModel::zx81), nullptr);
    host.Pause(false);
    for (int frame = 0; frame < 150; ++frame)
        host.RunFrame(0);
    // Assembled, then copied into the running ZX81 and started from its END address.
    testsupport::TempDir dir;
    const std::filesystem::path source = dir.Path() / "lines.asm";
    std::ofstream(source, std::ios::binary) << Program();
    ASSERT_EQ(host.GetMedia().LoadFile(source.string(), false), TQError::ok);
    const tolz80::Z80Assembler& assembler = *host.GetAssembler();
    const AssembledPage& page = assembler.GetPages().at(kFlatAssembledPage);
    const std::span<const uint8_t> code = page.GetUsedBytes();
    ASSERT_FALSE(code.empty());
    auto* zx81 = dynamic_cast<ZX81*>(host.GetMachine());
    ASSERT_NE(zx81, nullptr);
    for (size_t i = 0; i < code.size(); ++i)
        zx81->WriteByte(static_cast<uint16_t>(page.GetLowAddress() + i), code[i]);
    ASSERT_TRUE(assembler.GetRequests().endAddress);
    zx81->GetZ80().PC = *assembler.GetRequests().endAddress;
    for (int frame = 0; frame < 10; ++frame)
        host.RunFrame(0);

    const Canvas& canvas = *host.GetMachine()->GetCanvas();
    std::string picture;
    uint32_t first = ZX81::kPictureRows;
    for (uint32_t y = 0; y < ZX81::kPictureRows; ++y)
    {
        const uint8_t* row = canvas.Row(y);
        bool blank = true;
        for (uint32_t x = 0; x < kColumns; ++x)
        {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", row[x]);
            picture += hex;
            blank = blank && row[x] == 0;
        }
        picture += "\n";
        if (!blank && first == ZX81::kPictureRows)
            first = y;
    }
    SCOPED_TRACE(picture);
    // The picture's top is its first line, below the border.
    EXPECT_EQ(first, 0u);
    ASSERT_LE(first + kLines, ZX81::kPictureRows);
    for (uint32_t y = 0; y < ZX81::kPictureRows; ++y)
    {
        const uint8_t* row = canvas.Row(y);
        for (uint32_t x = 0; x < kColumns; ++x)
        {
            const bool drawn = y >= first && y < first + kLines;
            const uint8_t expected = drawn ? PatternOf(CharacterAt(y - first, x)) : 0;
            ASSERT_EQ(row[x], expected) << "row " << y << " column " << x;
            ASSERT_EQ(row[32 + x], 0x38) << "row " << y << " column " << x;
        }
    }
}

} // namespace
