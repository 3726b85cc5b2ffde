// The screen writer: .scr from the displayed screen memory, .mlt from the display capture, both in
// display-file order.

#include <gtest/gtest.h>

#include "SnapshotTestKit.h"
#include "machine/Canvas.h"
#include "snapshots/SnapshotWriterSCR.h"

using namespace snaptest;

namespace
{

class SnapshotWriterSCRTest : public ::testing::Test
{
protected:
    std::vector<uint8_t> Save(FileType type)
    {
        const std::unique_ptr<SnapshotWriter> writer = SnapshotWriter::Create(host, type);
        EXPECT_NE(writer, nullptr);
        EXPECT_EQ(writer->GetFileType(), type);
        EXPECT_EQ(writer->Write(), TQError::ok);
        EXPECT_EQ(writer->GetBlocks().size(), 1u);
        return writer->GetBlocks().front();
    }

    SettingsGuard settings;
    FakeHost host;
};

TEST(SnapshotWriterSCRLayout, PixelRowsInDisplayFileOrder)
{
    struct Case
    {
        uint32_t y;
        uint32_t offset;
    };
    const Case cases[] = {{0, 0},     {1, 256},   {7, 1792},  {8, 32},
                          {63, 2016}, {64, 2048}, {191, 6112}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(SnapshotWriterSCR::BitmapOffset(c.y), c.offset);
    }
}

TEST_F(SnapshotWriterSCRTest, ScreenFileIsTheDisplayedScreenMemory)
{
    Speccy48& m = MakePatternMachine(host, MachineModel::spectrum48);
    const std::vector<uint8_t> scr = Save(FileType::scr);
    ASSERT_EQ(scr.size(), 6912u);
    EXPECT_EQ(scr, std::vector<uint8_t>(m.GetRAM().begin(), m.GetRAM().begin() + 6912));

    // A 128 showing its second screen saves page 7.
    host.build128 = true;
    MakePatternMachine(host, MachineModel::spectrum128);
    Fake128& m128 = *host.Spectrum128();
    for (const uint8_t port : {0x00, 0x08})
    {
        SCOPED_TRACE(static_cast<int>(port));
        m128.WritePort7FFD(port);
        const std::vector<uint8_t>& page = m128.pages[port != 0 ? 7 : 5];
        EXPECT_EQ(Save(FileType::scr), std::vector<uint8_t>(page.begin(), page.begin() + 6912));
    }
}

TEST_F(SnapshotWriterSCRTest, MulticolourFileComesFromTheCanvasRows)
{
    Speccy48& m = MakePatternMachine(host, MachineModel::spectrum48);
    Canvas& canvas = *m.GetCanvas();
    for (uint32_t y = 0; y < 192; ++y)
    {
        for (uint32_t x = 0; x < 64; ++x)
            canvas.Row(y)[x] = static_cast<uint8_t>(y * 3 + x);
    }
    const std::vector<uint8_t> mlt = Save(FileType::mlt);
    ASSERT_EQ(mlt.size(), 12288u);
    for (const uint32_t y : {0u, 1u, 8u, 64u, 100u, 191u})
    {
        SCOPED_TRACE(y);
        const uint32_t bitmap = SnapshotWriterSCR::BitmapOffset(y);
        for (uint32_t x = 0; x < 32; ++x)
        {
            EXPECT_EQ(mlt[bitmap + x], static_cast<uint8_t>(y * 3 + x));
            EXPECT_EQ(mlt[6144 + 32 * y + x], static_cast<uint8_t>(y * 3 + 32 + x));
        }
    }
}

} // namespace
