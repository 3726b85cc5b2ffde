/*
 * Checks how a Microdrive unit loads a cartridge image, moves through it and writes changes back.
 * Most of the traffic goes through the Interface 1 ports: a falling clock edge starts unit 1, data
 * port reads and writes move along the current block, and a status read makes the gap that leads
 * to the next block. A sector is 543 bytes, a 15-byte header block followed by a 528-byte data
 * block. Writes change only the unit's copy, and the file is touched when the cartridge is ejected
 * or the interface is detached, unless the cartridge is protected or the run may not write.
 */
#include "peripherals/Microdrive.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interface1TestKit.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/ZipTestArchive.h"

namespace
{

using namespace if1test;
using MicrodriveRig = if1test::Rig;
namespace fs = std::filesystem;

// One image to insert and what should come of it. The file is the given number of whole sectors
// followed by the trailing bytes.
struct SizeCase
{
    const char* name;
    size_t sectors;
    std::vector<uint8_t> trailing;
    TQError result;
    // Whether at least one byte follows the last whole sector. The first such byte is the
    // write-protect byte.
    bool hasByte;
    bool isProtected;
    const char* warning; // null: none
};

// The size must hold 1 to 256 whole sectors, plus a remainder of less than one sector. The largest
// image is thus 256 * 543 + 542 = 139550 bytes, and one more byte makes 257 sectors and is
// refused. A remainder of one byte is normal. A longer one still loads but is warned about with
// its full length, and only its first byte decides protection: 0, 9, 9, 9, 9 is not protected.
TEST(MicrodriveTest, ImageSizesAndTheWriteProtectByte)
{
    // clang-format off
    const SizeCase cases[] = {
        {"one sector",                     1,   {},                 TQError::ok,          false, false, nullptr},
        {"254 sectors, read/write",        254, {0},                TQError::ok,          true,  false, nullptr},
        {"write-protect byte set",         2,   {0x80},             TQError::ok,          true,  true,  nullptr},
        {"ten sectors and five bytes",     10,  {1, 0, 0, 0, 0},    TQError::ok,          true,  true,  "5"},
        {"ten sectors, 0 and four bytes",  10,  {0, 9, 9, 9, 9},    TQError::ok,          true,  false, "5"},
        {"largest",                        256, std::vector<uint8_t>(542, 0), TQError::ok, true, false, "542"},
        {"one byte short",                 0,   std::vector<uint8_t>(542, 0), TQError::bad_snapshot, false, false, nullptr},
        {"one byte too many",              257, {},                 TQError::bad_snapshot, false, false, nullptr},
        {"empty",                          0,   {},                 TQError::bad_snapshot, false, false, nullptr},
    };
    // clang-format on
    for (const SizeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MicrodriveRig r;
        // Opened after the rig is built, so that it catches the insertion's lines and not those of
        // the machine's start.
        testsupport::LogCapture log;
        const std::vector<uint8_t> image = MakeImage(c.sectors, c.trailing);
        const TQError result = r.Insert("c.mdr", image);
        ASSERT_EQ(result, c.result);
        const std::string path = (r.Folder() / "c.mdr").string();
        const std::vector<std::string> warnings =
            log.StartingWith("[MDRV] The Microdrive cartridge image has an unexpected");
        if (c.warning != nullptr)
            EXPECT_EQ(warnings, (std::vector<std::string>{
                                    "[MDRV] The Microdrive cartridge image has an unexpected " +
                                    std::string(c.warning) + " bytes on the end."}));
        else
            EXPECT_TRUE(warnings.empty());
        Microdrive& unit = r.Unit(1);
        if (result != TQError::ok)
        {
            // A refused image leaves the unit empty, with no sectors counted from the bad file.
            EXPECT_FALSE(unit.HasCartridge());
            EXPECT_EQ(unit.GetSectorCount(), 0u);
            continue;
        }
        EXPECT_TRUE(log.Contains(LogSeverity::info, "[MDRV] The cartridge " + path + " contains " +
                                                        std::to_string(c.sectors) + " sectors"));
        EXPECT_EQ(unit.GetSectorCount(), c.sectors);
        EXPECT_EQ(unit.HasWriteProtectByte(), c.hasByte);
        EXPECT_EQ(unit.IsProtected(), c.isProtected);
        EXPECT_FALSE(unit.IsReadOnly());
        // The last byte of the last sector, so an image loaded short or out of step would show
        // here.
        EXPECT_EQ(unit.GetSectorBytes(c.sectors - 1)[542], PatternByte(c.sectors - 1, 542));
        // Rig clears the events when it is built, so the one left is the insertion into unit 1.
        EXPECT_EQ(r.rig.host.events, (std::vector<std::pair<HostEvent, uint32_t>>{
                                         {HostEvent::microdrive_cartridge, 1}}));
    }
}

TEST(MicrodriveTest, ReadingStopsAtTheEndOfEachBlockUntilTheNextGap)
{
    MicrodriveRig r;
    ASSERT_EQ(r.Insert("h.mdr", MakeImage(3, {0})), TQError::ok);
    r.Clock(false); // the motor starts; the control write resets the gap
    std::vector<uint8_t> header;
    // Five reads more than the header holds. The unit does not run on into the data block but
    // repeats byte 14 of the sector.
    for (int i = 0; i < 20; ++i)
        header.push_back(r.In(kDataPort));
    std::vector<uint8_t> expected;
    for (size_t b = 0; b < 15; ++b)
        expected.push_back(PatternByte(0, b));
    expected.insert(expected.end(), 5, PatternByte(0, 14));
    EXPECT_EQ(header, expected);

    (void)r.In(kControlPort); // the gap before the data block
    // The gap puts the position at the start of the data block, byte 15, though the reads before
    // it went past the header's end.
    EXPECT_EQ(r.Unit(1).GetPosition(), 15u);
    for (size_t b = 15; b < 543; ++b)
        ASSERT_EQ(r.In(kDataPort), PatternByte(0, b)) << b;
    // The data block ends like the header: a further read gives its last byte again.
    EXPECT_EQ(r.In(kDataPort), PatternByte(0, 542));

    (void)r.In(kCommsPort); // a comms read is a gap too: on to the next sector's header
    EXPECT_EQ(r.Unit(1).GetSector(), 1u);
    EXPECT_EQ(r.In(kDataPort), PatternByte(1, 0));
}

TEST(MicrodriveTest, MoreThan60000TStatesUnwatchedMovesOnASector)
{
    struct Case
    {
        uint64_t gap;
        uint32_t sector;
    };
    // The limit itself still counts as watched: 60000 T-states stay in sector 0 and 60001 move to
    // sector 1. A wait many times longer moves on by one sector too, not by one for each 60000.
    for (const Case c : {Case{60000, 0}, Case{60001, 1}, Case{1000000, 1}})
    {
        SCOPED_TRACE(c.gap);
        MicrodriveRig r;
        ASSERT_EQ(r.Insert("g.mdr", MakeImage(3, {0})), TQError::ok);
        r.Clock(false);
        ASSERT_EQ(r.Unit(1).GetSector(), 0u);
        // Adds to the T-state count without touching a port, so the status read that follows is
        // the first access after the wait.
        r.Advance(c.gap);
        (void)r.In(kControlPort);
        EXPECT_EQ(r.Unit(1).GetSector(), c.sector);
        // The unit arrives at the start of the next header, not part of the way into a block.
        EXPECT_EQ(r.Unit(1).GetPosition(), 0u);
    }
}

// A header block and a data block as the ROM writes them: a gap, twelve preamble bytes, then the
// block.
void WriteSector(MicrodriveRig& r, uint8_t base)
{
    // The unit must be running and at the start of a sector. The preamble is not stored in the
    // image: it is ten zeros and two 0xFF bytes, and the block's own bytes begin after it.
    const std::vector<uint8_t> preamble = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    (void)r.In(kControlPort);
    for (uint8_t b : preamble)
        r.Out(kDataPort, b);
    // Byte i of the sector gets base + i cut to eight bits. With base 0x40, byte 192 is 0x00
    // again, and a test can rebuild the sector from the base alone.
    for (size_t i = 0; i < 15; ++i)
        r.Out(kDataPort, static_cast<uint8_t>(base + i));
    (void)r.In(kControlPort);
    // The data block needs its own preamble, as the status read before it has begun a new block.
    for (uint8_t b : preamble)
        r.Out(kDataPort, b);
    for (size_t i = 15; i < 543; ++i)
        r.Out(kDataPort, static_cast<uint8_t>(base + i));
    r.Out(kDataPort, 0xEE); // past the block: ignored
}

TEST(MicrodriveTest, AWrittenSectorIsSavedOnEject)
{
    MicrodriveRig r;
    const std::vector<uint8_t> image = MakeImage(3, {0});
    ASSERT_EQ(r.Insert("w.mdr", image), TQError::ok);
    r.Clock(false);
    WriteSector(r, 0x40);
    Microdrive& unit = r.Unit(1);
    EXPECT_TRUE(unit.IsModified());
    // The header and data preambles are recorded apart from each other, per sector, so both are
    // asked for.
    EXPECT_TRUE(unit.HasHeaderPreamble(0));
    EXPECT_TRUE(unit.HasDataPreamble(0));
    // WriteSector makes no gap after the data block, so finishing that block is itself enough to
    // move on to the start of sector 1.
    EXPECT_EQ(unit.GetSector(), 1u);
    EXPECT_EQ(unit.GetPosition(), 0u);
    // Nothing reaches the file before the eject.
    EXPECT_EQ(ReadFile(r.Folder() / "w.mdr"), image);

    // Drops the event of the insertion, leaving just those the eject sends.
    r.rig.host.events.clear();
    unit.EjectCartridge();
    EXPECT_FALSE(unit.HasCartridge());
    // Only the first 543 bytes may differ. Sectors 1 and 2 and the trailing write-protect byte
    // must come back as they were.
    std::vector<uint8_t> expected = image;
    for (size_t i = 0; i < 543; ++i)
        expected[i] = static_cast<uint8_t>(0x40 + i);
    EXPECT_EQ(ReadFile(r.Folder() / "w.mdr"), expected);
    EXPECT_EQ(r.rig.host.failedWriteBacks, 0);
    // Saved, then ejected.
    EXPECT_EQ(r.rig.host.events,
              (std::vector<std::pair<HostEvent, uint32_t>>{{HostEvent::microdrive_cartridge, 1},
                                                           {HostEvent::microdrive_cartridge, 1}}));
}

// FORMAT writes each sector in one burst, with no status read between the header and the data
// block: the header's preamble and 15 bytes, a few gap bytes, the data block's preamble and its
// 528 bytes. Each burst fills one sector, so the next one lands in the next sector.
TEST(MicrodriveTest, AHeaderAndDataBlockWrittenInOneBurstFillOneSector)
{
    const std::vector<uint8_t> preamble = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    struct Case
    {
        const char* name;
        size_t gapBytes;
    };
    // The second preamble has to be found with nothing before it and with stray zeros before it.
    // Neither the gap bytes nor the preamble may end up in the data block.
    const Case cases[] = {{"preamble straight after the header", 0}, {"three gap bytes", 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MicrodriveRig r;
        const std::vector<uint8_t> image = MakeImage(3, {0});
        ASSERT_EQ(r.Insert("f.mdr", image), TQError::ok);
        r.Clock(false);
        std::vector<uint8_t> expected = image;
        // Two bursts, because a first one that stopped short or ran over would put the second in
        // the wrong place.
        for (size_t sector = 0; sector < 2; ++sector)
        {
            // 0x30 for the first sector and 0x70 for the second, so a burst stored in the other's
            // sector can't pass.
            const auto base = static_cast<uint8_t>(0x30 + sector * 0x40);
            (void)r.In(kControlPort);
            for (uint8_t b : preamble)
                r.Out(kDataPort, b);
            for (size_t i = 0; i < 15; ++i)
                r.Out(kDataPort, static_cast<uint8_t>(base + i));
            for (size_t i = 0; i < c.gapBytes; ++i)
                r.Out(kDataPort, 0);
            for (uint8_t b : preamble)
                r.Out(kDataPort, b);
            // The data block may itself start with 0xFF bytes.
            for (size_t i = 15; i < 543; ++i)
                r.Out(kDataPort, static_cast<uint8_t>(i == 15 ? 0xFF : base + i));
            r.Out(kDataPort, 0xEE); // past the block: ignored
            // Byte 15 is 0xFF here as well. It comes straight after the preamble's two 0xFF bytes,
            // and must be kept as data and not taken for more preamble.
            for (size_t i = 0; i < 543; ++i)
                expected[sector * 543 + i] = static_cast<uint8_t>(i == 15 ? 0xFF : base + i);
            // The first burst leaves the unit at sector 1 and the second at sector 2, each time at
            // position 0.
            EXPECT_EQ(r.Unit(1).GetSector(), sector + 1);
            EXPECT_EQ(r.Unit(1).GetPosition(), 0u);
        }
        r.Unit(1).EjectCartridge();
        EXPECT_EQ(ReadFile(r.Folder() / "f.mdr"), expected);
    }
}

TEST(MicrodriveTest, ACartridgeNeverWrittenIsNotRewritten)
{
    MicrodriveRig r;
    ASSERT_EQ(r.Insert("n.mdr", MakeImage(3)), TQError::ok);
    r.Clock(false);
    // Reads alone must not mark the cartridge as changed, even when they go on long after the
    // block has ended.
    for (int i = 0; i < 600; ++i)
        (void)r.In(kDataPort);
    const auto before = testsupport::FolderState(r.Folder());
    r.Unit(1).EjectCartridge();
    EXPECT_EQ(testsupport::FolderState(r.Folder()), before);
}

// Cartridges whose changes never reach a file: protected ones take no writes at all; the others
// keep their changes in the unit only.
TEST(MicrodriveTest, ProtectedAndReadOnlyCartridgesLeaveTheirFilesAlone)
{
    struct Case
    {
        const char* name;
        // False also means that the unit reports itself protected and that status bit 0 reads low
        // while it runs.
        bool takesWrites; // the program's writes change the unit's bytes
    };
    // clang-format off
    const Case cases[] = {
        {"write-protect byte",             false},
        {"zip member",                     false},
        {"file without write permission",  false},
        {"named inside another file",      false},
        {"read-only run",                  true},
        {"bytes held in memory",           true},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MicrodriveRig r;
        const std::string name = c.name;
        // Only the first case has the byte set. The others carry 0, so any protection they show
        // comes from where the image was found or how it was opened.
        const uint8_t flag = name == "write-protect byte" ? 1 : 0;
        const std::vector<uint8_t> image = MakeImage(2, {flag});
        const fs::path file = r.Folder() / "r.mdr";
        // Written for all the cases, also those that load from a zip or from memory, so the folder
        // always holds a plain file that must not change.
        WriteFile(file, image);
        auto source = std::make_shared<DataSource>(file.string());
        bool read_only = false;
        if (name == "zip member")
        {
            testsupport::WriteZipArchive(
                r.Folder() / "r.zip", {{"r.mdr", std::string(image.begin(), image.end()), false}});
            // The archive's path, a colon and the member's name select the image inside the zip.
            source = std::make_shared<DataSource>((r.Folder() / "r.zip").string() + ":r.mdr");
        }
        else if (name == "file without write permission")
        {
            fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
        }
        else if (name == "named inside another file")
        {
            // Passed to ReplaceCartridge below. The file itself could be written, so the flag
            // alone has to protect it.
            read_only = true;
        }
        else if (name == "read-only run")
        {
            // Set on the host and not on the cartridge: the program may still write to its tape,
            // but the eject must not save it.
            r.rig.host.readOnly = true;
        }
        else if (name == "bytes held in memory")
        {
            source = std::make_shared<DataSource>();
            // The bytes carry the path of a file that was never made. The eject must not create
            // it.
            source->SetInMemoryData(memview(image), (r.Folder() / "m.mdr").string());
        }
        ASSERT_EQ(r.Unit(1).ReplaceCartridge(source, read_only), TQError::ok);
        EXPECT_EQ(r.Unit(1).IsProtected(), !c.takesWrites);
        r.Clock(false);
        EXPECT_EQ(r.In(kControlPort) & 0x01, c.takesWrites ? 0x01 : 0x00);

        // Taken before the writes, so it would show a change made either by them or by the eject.
        const auto before = testsupport::FolderState(r.Folder());
        WriteSector(r, 0x40);
        // The pattern's first byte is 0 and the written one is 0x40, so this tells whether the
        // write got through.
        EXPECT_EQ(r.Unit(1).GetSectorBytes(0)[0], c.takesWrites ? 0x40 : PatternByte(0, 0));
        EXPECT_EQ(r.Unit(1).IsModified(), c.takesWrites);
        r.Unit(1).EjectCartridge();
        EXPECT_FALSE(r.Unit(1).HasCartridge());
        EXPECT_EQ(testsupport::FolderState(r.Folder()), before);
    }
}

TEST(MicrodriveTest, AFailedWriteBackWarnsAndKeepsTheOldFile)
{
    MicrodriveRig r;
    // 20 sectors and one byte make 10861 bytes, well over the 4096 allowed below, so the save is
    // bound to fail partway.
    const std::vector<uint8_t> image = MakeImage(20, {0});
    ASSERT_EQ(r.Insert("f.mdr", image), TQError::ok);
    r.Clock(false);
    WriteSector(r, 0x40);
    testsupport::LogCapture log;
    {
        // The inner block keeps the limit to the eject alone; the checks after it run without the
        // limit.
        testsupport::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.IsSet());
        r.Unit(1).EjectCartridge();
    }
    // The failed save does not keep the cartridge in the unit. Its changes are lost, but the old
    // file is still whole.
    EXPECT_FALSE(r.Unit(1).HasCartridge());
    EXPECT_EQ(ReadFile(r.Folder() / "f.mdr"), image);
    const std::string path = (r.Folder() / "f.mdr").string();
    EXPECT_TRUE(log.Contains(LogSeverity::warning, "[MDRV] Unable to save the cartridge " + path +
                                                       "; the file is left as it was (" +
                                                       TQErrorToString(TQError::error_saving_file) +
                                                       ")"));
    EXPECT_TRUE(
        log.Contains(LogSeverity::warning, "[MDRV] Unable to write " + path + ": File too large"));
    // The run hears of it, so that it cannot end as a success.
    EXPECT_EQ(r.rig.host.failedWriteBacks, 1);
    // Only f.mdr is left in the folder: the failed save leaves no partial file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(r.Folder()), fs::directory_iterator()), 1);
}

TEST(MicrodriveTest, TheUnitsWriteBackWhenTheInterfaceGoes)
{
    // Kept apart from the rig, whose own folder goes when the rig does. The file can then still be
    // read after the inner block.
    testsupport::TempDir dir;
    const std::vector<uint8_t> image = MakeImage(3, {0});
    {
        MicrodriveRig r;
        WriteFile(dir.Path() / "x.mdr", image);
        // Calls the interface itself, since Rig's Insert would write the image to the rig's
        // folder.
        ASSERT_EQ(
            r.IF1().InsertCartridge(std::make_shared<DataSource>((dir.Path() / "x.mdr").string())),
            TQError::ok);
        r.Clock(false);
        WriteSector(r, 0x10);
        // No eject here: taking the interface off the machine must save the changed cartridge. The
        // first byte was 0 in the image and is 0x10 afterwards.
        ASSERT_TRUE(r.rig.M().SetPeripheral(PeripheralId::interface1, false));
    }
    EXPECT_EQ(ReadFile(dir.Path() / "x.mdr")[0], 0x10);
}

// The shared real cartridges, copied where they may be written: libspectrum's write-protected one
// (ten sectors, then 0x01 0x00) and Fuse's (179 sectors and a write-protect byte of 0).
TEST(MicrodriveTest, RealCartridgesKeepOrTakeWritesByTheirByte)
{
    struct Case
    {
        const char* file;
        size_t sectors;
        const char* extraBytes; // null: no warning
        bool isProtected;
    };
    // clang-format off
    const Case cases[] = {
        {"formats/libspectrum-test/writeprotected.mdr", 10,  "2",     true},
        {"formats/mdr/fuse-success.mdr",                179, nullptr, false},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // The macro supplies file, the path that the next line reads.
        TOLCLI_REQUIRE_TESTDATA(file, c.file);
        const std::vector<uint8_t> image = ReadFile(file);
        MicrodriveRig r;
        testsupport::LogCapture log;
        ASSERT_EQ(r.Insert("real.mdr", image), TQError::ok);
        Microdrive& unit = r.Unit(1);
        EXPECT_EQ(unit.GetSectorCount(), c.sectors);
        EXPECT_TRUE(unit.HasWriteProtectByte());
        // The two agree here because the copies are plain files that may be written. A zip member
        // with a byte of 0 is protected without being write-protected by its byte.
        EXPECT_EQ(unit.IsWriteProtected(), c.isProtected);
        EXPECT_EQ(unit.IsProtected(), c.isProtected);
        EXPECT_FALSE(unit.IsReadOnly());
        const std::vector<std::string> warnings =
            log.StartingWith("[MDRV] The Microdrive cartridge image has an unexpected");
        if (c.extraBytes != nullptr)
            EXPECT_EQ(warnings, (std::vector<std::string>{
                                    "[MDRV] The Microdrive cartridge image has an unexpected " +
                                    std::string(c.extraBytes) + " bytes on the end."}));
        else
            EXPECT_TRUE(warnings.empty());
        // Compares each sector with the same stretch of the file, sector n starting at n * 543, so
        // a shift anywhere in the image is found.
        for (size_t sector = 0; sector < c.sectors; ++sector)
        {
            ASSERT_TRUE(std::equal(unit.GetSectorBytes(sector).begin(),
                                   unit.GetSectorBytes(sector).end(),
                                   image.begin() + static_cast<std::ptrdiff_t>(sector * 543)))
                << sector;
        }

        // Status bit 0 reads low while a protected cartridge runs.
        r.Clock(false);
        EXPECT_EQ(r.In(kControlPort) & 0x01, c.isProtected ? 0x00 : 0x01);
        const auto before = testsupport::FolderState(r.Folder());
        // Sent to both cartridges. The protected one must drop the bytes and stay unmodified.
        WriteSector(r, 0x40);
        EXPECT_EQ(unit.IsModified(), !c.isProtected);
        r.Unit(1).EjectCartridge();
        if (c.isProtected)
        {
            EXPECT_EQ(testsupport::FolderState(r.Folder()), before);
            continue;
        }
        // Only sector 0 is replaced. The other 178 sectors and the write-protect byte have to
        // match the original file.
        std::vector<uint8_t> expected = image;
        for (size_t i = 0; i < 543; ++i)
            expected[i] = static_cast<uint8_t>(0x40 + i);
        EXPECT_EQ(ReadFile(r.Folder() / "real.mdr"), expected);
    }
}

} // namespace
