// The DSK reader on images built here (standard and extended, with copies, short and long stored
// lengths and absent tracks), its failure table, and the disk's sector reads and formats.

#include "peripherals/FloppyDisk.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/DataSource.h"
#include "support/LogCapture.h"
#include "support/ZipTestArchive.h"

namespace
{

using testsupport::LogCapture;

struct SectorSpec
{
    uint8_t r;
    uint8_t n = 2;
    // Extended images: the stored length; 0 takes 128 << n.
    uint16_t stored = 0;
    uint8_t st2 = 0;
};

struct TrackSpec
{
    std::vector<SectorSpec> sectors{};
    uint8_t filler = 0xE5;
    bool absent = false; // extended images: a size of 0 in the table
};

// Builds a DSK image: one block per (track, side) in image order. Sector data bytes are the
// sector's R plus the byte's index, so that every byte names where it came from.
std::vector<uint8_t> BuildDSK(bool extended, uint8_t tracks, uint8_t sides,
                              const std::vector<TrackSpec>& blocks, uint16_t track_size = 0)
{
    std::vector<uint8_t> image(256, 0);
    const std::string signature = extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
                                           : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(signature.begin(), signature.end(), image.begin());
    const std::string creator = "tolcli tests";
    std::copy(creator.begin(), creator.end(), image.begin() + 34);
    image[48] = tracks;
    image[49] = sides;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const TrackSpec& spec = blocks[i];
        std::vector<uint8_t> block;
        if (!spec.absent)
        {
            block.assign(256, 0);
            const std::string info = "Track-Info\r\n";
            std::copy(info.begin(), info.end(), block.begin());
            block[16] = static_cast<uint8_t>(i / sides);
            block[17] = static_cast<uint8_t>(i % sides);
            block[20] = spec.sectors.empty() ? 2 : spec.sectors[0].n;
            block[21] = static_cast<uint8_t>(spec.sectors.size());
            block[22] = 0x52;
            block[23] = spec.filler;
            for (size_t g = 0; g < spec.sectors.size(); ++g)
            {
                const SectorSpec& sector = spec.sectors[g];
                const size_t size = 128u << sector.n;
                const size_t stored = extended && sector.stored != 0 ? sector.stored : size;
                uint8_t* entry = &block[24 + 8 * g];
                entry[0] = block[16];
                entry[1] = block[17];
                entry[2] = sector.r;
                entry[3] = sector.n;
                entry[5] = sector.st2;
                if (extended)
                {
                    entry[6] = static_cast<uint8_t>(stored);
                    entry[7] = static_cast<uint8_t>(stored >> 8);
                }
                for (size_t k = 0; k < stored; ++k)
                    block.push_back(static_cast<uint8_t>(sector.r + k));
            }
            const size_t rounded = extended ? (block.size() + 255) / 256 * 256 : track_size;
            block.resize(rounded, 0);
        }
        if (extended)
            image[52 + i] = static_cast<uint8_t>(block.size() / 256);
        image.insert(image.end(), block.begin(), block.end());
    }
    if (!extended)
    {
        image[50] = static_cast<uint8_t>(track_size);
        image[51] = static_cast<uint8_t>(track_size >> 8);
    }
    return image;
}

std::shared_ptr<DataSource> Source(const std::vector<uint8_t>& bytes, const std::string& name)
{
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(bytes), name);
    return source;
}

std::vector<SectorSpec> NineSectors()
{
    std::vector<SectorSpec> sectors;
    for (uint8_t r = 1; r <= 9; ++r)
        sectors.push_back({r});
    return sectors;
}

TEST(FloppyDiskTest, StandardImageOfFortyTracksAndTheOneByteShortCopy)
{
    const std::vector<TrackSpec> tracks(40, TrackSpec{NineSectors()});
    std::vector<uint8_t> image = BuildDSK(false, 40, 1, tracks, 0x1300);
    ASSERT_EQ(image.size(), 194816u);
    FloppyDisk disk;
    ASSERT_EQ(disk.LoadDSK(Source(image, "forty.dsk")), TQError::ok);
    EXPECT_TRUE(disk.IsInserted());
    EXPECT_EQ(disk.GetTrackCount(), 40);
    EXPECT_EQ(disk.GetSideCount(), 1);
    EXPECT_EQ(disk.GetTrackSize(), 0x1300);
    EXPECT_EQ(disk.GetCreator(), "tolcli tests");
    ASSERT_EQ(disk.GetTracks().size(), 40u);
    const FloppyTrack* last = disk.FindTrack(39, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->sectorCount, 9);
    EXPECT_EQ(last->sectorSize, 512);
    EXPECT_EQ(last->gapLength, 0x52);
    std::vector<uint8_t> data;
    ASSERT_TRUE(disk.ReadSector(data, SectorId{.R = 5}, 39, 0, 100));
    ASSERT_EQ(data.size(), 512u);
    EXPECT_EQ(data[0], 5);
    EXPECT_EQ(data[511], static_cast<uint8_t>(5 + 511));
    EXPECT_FALSE(disk.ReadSector(data, SectorId{.R = 10}, 39, 0, 100));
    EXPECT_FALSE(disk.ReadSector(data, SectorId{.R = 1}, 40, 0, 100));

    image.pop_back();
    LogCapture log;
    EXPECT_EQ(disk.LoadDSK(Source(image, "short.dsk")), TQError::bad_snapshot);
    EXPECT_TRUE(
        log.Contains(LogSeverity::error,
                     "[DSKI] The data for track 39 would go off the end of the disk image."));
    EXPECT_FALSE(disk.IsInserted());
    EXPECT_TRUE(disk.GetTracks().empty());
}

TEST(FloppyDiskTest, SignaturesAndTheSmallestImages)
{
    // Whatever follows "MV - CPC" is accepted.
    std::vector<uint8_t> standard = BuildDSK(false, 1, 1, {TrackSpec{{{1}}}}, 0x300);
    std::fill(standard.begin() + 8, standard.begin() + 34, 'x');
    FloppyDisk disk;
    EXPECT_EQ(disk.LoadDSK(Source(standard, "a.dsk")), TQError::ok);

    // One absent track: an inserted disk with one unformatted track.
    const std::vector<uint8_t> empty = BuildDSK(true, 1, 1, {TrackSpec{.absent = true}});
    ASSERT_EQ(empty.size(), 256u);
    ASSERT_EQ(disk.LoadDSK(Source(empty, "b.dsk")), TQError::ok);
    EXPECT_TRUE(disk.IsInserted());
    ASSERT_EQ(disk.GetTracks().size(), 1u);
    EXPECT_FALSE(disk.GetTracks()[0].formatted);
    EXPECT_EQ(disk.GetTracks()[0].sectorCount, 0);
    std::vector<uint8_t> data;
    EXPECT_FALSE(disk.ReadSector(data, SectorId{.R = 1}, 0, 0, 0));

    // Only the ten letters of "Track-Info" count: some tools end it in two zero bytes.
    std::vector<uint8_t> zero_ended = BuildDSK(true, 1, 1, {TrackSpec{{{1}}}});
    zero_ended[256 + 10] = 0;
    zero_ended[256 + 11] = 0;
    ASSERT_EQ(disk.LoadDSK(Source(zero_ended, "c.dsk")), TQError::ok);
    ASSERT_TRUE(disk.ReadSector(data, SectorId{.R = 1}, 0, 0, 0));
    EXPECT_EQ(data.size(), 512u);
}

TEST(FloppyDiskTest, FailuresGiveTheirResultTextAndAnEmptyDisk)
{
    const std::vector<uint8_t> good = BuildDSK(true, 2, 1, {TrackSpec{{{1}}}, TrackSpec{{{1}}}});
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        TQError result;
        const char* text;
    };
    auto with = [&good](size_t offset, uint8_t value)
    {
        std::vector<uint8_t> copy = good;
        copy[offset] = value;
        return copy;
    };
    std::vector<uint8_t> many_copies = BuildDSK(true, 1, 1, {TrackSpec{{{1, 0, 0x8000}}}});
    std::vector<uint8_t> wide_table = with(48, 103);
    wide_table[49] = 2;
    const Case cases[] = {
        {"too small", std::vector<uint8_t>(good.begin(), good.begin() + 255),
         TQError::snapshot_bad_size, "The disk image size (255) is too small to be valid."},
        {"no signature", with(0, 'X'), TQError::not_supported, "Unrecognised .dsk header"},
        {"no tracks", with(48, 0), TQError::bad_snapshot,
         "The disk image has an invalid number of tracks (0)"},
        {"too many tracks", with(48, 205), TQError::bad_snapshot,
         "The disk image has an invalid number of tracks (205)"},
        {"no sides", with(49, 0), TQError::bad_snapshot,
         "The disk image has an invalid number of sides (0)"},
        {"three sides", with(49, 3), TQError::bad_snapshot,
         "The disk image has an invalid number of sides (3)"},
        {"size table past 256 bytes", wide_table, TQError::bad_snapshot,
         "The disk image's track size table (206 entries for 103 tracks on 2 sides) runs past its "
         "header, which holds 204."},
        {"track block past the end", with(53, 200), TQError::bad_snapshot,
         "The data for track 1 would go off the end of the disk image."},
        {"no Track-Info", with(256 + 3, 'x'), TQError::bad_snapshot,
         "Bad or missing track info signature"},
        {"no Track-Info letters", with(256 + 9, 'O'), TQError::bad_snapshot,
         "Bad or missing track info signature"},
        {"sector list past its block", with(256 + 21, 30), TQError::bad_snapshot,
         "The sector list of track 0 (30 sectors) runs past its Track-Info block."},
        {"sector data past the end", with(256 + 24 + 7, 0x10), TQError::bad_snapshot,
         "The data for sector #0, track 0 exceeds the length of the disk image"},
        {"256 copies of a sector", many_copies, TQError::bad_snapshot,
         "The data for sector #0, track 0 exceeds the length of the disk image"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FloppyDisk disk;
        ASSERT_EQ(disk.LoadDSK(Source(good, "good.dsk")), TQError::ok);
        EXPECT_EQ(disk.LoadDSK(Source(c.bytes, "bad.dsk")), c.result);
        EXPECT_TRUE(log.Contains(LogSeverity::error, std::string("[DSKI] ") + c.text));
        EXPECT_FALSE(disk.IsInserted());
        EXPECT_FALSE(disk.IsWriteProtected());
        EXPECT_TRUE(disk.GetTracks().empty());
        EXPECT_EQ(disk.GetTrackCount(), 0);
    }

    // An unreadable source is not_found with nothing logged here; one above 2 MiB says that it is
    // too large, a plain file as well as a zip member or a block in memory.
    LogCapture log;
    FloppyDisk disk;
    EXPECT_EQ(disk.LoadDSK(std::make_shared<DataSource>("/nonexistent/disk.dsk")),
              TQError::not_found);
    EXPECT_TRUE(log.StartingWith("[DSKI]").empty());
    std::vector<uint8_t> huge = good;
    huge.resize(FloppyDisk::kMaximumImageSize + 1);
    const char* too_large =
        "[DSKI] The disk image is larger than 2097152 bytes, the most a disk image may hold.";
    EXPECT_EQ(disk.LoadDSK(Source(huge, "huge.dsk")), TQError::snapshot_bad_size);
    EXPECT_TRUE(log.Contains(LogSeverity::error, too_large));
    testsupport::TempDir dir;
    const std::filesystem::path path = dir.Path() / "huge.dsk";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(huge.data()),
               static_cast<std::streamsize>(huge.size()));
    LogCapture file_log;
    EXPECT_EQ(disk.LoadDSK(std::make_shared<DataSource>(path.string())),
              TQError::snapshot_bad_size);
    EXPECT_TRUE(file_log.Contains(LogSeverity::error, too_large));
}

TEST(FloppyDiskTest, ExtendedStoredLengthsCopiesAndPadding)
{
    const std::vector<uint8_t> image = BuildDSK(
        true, 1, 1,
        {TrackSpec{{{1, 2, 1536}, {2, 2, 100}, {3, 1, 300}, {4, 1}, {5, 2, 0, 0x40}}, 0xAA}});
    FloppyDisk disk;
    ASSERT_EQ(disk.LoadDSK(Source(image, "ext.dsk")), TQError::ok);
    EXPECT_EQ(disk.GetTrackSize(), 0);
    const FloppyTrack& track = disk.GetTracks().at(0);
    ASSERT_EQ(track.sectors.size(), 5u);
    EXPECT_EQ(track.sectors[0].copies, 3);
    EXPECT_EQ(track.sectors[4].ST2, 0x40);

    // Three copies, delivered in turn.
    std::vector<uint8_t> data;
    for (const size_t copy : {0u, 1u, 2u, 0u})
    {
        SCOPED_TRACE(copy);
        ASSERT_TRUE(disk.ReadSector(data, SectorId{.R = 1}, 0, 0, 0));
        ASSERT_EQ(data.size(), 512u);
        EXPECT_EQ(data[0], static_cast<uint8_t>(1 + copy * 512));
    }
    // A short one is padded with the filler byte.
    ASSERT_TRUE(disk.ReadSector(data, SectorId{.R = 2}, 0, 0, 0));
    ASSERT_EQ(data.size(), 512u);
    EXPECT_EQ(data[99], static_cast<uint8_t>(2 + 99));
    EXPECT_EQ(data[100], 0xAA);
    EXPECT_EQ(data[511], 0xAA);
    // A long one that is no multiple keeps its first 256 bytes, and the next sector's data starts
    // after all 300.
    ASSERT_TRUE(disk.ReadSector(data, SectorId{.R = 3}, 0, 0, 0));
    ASSERT_EQ(data.size(), 256u);
    EXPECT_EQ(data[255], static_cast<uint8_t>(3 + 255));
    ASSERT_TRUE(disk.ReadSector(data, SectorId{.R = 4}, 0, 0, 0));
    EXPECT_EQ(data[0], 4);
}

TEST(FloppyDiskTest, ZipMembersAndReadOnlyFilesAreWriteProtected)
{
    const std::vector<uint8_t> image = BuildDSK(true, 1, 1, {TrackSpec{{{1}}}});
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tolcli-dsk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string bytes(image.begin(), image.end());
    testsupport::WriteWholeFile(folder / "plain.dsk", bytes);
    testsupport::WriteWholeFile(folder / "locked.dsk", bytes);
    std::filesystem::permissions(folder / "locked.dsk", std::filesystem::perms::owner_read);
    testsupport::WriteZipArchive(folder / "disks.zip",
                                 {{"readme.txt", "not a disk"}, {"game.dsk", bytes}});
    struct Case
    {
        const char* name;
        bool writeProtected;
    };
    const Case cases[] = {{"plain.dsk", false}, {"locked.dsk", true}, {"disks.zip", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FloppyDisk disk;
        ASSERT_EQ(disk.LoadDSK(std::make_shared<DataSource>((folder / c.name).string())),
                  TQError::ok);
        EXPECT_EQ(disk.IsWriteProtected(), c.writeProtected);
        std::vector<std::string> lines;
        disk.Describe(lines);
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[4],
                  std::string("   Write Protected: ") + (c.writeProtected ? "true" : "false"));
    }
    std::filesystem::remove_all(folder);
}

// The image file is never written: a disk that was written or formatted warns, naming its image,
// when it leaves the drive (ejected, or replaced by another image); a disk only read says nothing.
TEST(FloppyDiskTest, LeavingAChangedDiskWarnsThatItsChangesAreNotSaved)
{
    const std::vector<uint8_t> image =
        BuildDSK(false, 2, 1, {{NineSectors()}, {NineSectors()}}, 0x100 + 9 * 512);
    struct Case
    {
        const char* name;
        void (*change)(FloppyDisk&);
        bool warns;
    };
    const Case cases[] = {
        {"only read",
         [](FloppyDisk& disk)
         {
             std::vector<uint8_t> data;
             EXPECT_TRUE(disk.ReadSector(data, SectorId{.R = 1}, 0, 0, 1));
         },
         false},
        {"a sector written",
         [](FloppyDisk& disk)
         { EXPECT_TRUE(disk.WriteSector(std::vector<uint8_t>(512, 0x55), 3, 1, 0, false, 1)); },
         true},
        {"a track formatted",
         [](FloppyDisk& disk)
         {
             disk.GetOrAddTrack(1, 0x2A, 0xE5, 2, 0, 0);
             EXPECT_TRUE(disk.FormatTrack(SectorId{0, 0, 1, 2, 0, 0}, 0, 0, 0, 1));
         },
         true},
    };
    const std::string warning =
        "[DSKI] The changes to the disk image /disks/first.dsk are not saved";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const bool replaced : {false, true})
        {
            SCOPED_TRACE(replaced ? "replaced" : "ejected");
            LogCapture log;
            FloppyDisk disk;
            ASSERT_EQ(disk.LoadDSK(Source(image, "/disks/first.dsk")), TQError::ok);
            c.change(disk);
            if (replaced)
                ASSERT_EQ(disk.LoadDSK(Source(image, "/disks/second.dsk")), TQError::ok);
            else
                disk.Clear();
            EXPECT_EQ(log.Contains(LogSeverity::warning, warning), c.warns);
            EXPECT_EQ(log.StartingWith("[DSKI] The changes").size(), c.warns ? 1u : 0u);
            // The replacing disk is unchanged: it leaves in silence.
            disk.Clear();
            EXPECT_EQ(log.StartingWith("[DSKI] The changes").size(), c.warns ? 1u : 0u);
        }
    }
}

TEST(FloppyDiskTest, FormattingPreparesTracksInImageOrderAndFillsSlots)
{
    const std::vector<uint8_t> image =
        BuildDSK(true, 3, 2,
                 {TrackSpec{{{1}}}, TrackSpec{.absent = true}, TrackSpec{{{1}}},
                  TrackSpec{.absent = true}, TrackSpec{{{1}}}, TrackSpec{.absent = true}});
    FloppyDisk disk;
    ASSERT_EQ(disk.LoadDSK(Source(image, "six.dsk")), TQError::ok);
    ASSERT_EQ(disk.GetTracks().size(), 6u);

    // An existing record is emptied and reshaped; a new track goes where its order puts it.
    disk.GetOrAddTrack(2, 0x2A, 0xE5, 1, 1, 1);
    disk.GetOrAddTrack(3, 0x2A, 0xF6, 3, 5, 0);
    ASSERT_EQ(disk.GetTracks().size(), 7u);
    EXPECT_EQ(disk.GetTracks()[6].track, 5);
    const FloppyTrack* track = disk.FindTrack(1, 1);
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->formatted);
    EXPECT_EQ(track->sectors.size(), 2u);
    EXPECT_EQ(track->sizeInImage, 512);

    EXPECT_TRUE(disk.FormatTrack(SectorId{1, 1, 0x41, 1, 0, 0}, 1, 1, 0, 10));
    EXPECT_TRUE(disk.FormatTrack(SectorId{1, 1, 0x45, 1, 0, 0}, 1, 1, 3, 11));
    EXPECT_FALSE(disk.FormatTrack(SectorId{}, 9, 0, 0, 12));
    EXPECT_TRUE(disk.IsModified());
    track = disk.FindTrack(1, 1);
    ASSERT_EQ(track->sectors.size(), 4u);
    EXPECT_TRUE(track->sectors[3].written);
    std::vector<uint8_t> data;
    ASSERT_TRUE(disk.ReadSector(data, SectorId{.R = 0x45}, 1, 1, 13));
    EXPECT_EQ(data, std::vector<uint8_t>(256, 0xE5));
}

} // namespace
