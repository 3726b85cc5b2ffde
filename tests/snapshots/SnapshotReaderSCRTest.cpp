// The screen reader: the size decides the kind, the picture goes into the Spectrum that is there
// (its displayed page), multicolour rows reach the canvas, the border takes the picture's most
// frequent colour and the host is asked to pause. The real screen of the shared material too.

#include <gtest/gtest.h>

#include "SnapshotTestKit.h"
#include "machine/Canvas.h"
#include "snapshots/SnapshotReaderSCR.h"
#include "support/TestData.h"

using namespace snaptest;

namespace
{

// Display-file offset of pixel row y.
size_t BitmapOffset(uint32_t y)
{
    return ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2);
}

// Load empties the log and the file-information lines but keeps the host's machine and its list of
// created models, so a test that checks for new machines must manage that list itself. The reader
// stays alive after loading so that its pause request can be queried.
class SnapshotReaderSCRTest : public ::testing::Test
{
protected:
    TQError Load(const std::vector<uint8_t>& bytes, const std::string& name = "t.scr")
    {
        LogCapture::Get().Clear();
        host.fileInfo.Clear();
        reader = std::make_unique<SnapshotReaderSCR>(host, MakeSource(bytes, name));
        return reader->Load();
    }
    std::vector<uint8_t> Screen(const Speccy& m) const
    {
        // 6144 bitmap bytes and 768 attributes, copied from whichever page the machine displays.
        return std::vector<uint8_t>(m.GetScreenMemory(), m.GetScreenMemory() + 6912);
    }

    SettingsGuard settings;
    FakeHost host;
    std::unique_ptr<SnapshotReaderSCR> reader;
};

TEST_F(SnapshotReaderSCRTest, PlainScreenGoesIntoTheRunningSpectrumAndLeavesItsRegisters)
{
    // Both names carry the same 6912 bytes, so the extension cannot be what picks the plain kind.
    for (const char* name : {"pic.scr", "pic.mlt"})
    {
        SCOPED_TRACE(name);
        Speccy48& m = MakePatternMachine(host, MachineModel::spectrum48);
        // Emptied after the pattern machine is made, so that an entry found later can only come
        // from the load.
        host.created.clear();
        const uint16_t pc = m.GetZ80().PC;
        const std::vector<uint8_t> ram = m.GetRAM();
        std::vector<uint8_t> picture(6912);
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<uint8_t>(i * 13 + 1);

        ASSERT_EQ(Load(picture, name), TQError::ok);
        EXPECT_TRUE(host.created.empty());
        ASSERT_EQ(host.Spectrum(), &m);
        EXPECT_EQ(m.GetZ80().PC, pc);
        EXPECT_EQ(Screen(m), picture);
        EXPECT_TRUE(std::equal(ram.begin() + 6912, ram.end(), m.GetRAM().begin() + 6912));
        EXPECT_EQ(reader->GetPauseAfterLoad(), std::optional<bool>(true));
        // The canvas shows the picture.
        const Canvas& canvas = *m.GetCanvas();
        // The first row, the last and one in the middle third. A canvas row is 32 bitmap bytes
        // followed by 32 attributes; row 77 takes its attributes from character row 9, at 6144 +
        // 288.
        for (uint32_t y : {0u, 77u, 191u})
        {
            EXPECT_TRUE(
                std::equal(canvas.Row(y), canvas.Row(y) + 32, picture.begin() + BitmapOffset(y)));
            EXPECT_TRUE(std::equal(canvas.Row(y) + 32, canvas.Row(y) + 64,
                                   picture.begin() + 6144 + 32 * (y >> 3)));
        }
    }
}

TEST_F(SnapshotReaderSCRTest, MulticolourRowsReachTheCanvasAndEachCharacterRowsLastReachesMemory)
{
    for (const char* name : {"pic.mlt", "pic.scr"})
    {
        SCOPED_TRACE(name);
        Speccy48& m = MakePatternMachine(host, MachineModel::spectrum48);
        std::vector<uint8_t> picture(12288);
        // Mixing in the high byte makes bytes 256 apart differ, so pixel lines swapped within a
        // character row would show.
        for (size_t i = 0; i < 6144; ++i)
            picture[i] = static_cast<uint8_t>(i ^ (i >> 8));
        // The multicolour attributes lie in plain top-to-bottom order, 32 bytes for each pixel
        // row, unlike the bitmap. Each row is filled with its own number, so a value read back
        // names its source row.
        for (uint32_t y = 0; y < 192; ++y)
            std::fill_n(picture.begin() + 6144 + 32 * y, 32, static_cast<uint8_t>(y));
        // Cleared first, so that the flag checked at the end must have been set by the load.
        m.SetDisplayChanged(false);

        ASSERT_EQ(Load(picture, name), TQError::ok);
        const std::vector<uint8_t> screen = Screen(m);
        EXPECT_TRUE(std::equal(screen.begin(), screen.begin() + 6144, picture.begin()));
        // Memory has room for one attribute row per eight pixel rows, and the eighth is kept:
        // character row 0 holds 7 and row 23 holds 191.
        for (uint32_t row = 0; row < 24; ++row)
            EXPECT_EQ(screen[6144 + 32 * row + 5], row * 8 + 7) << row;
        const Canvas& canvas = *m.GetCanvas();
        for (uint32_t y = 0; y < 192; ++y)
        {
            ASSERT_TRUE(
                std::equal(canvas.Row(y), canvas.Row(y) + 32, picture.begin() + BitmapOffset(y)))
                << y;
            ASSERT_EQ(canvas.Row(y)[32 + 31], y);
        }
        EXPECT_TRUE(m.IsDisplayChanged());
    }
}

TEST_F(SnapshotReaderSCRTest, BorderIsThePicturesMostFrequentColourFromTheFrameStart)
{
    struct Case
    {
        const char* name;
        uint8_t pixels;
        uint8_t attribute;
        uint8_t border;
    };
    // Set bits count for the ink and clear bits for the paper. 0x0F splits every byte four to
    // four, so ink 1 and paper 2 tie at 24576 pixels each; 0xFE gives the ink seven pixels in
    // eight, and 0x43 is ink 3 on paper 0 with BRIGHT set.
    const Case cases[] = {
        {"all zero", 0x00, 0x00, 0},
        {"paper 7 alone", 0x00, 0x38, 7},
        {"ink 1 and paper 2 evenly: the lower wins", 0x0F, 0x11, 1},
        {"ink 3 on most pixels, BRIGHT ignored", 0xFE, 0x43, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Speccy48& m = MakePatternMachine(host, MachineModel::spectrum48);
        std::vector<uint8_t> picture(6912, c.pixels);
        std::fill(picture.begin() + 6144, picture.end(), c.attribute);
        ASSERT_EQ(Load(picture), TQError::ok);
        const Canvas& canvas = *m.GetCanvas();
        ASSERT_EQ(canvas.GetBorderLog().size(), 1u);
        EXPECT_EQ(canvas.GetBorderLog().front().tState, 0u);
        EXPECT_EQ(canvas.GetBorderLog().front().colour, c.border);
        EXPECT_EQ(canvas.GetLastBorderColour(), c.border);
        EXPECT_EQ(LogCapture::Get().CountStartingWith("[CANV] Colour "), 8u);
    }
}

TEST_F(SnapshotReaderSCRTest, WrongSizeChangesNothing)
{
    // An empty file, and one byte either side of each accepted size.
    for (size_t size : {size_t{0}, size_t{6911}, size_t{6913}, size_t{12287}, size_t{12289}})
    {
        SCOPED_TRACE(size);
        Speccy48& m = MakePatternMachine(host, MachineModel::spectrum48);
        const std::vector<uint8_t> ram = m.GetRAM();
        EXPECT_EQ(Load(std::vector<uint8_t>(size, 0x55)), TQError::snapshot_bad_size);
        // Find returns the severity of the matching line.
        EXPECT_EQ(LogCapture::Get().Find("[SCRR] The snapshot is " + std::to_string(size) +
                                         " bytes in size. Expected 6912 or 12288"),
                  2);
        EXPECT_EQ(m.GetRAM(), ram);
        EXPECT_FALSE(reader->HasTouchedMachine());
        EXPECT_FALSE(reader->GetPauseAfterLoad().has_value());
    }
}

TEST_F(SnapshotReaderSCRTest, NoSpectrumGetsANew48KAnd128ShowingPage7GetsItThere)
{
    host.machine.reset();
    ASSERT_EQ(Load(std::vector<uint8_t>(6912, 0x0F)), TQError::ok);
    EXPECT_EQ(host.created, std::vector<MachineModel>{MachineModel::spectrum48});
    EXPECT_EQ(Screen(*host.Spectrum()), std::vector<uint8_t>(6912, 0x0F));

    host.build128 = true;
    Speccy48& m = MakePatternMachine(host, MachineModel::spectrum128);
    Fake128& m128 = *host.Spectrum128();
    // Bit 3 of the port selects page 7 for display instead of page 5, so the picture must land
    // there and page 5 must stay as copied below.
    m128.WritePort7FFD(0x08);
    const std::vector<uint8_t> page5 = m128.pages[5];
    host.created.clear();
    ASSERT_EQ(Load(std::vector<uint8_t>(6912, 0x3C)), TQError::ok);
    EXPECT_TRUE(host.created.empty());
    EXPECT_EQ(host.Spectrum(), &m);
    EXPECT_EQ(m128.pages[5], page5);
    EXPECT_TRUE(std::all_of(m128.pages[7].begin(), m128.pages[7].begin() + 6912,
                            [](uint8_t b) { return b == 0x3C; }));
}

TEST_F(SnapshotReaderSCRTest, RealScreenAndItsBorder)
{
    TOLCLI_REQUIRE_TESTDATA(path, "formats/scr/fuse-keyboard.scr");
    const std::vector<uint8_t> picture = ReadTestFile(path);
    ASSERT_EQ(picture.size(), 6912u);
    host.machine.reset();
    ASSERT_EQ(Load(picture, "fuse-keyboard.scr"), TQError::ok);
    Speccy48& m = *host.Spectrum();
    EXPECT_EQ(Screen(m), picture);
    // A black picture with white keys: black has the most pixels.
    EXPECT_EQ(LogCapture::Get().Find("[CANV] Colour 0 * has 25969 pixels"), 0);
    // 25969 of the 49152 pixels is more than half, so no other colour can win the border.
    EXPECT_EQ(m.GetCanvas()->GetBorderLog().front().colour, 0);
}

} // namespace
