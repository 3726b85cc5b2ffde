// The drive's rotation in sector slots, eject and description.

#include "peripherals/FloppyDrive.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/DataSource.h"

namespace
{

// A standard image of two tracks with nine 512-byte sectors each (R 1-9), and a third track of
// none.
std::shared_ptr<DataSource> NineSectorDisk(const std::string& name)
{
    std::vector<uint8_t> image(256, 0);
    const std::string signature = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(signature.begin(), signature.end(), image.begin());
    image[48] = 3;
    image[49] = 1;
    image[51] = 0x13;
    for (uint8_t track = 0; track < 3; ++track)
    {
        std::vector<uint8_t> block(0x1300, 0);
        const std::string info = "Track-Info\r\n";
        std::copy(info.begin(), info.end(), block.begin());
        block[16] = track;
        block[20] = 2;
        block[21] = track < 2 ? 9 : 0;
        for (uint8_t g = 0; g < block[21]; ++g)
        {
            block[24 + 8 * g] = track;
            block[24 + 8 * g + 2] = static_cast<uint8_t>(g + 1);
            block[24 + 8 * g + 3] = 2;
        }
        image.insert(image.end(), block.begin(), block.end());
    }
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(image), name);
    return source;
}

TEST(FloppyDriveTest, ANineSectorTrackTakesTenTurnsFromTheIndexHole)
{
    FloppyDrive drive;
    ASSERT_EQ(drive.GetDisk().LoadDSK(NineSectorDisk("nine.dsk")), TQError::ok);
    ASSERT_TRUE(drive.IsOverIndexHole());
    SectorId id;
    bool passed = true;
    EXPECT_FALSE(drive.RotateDisk(id, passed));
    EXPECT_FALSE(passed);
    for (uint8_t r = 1; r <= 9; ++r)
    {
        SCOPED_TRACE(static_cast<int>(r));
        const bool hole = drive.RotateDisk(id, passed);
        EXPECT_TRUE(passed);
        EXPECT_EQ(id.R, r);
        EXPECT_EQ(id.N, 2);
        EXPECT_EQ(hole, r == 9);
    }

    // The slot survives a seek: three sectors on, the head moves to track 1 and goes on from
    // slot 3 there.
    for (int turn = 0; turn < 4; ++turn)
        (void)drive.RotateDisk(id, passed);
    ASSERT_EQ(drive.GetSectorSlot(), 3);
    drive.SetHeadPosition(1);
    (void)drive.RotateDisk(id, passed);
    EXPECT_TRUE(passed);
    EXPECT_EQ(id.C, 1);
    EXPECT_EQ(id.R, 4);
}

TEST(FloppyDriveTest, UnformattedAndMissingTracksAlwaysReportTheHole)
{
    FloppyDrive drive;
    ASSERT_EQ(drive.GetDisk().LoadDSK(NineSectorDisk("nine.dsk")), TQError::ok);
    for (const uint8_t position : {2, 40})
    {
        SCOPED_TRACE(static_cast<int>(position));
        drive.SetHeadPosition(position);
        for (int turn = 0; turn < 12; ++turn)
        {
            SectorId id;
            bool passed = true;
            EXPECT_TRUE(drive.RotateDisk(id, passed));
            EXPECT_FALSE(passed);
        }
    }
}

TEST(FloppyDriveTest, EjectMovesTheHeadHomeOnlyWhenADiskWasIn)
{
    FloppyDrive drive;
    SectorId id;
    bool passed = false;
    drive.SetHeadPosition(7);
    drive.EjectDisk();
    EXPECT_EQ(drive.GetHeadPosition(), 7);

    ASSERT_EQ(drive.GetDisk().LoadDSK(NineSectorDisk("nine.dsk")), TQError::ok);
    drive.SetHeadPosition(1);
    for (int turn = 0; turn < 3; ++turn)
        (void)drive.RotateDisk(id, passed);
    ASSERT_FALSE(drive.IsOverIndexHole());
    drive.EjectDisk();
    EXPECT_FALSE(drive.GetDisk().IsInserted());
    EXPECT_EQ(drive.GetHeadPosition(), 0);
    EXPECT_EQ(drive.GetSectorSlot(), 0);
    EXPECT_TRUE(drive.IsOverIndexHole());
}

TEST(FloppyDriveTest, DescriptionOfAnEmptyAndALoadedDrive)
{
    FloppyDrive drive;
    drive.SetUnit(1);
    std::vector<std::string> lines;
    drive.Describe(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"-------------", "Disk Drive #1", "-------------",
                                               "      Current Head: 0", "     Head Position: 0",
                                               " Max Head Position: 79", "   Over Index Hole: true",
                                               "     Disk Inserted: false"}));

    ASSERT_EQ(drive.GetDisk().LoadDSK(NineSectorDisk("nine.dsk")), TQError::ok);
    lines.clear();
    drive.Describe(lines);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()),
              (std::vector<std::string>{"     Disk Inserted: true", "             Sides: 1",
                                        "            Tracks: 3", "     Disk Modified: false",
                                        "   Write Protected: false", "      Image Locked: false",
                                        "     Image Creator: ", "      Image Source: nine.dsk"}));
}

} // namespace
