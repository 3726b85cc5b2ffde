// SZX snapshots with a tape in the host's deck: the TAPE block embeds or names the tape (named
// relative to the snapshot's folder when the tape lies in it, else by its absolute path), our
// reader puts the tape back at its block and a reader inside a recording leaves it out. A disk, a
// cartridge and a tape in another folder than the snapshot come back from a third current folder;
// a name that now gives a FIFO or a folder is skipped.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../models/SpeccyTestKit.h"
#include "HostTestKit.h"
#include "config/Config.h"
#include "foundation/DataSource.h"
#include "peripherals/FDC765.h"
#include "peripherals/Interface1.h"
#include "snapshots/SnapshotLoad.h"
#include "snapshots/SnapshotReader.h"
#include "support/TestData.h"
#include "support/ZipTestArchive.h"
#include "tape/CassetteDeck.h"

using namespace hosttest;
namespace fs = std::filesystem;

namespace
{

// A .tap of a header block and a data block.
const std::vector<uint8_t> kTape = {0x13, 0x00, 0x00, 0x03, 'x',  ' ',  ' ',  ' ',  ' ',  ' ',
                                    ' ',  ' ',  ' ',  ' ',  0x03, 0x00, 0x00, 0x80, 0x00, 0x80,
                                    0x58, 0x05, 0x00, 0xFF, 0x01, 0x02, 0x03, 0xFF};

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

using testsupport::ReadBytes;

// The data of the TAPE block of an SZX image; empty when there is none.
std::vector<uint8_t> TapeBlock(const std::vector<uint8_t>& image)
{
    size_t offset = 8;
    while (offset + 8 <= image.size())
    {
        const uint32_t length = image[offset + 4] | (image[offset + 5] << 8) |
                                (image[offset + 6] << 16) |
                                (static_cast<uint32_t>(image[offset + 7]) << 24);
        if (std::string(image.begin() + static_cast<std::ptrdiff_t>(offset),
                        image.begin() + static_cast<std::ptrdiff_t>(offset + 4)) == "TAPE")
            return {image.begin() + static_cast<std::ptrdiff_t>(offset + 8),
                    image.begin() + static_cast<std::ptrdiff_t>(offset + 8 + length)};
        offset += 8 + length;
    }
    return {};
}

class HostSZXMediaTest : public ::testing::Test
{
protected:
    // The tape in the deck, wound to its second block.
    void LoadTape(const fs::path& path)
    {
        WriteBytes(path, kTape);
        ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), false), TQError::ok);
        CassetteDeck* deck = rig.host.GetMedia().GetCassetteDeck();
        ASSERT_TRUE(deck->IsLoaded());
        (void)deck->GoToBlock(1);
        deck->Stop();
    }

    // Loads the snapshot; the Interface 1's first Microdrive it set up, or null if there is none.
    const Microdrive* LoadFirstMicrodrive(const fs::path& snapshot)
    {
        if (rig.host.GetMedia().LoadFile(snapshot.string(), false) != TQError::ok)
            return nullptr;
        const auto* interface1 = dynamic_cast<Interface1*>(
            rig.host.GetMachine()->GetPeripheral(PeripheralId::interface1));
        return interface1 != nullptr ? interface1->GetMicrodrive(0) : nullptr;
    }

    LogCapture log;
    HostRig rig;
    testsupport::TempDir dir;
};

TEST_F(HostSZXMediaTest, TapeIsEmbeddedOrNamedAndComesBackAtItsBlock)
{
    struct Case
    {
        const char* name;
        bool embed;
        bool compress;
        const char* tape;     // below the folder
        const char* snapshot; // below the folder
        std::string linked;   // the name stored; empty when embedded
    };
    const Case cases[] = {
        {"embedded raw", true, false, "game.tap", "out.szx", ""},
        {"embedded, packing tried", true, true, "game.tap", "out.szx", ""},
        {"named beside the snapshot", false, true, "game.tap", "out.szx", "game.tap"},
        {"named below the snapshot", false, true, "tapes/game.tap", "out.szx", "tapes/game.tap"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.config.EmbedSZXTapeImages = c.embed;
        rig.config.CompressSZXSnapshot = c.compress;
        rig.host.ApplyConfiguration(rig.config);
        LoadTape(dir.Path() / c.tape);
        const fs::path out = dir.Path() / c.snapshot;
        ASSERT_EQ(rig.host.GetMedia().Save(out.string(), false), TQError::ok);

        const std::vector<uint8_t> tape = TapeBlock(ReadBytes(out));
        ASSERT_GE(tape.size(), 28u);
        EXPECT_EQ(tape[0] | (tape[1] << 8), 1);
        const uint16_t flags = static_cast<uint16_t>(tape[2] | (tape[3] << 8));
        const uint32_t stored =
            tape[8] | (tape[9] << 8) | (tape[10] << 16) | (static_cast<uint32_t>(tape[11]) << 24);
        EXPECT_EQ(stored, tape.size() - 28);
        const std::string extension(reinterpret_cast<const char*>(&tape[12]));
        if (c.linked.empty())
        {
            EXPECT_EQ(flags & 1, 1);
            EXPECT_EQ(extension, "tap");
            // 28 bytes do not pack: stored raw whatever the setting.
            EXPECT_EQ(flags & 2, 0);
            EXPECT_EQ(std::vector<uint8_t>(tape.begin() + 28, tape.end()), kTape);
        }
        else
        {
            EXPECT_EQ(flags, 0);
            EXPECT_EQ(extension, "");
            EXPECT_EQ(std::string(tape.begin() + 28, tape.end()), c.linked);
        }

        // Our reader puts the tape back at its block, stopped.
        rig.host.GetMedia().GetCassetteDeck()->Reset();
        ASSERT_EQ(rig.host.GetMedia().LoadFile(out.string(), false), TQError::ok);
        const CassetteDeck* deck = rig.host.GetMedia().GetCassetteDeck();
        ASSERT_TRUE(deck->IsLoaded());
        EXPECT_EQ(deck->GetBlockCount(), 2u);
        EXPECT_EQ(deck->GetCurrentBlock(), 1u);
        EXPECT_EQ(deck->GetState(), TapeState::stopped);
        EXPECT_EQ(deck->GetSource()->GetKind(),
                  c.linked.empty() ? DataSourceKind::memory : DataSourceKind::file);
    }
}

TEST_F(HostSZXMediaTest, TapeOutsideTheFolderIsNamedWholeAndComesBack)
{
    rig.config.EmbedSZXTapeImages = false;
    rig.host.ApplyConfiguration(rig.config);
    LoadTape(dir.Path() / "elsewhere" / "game.tap");
    const fs::path out = dir.Path() / "snaps" / "out.szx";
    fs::create_directories(out.parent_path());
    ASSERT_EQ(rig.host.GetMedia().Save(out.string(), false), TQError::ok);
    const std::vector<uint8_t> tape = TapeBlock(ReadBytes(out));
    ASSERT_GE(tape.size(), 28u);
    const std::string name(tape.begin() + 28, tape.end());
    EXPECT_EQ(fs::path(name), fs::weakly_canonical(dir.Path() / "elsewhere" / "game.tap"));

    rig.host.GetMedia().GetCassetteDeck()->Reset();
    ASSERT_EQ(rig.host.GetMedia().LoadFile(out.string(), false), TQError::ok);
    const CassetteDeck* deck = rig.host.GetMedia().GetCassetteDeck();
    ASSERT_TRUE(deck->IsLoaded());
    EXPECT_EQ(deck->GetCurrentBlock(), 1u);
    EXPECT_EQ(fs::path(deck->GetSource()->GetPath()), fs::path(name));
}

// The current folder for the life of the guard.
class CurrentFolder
{
public:
    explicit CurrentFolder(const fs::path& folder) : m_saved(fs::current_path())
    {
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    ~CurrentFolder() { fs::current_path(m_saved); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    fs::path m_saved;
};

// Media in one folder, the snapshots saved into a second by names relative to a third current
// folder, and read back from a fourth: each medium comes back, write-protected where it can be
// written; names stored inside the snapshot never count from the current folder.
TEST_F(HostSZXMediaTest, MediaInAnotherFolderComeBackFromAnotherCurrentFolder)
{
    TOLCLI_REQUIRE_TESTDATA(rom48, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(romif1, "roms/if1-2.rom");
    TOLCLI_REQUIRE_TESTDATA(mdr, "formats/spodula-same-4-files/testmicrodrive-mdr.mdr");
    TOLCLI_REQUIRE_TESTDATA(dsk, "formats/dsk/spodula-plus3-test.dsk");
    rig.config.EmbedSZXTapeImages = false;
    rig.host.ApplyConfiguration(rig.config);
    // A tape loaded into the +3 stays in the deck beside the disk, unplayed.
    rig.host.SetTapeAutoLoad(false);
    const std::unique_ptr<ROMCache> cache = speccytest::MakeROMCache(rom48.parent_path());
    rig.host.SetROMCache(cache.get());
    WriteBytes(dir.Path() / "media" / "game.tap", kTape);
    fs::copy_file(dsk, dir.Path() / "media" / "game.dsk");
    fs::copy_file(mdr, dir.Path() / "media" / "cart.mdr");
    fs::permissions(dir.Path() / "media" / "cart.mdr", fs::perms::owner_write,
                    fs::perm_options::add);
    fs::create_directories(dir.Path() / "snaps");

    {
        const CurrentFolder work(dir.Path() / "work");
        ASSERT_EQ(rig.host.GetMedia().LoadFile("../media/game.dsk", false), TQError::ok);
        ASSERT_EQ(rig.host.GetMachine()->GetModel(), MachineModel::plus3);
        ASSERT_EQ(rig.host.GetMedia().LoadFile("../media/game.tap", false), TQError::ok);
        ASSERT_EQ(rig.host.GetMedia().Save("../snaps/disk.szx", false), TQError::ok);

        ASSERT_NE(rig.host.CreateMachine(MachineModel::spectrum48), nullptr);
        ASSERT_TRUE(rig.host.GetMachine()->SetPeripheral(PeripheralId::interface1, true));
        ASSERT_EQ(rig.host.GetMedia().LoadFile("../media/cart.mdr", false), TQError::ok);
        ASSERT_EQ(rig.host.GetMedia().LoadFile("../media/game.tap", false), TQError::ok);
        ASSERT_EQ(rig.host.GetMedia().Save("../snaps/cart.szx", false), TQError::ok);
    }

    const CurrentFolder elsewhere(dir.Path() / "other" / "place");
    const auto tape_back = [this]
    {
        const CassetteDeck* deck = rig.host.GetMedia().GetCassetteDeck();
        ASSERT_TRUE(deck->IsLoaded());
        EXPECT_TRUE(
            fs::equivalent(deck->GetSource()->GetPath(), dir.Path() / "media" / "game.tap"));
    };
    const auto disk_of = [this]() -> const FloppyDisk*
    {
        const auto* fdc = dynamic_cast<const FDC765*>(rig.host.GetMachine()->GetFloppyController());
        return fdc != nullptr ? &fdc->GetDrive(0).GetDisk() : nullptr;
    };

    rig.host.GetMedia().GetCassetteDeck()->Reset();
    ASSERT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "snaps" / "disk.szx").string(), false),
              TQError::ok);
    ASSERT_EQ(rig.host.GetMachine()->GetModel(), MachineModel::plus3);
    const FloppyDisk* disk = disk_of();
    ASSERT_NE(disk, nullptr);
    ASSERT_TRUE(disk->IsInserted());
    EXPECT_TRUE(disk->IsWriteProtected());
    EXPECT_TRUE(fs::equivalent(disk->GetSource().GetPath(), dir.Path() / "media" / "game.dsk"));
    tape_back();

    rig.host.GetMedia().GetCassetteDeck()->Reset();
    const Microdrive* unit = LoadFirstMicrodrive(dir.Path() / "snaps" / "cart.szx");
    ASSERT_NE(unit, nullptr);
    ASSERT_TRUE(unit->HasCartridge());
    EXPECT_TRUE(unit->IsProtected());
    EXPECT_TRUE(fs::equivalent(unit->GetCartridge()->GetPath(), dir.Path() / "media" / "cart.mdr"));
    tape_back();

    // The same names giving a FIFO or a folder instead: the disk is skipped with a warning.
    for (const char* kind : {"FIFO", "folder"})
    {
        SCOPED_TRACE(kind);
        const fs::path medium = dir.Path() / "media" / "game.dsk";
        fs::remove_all(medium);
        if (std::string(kind) == "FIFO")
            ASSERT_EQ(::mkfifo(medium.c_str(), 0600), 0);
        else
            fs::create_directory(medium);
        log.Clear();
        ASSERT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "snaps" / "disk.szx").string(), false),
                  TQError::ok);
        ASSERT_NE(disk_of(), nullptr);
        EXPECT_FALSE(disk_of()->IsInserted());
        EXPECT_EQ(log.StartingWith("[SZXR] Ignoring the disk file ").size(), 1u);
        EXPECT_TRUE(log.Contains(LogSeverity::warning, "[SZXR] Ignoring the disk file " +
                                                           fs::weakly_canonical(medium).string() +
                                                           " (not a regular file)"));
    }
}

// A disk and a cartridge opened from members of archives: the snapshot names each by its archive
// (relative beside the snapshot, absolute elsewhere) and the member, and both come back
// write-protected, read from another current folder.
TEST_F(HostSZXMediaTest, MediaFromArchiveMembersComeBack)
{
    TOLCLI_REQUIRE_TESTDATA(rom48, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(romif1, "roms/if1-2.rom");
    TOLCLI_REQUIRE_TESTDATA(mdr, "formats/spodula-same-4-files/testmicrodrive-mdr.mdr");
    TOLCLI_REQUIRE_TESTDATA(dsk, "formats/dsk/spodula-plus3-test.dsk");
    const std::unique_ptr<ROMCache> cache = speccytest::MakeROMCache(rom48.parent_path());
    rig.host.SetROMCache(cache.get());
    fs::create_directories(dir.Path() / "snaps");
    fs::create_directories(dir.Path() / "media");
    testsupport::WriteZipArchive(
        dir.Path() / "snaps" / "disks.zip",
        {{"readme.txt", "x"}, {"game.dsk", testsupport::ReadWholeFile(dsk)}});
    testsupport::WriteZipArchive(dir.Path() / "media" / "carts.zip",
                                 {{"cart.mdr", testsupport::ReadWholeFile(mdr)}});
    {
        // Two folders down, so that a name relative to this folder would not resolve from the
        // snapshot's.
        const CurrentFolder work(dir.Path() / "work" / "deep");
        ASSERT_EQ(rig.host.GetMedia().LoadFile("../../snaps/disks.zip:game.dsk", false),
                  TQError::ok);
        ASSERT_EQ(rig.host.GetMachine()->GetModel(), MachineModel::plus3);
        ASSERT_EQ(rig.host.GetMedia().Save("../../snaps/disk.szx", false), TQError::ok);

        ASSERT_NE(rig.host.CreateMachine(MachineModel::spectrum48), nullptr);
        ASSERT_TRUE(rig.host.GetMachine()->SetPeripheral(PeripheralId::interface1, true));
        ASSERT_EQ(rig.host.GetMedia().LoadFile("../../media/carts.zip:cart.mdr", false),
                  TQError::ok);
        ASSERT_EQ(rig.host.GetMedia().Save("../../snaps/cart.szx", false), TQError::ok);
    }
    const std::vector<uint8_t> disk_snapshot = ReadBytes(dir.Path() / "snaps" / "disk.szx");
    // The whole stored name: its 32-bit length, then the name.
    const std::string disk_name = std::string("\x12\0\0\0", 4) + "disks.zip:game.dsk";
    EXPECT_NE(
        std::search(disk_snapshot.begin(), disk_snapshot.end(), disk_name.begin(), disk_name.end()),
        disk_snapshot.end());

    const CurrentFolder elsewhere(dir.Path() / "other");
    log.Clear();
    ASSERT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "snaps" / "disk.szx").string(), false),
              TQError::ok);
    const auto* fdc = dynamic_cast<const FDC765*>(rig.host.GetMachine()->GetFloppyController());
    ASSERT_NE(fdc, nullptr);
    const FloppyDisk& disk = fdc->GetDrive(0).GetDisk();
    ASSERT_TRUE(disk.IsInserted()) << testing::PrintToString(log.StartingWith("[SZXR]"));
    EXPECT_TRUE(disk.IsWriteProtected());
    EXPECT_EQ(disk.GetSource().GetKind(), DataSourceKind::zip_member);
    EXPECT_EQ(disk.GetSource().GetMember(), "game.dsk");
    EXPECT_TRUE(fs::equivalent(disk.GetSource().GetPath(), dir.Path() / "snaps" / "disks.zip"));

    const Microdrive* unit = LoadFirstMicrodrive(dir.Path() / "snaps" / "cart.szx");
    ASSERT_NE(unit, nullptr);
    ASSERT_TRUE(unit->HasCartridge()) << testing::PrintToString(log.StartingWith("[SZXR]"));
    EXPECT_TRUE(unit->IsProtected());
    EXPECT_EQ(unit->GetCartridge()->GetKind(), DataSourceKind::zip_member);
    EXPECT_EQ(unit->GetCartridge()->GetMember(), "cart.mdr");
    EXPECT_TRUE(
        fs::equivalent(unit->GetCartridge()->GetPath(), dir.Path() / "media" / "carts.zip"));
}

// A linked tape that has gone from beside the snapshot is named in the warning, nothing added.
TEST_F(HostSZXMediaTest, AMissingLinkedTapeIsReportedByItsName)
{
    rig.config.EmbedSZXTapeImages = false;
    rig.host.ApplyConfiguration(rig.config);
    LoadTape(dir.Path() / "game.tap");
    const fs::path out = dir.Path() / "out.szx";
    ASSERT_EQ(rig.host.GetMedia().Save(out.string(), false), TQError::ok);
    fs::remove(dir.Path() / "game.tap");

    rig.host.GetMedia().GetCassetteDeck()->Reset();
    ASSERT_EQ(rig.host.GetMedia().LoadFile(out.string(), false), TQError::ok);
    EXPECT_FALSE(rig.host.GetMedia().GetCassetteDeck()->IsLoaded());
    EXPECT_EQ(log.StartingWith("[SZXR] The linked tape is not available: "),
              std::vector<std::string>{"[SZXR] The linked tape is not available: \"game.tap\""});
}

TEST_F(HostSZXMediaTest, EmbeddedTapeOfASnapshotIsEmbeddedAgainAfterAWarning)
{
    rig.config.EmbedSZXTapeImages = true;
    rig.host.ApplyConfiguration(rig.config);
    LoadTape(dir.Path() / "game.tap");
    const fs::path first = dir.Path() / "first.szx";
    ASSERT_EQ(rig.host.GetMedia().Save(first.string(), false), TQError::ok);
    ASSERT_EQ(rig.host.GetMedia().LoadFile(first.string(), false), TQError::ok);

    rig.config.EmbedSZXTapeImages = false;
    rig.host.ApplyConfiguration(rig.config);
    const fs::path second = dir.Path() / "second.szx";
    ASSERT_EQ(rig.host.GetMedia().Save(second.string(), false), TQError::ok);
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[SZXW] The tape image will be embedded as cannot link to "
                             "another embedded image or an image within an archive"));
    const std::vector<uint8_t> tape = TapeBlock(ReadBytes(second));
    ASSERT_GE(tape.size(), 28u);
    EXPECT_EQ(tape[2] & 1, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tape[12])), "tap");
}

TEST_F(HostSZXMediaTest, ReaderInsideARecordingLeavesTheTapeOut)
{
    rig.config.EmbedSZXTapeImages = true;
    rig.host.ApplyConfiguration(rig.config);
    LoadTape(dir.Path() / "game.tap");
    const fs::path out = dir.Path() / "out.szx";
    ASSERT_EQ(rig.host.GetMedia().Save(out.string(), false), TQError::ok);
    rig.host.GetMedia().GetCassetteDeck()->Reset();

    auto source = std::make_shared<DataSource>();
    source->TakeData(ReadBytes(out));
    source->SetInMemory("part.szx");
    std::unique_ptr<SnapshotReader> reader =
        SnapshotReader::Create(rig.host.GetMedia(), FileType::szx, source);
    ASSERT_NE(reader, nullptr);
    reader->SetInsideRecording(true);
    ASSERT_EQ(reader->Load(), TQError::ok);
    EXPECT_FALSE(rig.host.GetMedia().GetCassetteDeck()->IsLoaded());
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[SZXR] Ignoring tape image within the .RZX file: "
                             "\"embedded.tap\""));
}

} // namespace
