#include "foundation/DataSource.h"

#include <sys/stat.h>

#include <memory>

#include <gtest/gtest.h>

#include "support/TestData.h"
#include "support/ZipTestArchive.h"

namespace
{

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteWholeFile;
using testsupport::WriteZipArchive;

constexpr uint64_t kMaximum = 33554432;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

class DataSourceTest : public ::testing::Test
{
protected:
    fs::path File(const std::string& name, const std::string& bytes)
    {
        const fs::path path = m_temp.Path() / name;
        WriteWholeFile(path, bytes);
        return path;
    }
    std::string At(const std::string& relative) const
    {
        return (m_temp.Path() / relative).string();
    }

    TempDir m_temp;
};

TEST_F(DataSourceTest, PathSplitsIntoArchiveAndMemberOnlyAtAnExistingZip)
{
    File("pack.zip", "");
    File("PACK2.ZIP", "");
    File("a.zip", "");
    File("c.zip:d.zip", ""); // a colon is legal in a file name
    fs::create_directory(m_temp.Path() / "folder.zip");
    struct Case
    {
        const char* name;
        std::string input;
        DataSourceKind kind;
        std::string path;
        std::string member;
    };
    const Case cases[] = {
        {"member", At("pack.zip:game.tap"), DataSourceKind::zip_member, At("pack.zip"), "game.tap"},
        {"member in a folder, any case", At("PACK2.ZIP:dir/game.tap"), DataSourceKind::zip_member,
         At("PACK2.ZIP"), "dir/game.tap"},
        {"colon at the end", At("pack.zip:"), DataSourceKind::file, At("pack.zip:"), ""},
        {"plain archive", At("pack.zip"), DataSourceKind::file, At("pack.zip"), ""},
        {"archive missing", At("missing.zip:game.tap"), DataSourceKind::file,
         At("missing.zip:game.tap"), ""},
        {"archive is a folder", At("folder.zip:game.tap"), DataSourceKind::file,
         At("folder.zip:game.tap"), ""},
        {"member containing .zip:", At("a.zip:b.zip:c"), DataSourceKind::zip_member, At("a.zip"),
         "b.zip:c"},
        {"archive name containing .zip:", At("c.zip:d.zip:e"), DataSourceKind::zip_member,
         At("c.zip:d.zip"), "e"},
        {"plain file", At("game.tap"), DataSourceKind::file, At("game.tap"), ""},
        {"no archive name", ".zip:x", DataSourceKind::file, ".zip:x", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataSource source(c.input);
        EXPECT_EQ(source.GetKind(), c.kind);
        EXPECT_EQ(source.GetPath(), c.path);
        EXPECT_EQ(source.GetMember(), c.member);
        EXPECT_EQ(source.GetFullPath(), c.input);
        EXPECT_EQ(source.GetPathUtf8(), c.input);
    }
}

TEST_F(DataSourceTest, SetPathKeepsStatusDataTypeAndExtensions)
{
    DataSource source;
    EXPECT_EQ(source.GetKind(), DataSourceKind::none);
    EXPECT_EQ(source.GetFileType(), FileType::unknown);
    EXPECT_EQ(source.GetStatus(), TQError::ok);
    ASSERT_FALSE(source.Load(kMaximum)) << "a source without a path loads nothing";
    EXPECT_EQ(source.GetStatus(), TQError::error_opening_file);
    source.TakeData(Bytes("abc"));
    source.SetFileType(FileType::tap);
    source.SetAcceptedExtensions({".tap"});
    source.SetPath(At("x.tap"));
    EXPECT_EQ(source.GetStatus(), TQError::error_opening_file);
    EXPECT_EQ(source.GetData(), Bytes("abc"));
    EXPECT_EQ(source.GetFileType(), FileType::tap);
    EXPECT_EQ(source.GetAcceptedExtensions(), std::vector<std::string>{".tap"});
}

TEST_F(DataSourceTest, DisplayNameIsTheMemberOrTheLastPathPart)
{
    File("pack.zip", "");
    struct Case
    {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"/dir/game.tap", "game.tap"},
        {"C:\\dir\\game.tap", "game.tap"},
        {"name", "name"},
        {At("pack.zip:dir/game.tap"), "dir/game.tap"},
        {"/dir/odd:name.tap", "odd:name.tap"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(DataSource(c.input).GetDisplayName(), c.expected);
    }
}

TEST_F(DataSourceTest, PlainFileLoadsWithinTheMaximumAndEmptiesDataOnFailure)
{
    const fs::path path = File("game.tap", "0123456789");
    DataSource source(path.string());
    ASSERT_TRUE(source.Load(10));
    EXPECT_EQ(source.GetStatus(), TQError::ok);
    EXPECT_EQ(source.GetData(), Bytes("0123456789"));

    EXPECT_FALSE(source.Load(9));
    EXPECT_EQ(source.GetStatus(), TQError::error_opening_file);
    EXPECT_TRUE(source.GetData().empty());

    DataSource missing(At("missing.tap"));
    EXPECT_FALSE(missing.Load(kMaximum));
    EXPECT_EQ(missing.GetStatus(), TQError::error_opening_file);
}

TEST_F(DataSourceTest, PlainZipWithAcceptedExtensionsTakesTheFirstFittingMember)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> accepted;
        uint64_t maximum;
        DataSourceKind kind;
        std::string member;
        std::string bytes; // expected data; "<archive>" for the archive's own bytes
    };
    const Case cases[] = {
        {"first match, case ignored",
         {".tap"},
         kMaximum,
         DataSourceKind::zip_member,
         "game.TAP",
         "GAME-LONGER"},
        {"scripts are never chosen unnamed",
         {".lua", ".asm", ".txt"},
         kMaximum,
         DataSourceKind::zip_member,
         "readme.txt",
         "hello"},
        {"list order does not matter, archive order does",
         {".tzx", ".tap"},
         kMaximum,
         DataSourceKind::zip_member,
         "game.TAP",
         "GAME-LONGER"},
        {"too-large member passed over, one at the maximum taken",
         {".tap"},
         5,
         DataSourceKind::zip_member,
         "other.tap",
         "OTHER"},
        {"no member of that kind: the archive's bytes",
         {".dsk"},
         kMaximum,
         DataSourceKind::file,
         "",
         "<archive>"},
        {"no accepted extensions: the archive's bytes",
         {},
         kMaximum,
         DataSourceKind::file,
         "",
         "<archive>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const fs::path archive = temp.Path() / "pack.zip";
        WriteZipArchive(archive, {{"boot.lua", "os.exit()"},
                                  {"main.asm", "org 0"},
                                  {"readme.txt", "hello"},
                                  {"dir.tap/notes", "no extension of its own"},
                                  {"game.TAP", "GAME-LONGER"},
                                  {"other.tap", "OTHER"},
                                  {"small.tap", "tiny"}});
        DataSource source(archive.string());
        source.SetAcceptedExtensions(c.accepted);
        ASSERT_TRUE(source.Load(c.maximum)) << static_cast<int>(source.GetStatus());
        EXPECT_EQ(source.GetStatus(), TQError::ok);
        EXPECT_EQ(source.GetKind(), c.kind);
        EXPECT_EQ(source.GetMember(), c.member);
        const std::string expected =
            c.bytes == "<archive>" ? testsupport::ReadWholeFile(archive) : c.bytes;
        EXPECT_EQ(source.GetData(), Bytes(expected));
        if (c.kind == DataSourceKind::zip_member)
        {
            EXPECT_EQ(source.GetFullPath(), archive.string() + ":" + c.member);
        }
    }
}

TEST_F(DataSourceTest, NamedMemberLoadsUpToTheMaximumByteForByte)
{
    const fs::path archive = m_temp.Path() / "pack.zip";
    const std::string big(1000, 'x');
    WriteZipArchive(archive, {{"dir/game.tap", big}, {"empty.tap", ""}});
    struct Case
    {
        const char* name;
        std::string member;
        uint64_t maximum;
        bool loaded;
        TQError status;
        size_t size;
    };
    const Case cases[] = {
        {"exactly the maximum", "dir/game.tap", 1000, true, TQError::ok, 1000},
        {"one byte over", "dir/game.tap", 999, false, TQError::snapshot_bad_size, 0},
        {"backslash equals slash", "dir\\game.tap", 1000, true, TQError::ok, 1000},
        {"doubled separator", "dir//game.tap", 1000, true, TQError::ok, 1000},
        {"letter case counts", "DIR/game.tap", 1000, false, TQError::error_opening_file, 0},
        {"missing member", "other.tap", 1000, false, TQError::error_opening_file, 0},
        {"empty member", "empty.tap", 1000, true, TQError::ok, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataSource source(archive.string() + ":" + c.member);
        ASSERT_EQ(source.GetKind(), DataSourceKind::zip_member);
        source.TakeData(Bytes("stale"));
        EXPECT_EQ(source.Load(c.maximum), c.loaded);
        EXPECT_EQ(source.GetStatus(), c.status);
        EXPECT_EQ(source.GetData().size(), c.size);
        if (c.loaded && c.size > 0)
        {
            EXPECT_EQ(source.GetData(), Bytes(big));
        }
    }
}

TEST_F(DataSourceTest, TheChosenMemberLoadsNotAnEarlierOneOfTheSameName)
{
    // An oversized a.tap, then a fitting one: the search passes the first by, and the load must
    // read the one the search took.
    const fs::path archive = m_temp.Path() / "twins.zip";
    WriteZipArchive(archive, {{"a.tap", std::string(100, 'x')}, {"a.tap", "small"}});
    DataSource chosen(archive.string());
    chosen.SetAcceptedExtensions({".tap"});
    ASSERT_TRUE(chosen.Load(10)) << static_cast<int>(chosen.GetStatus());
    EXPECT_EQ(chosen.GetMemberIndex(), std::optional<uint64_t>(1));
    EXPECT_EQ(chosen.GetData(), Bytes("small"));
    // The same source loads the same member again.
    ASSERT_TRUE(chosen.Load(10));
    EXPECT_EQ(chosen.GetData(), Bytes("small"));

    // Named by the user, a member is the first of its name.
    DataSource named(archive.string() + ":a.tap");
    EXPECT_EQ(named.GetMemberIndex(), std::nullopt);
    EXPECT_FALSE(named.Load(10));
    EXPECT_EQ(named.GetStatus(), TQError::snapshot_bad_size);
}

TEST_F(DataSourceTest, DamagedArchivesAreReportedNotTrusted)
{
    const std::string content = "The quick brown fox jumps over the lazy dog, stored as it is.";
    const fs::path good = m_temp.Path() / "good.zip";
    WriteZipArchive(good, {{"game.tap", content, true}});
    const std::string archive = testsupport::ReadWholeFile(good);
    const size_t at = archive.find(content);
    ASSERT_NE(at, std::string::npos);

    std::string flipped = archive;
    flipped[at + 10] ^= 0x01;
    struct Case
    {
        const char* name;
        std::string bytes;
        TQError status;
    };
    const Case cases[] = {
        {"garbage", std::string(200, '\x55'), TQError::error_opening_file},
        {"empty file", "", TQError::error_opening_file},
        {"cut in the middle", archive.substr(0, archive.size() / 2), TQError::error_opening_file},
        {"data changed under its CRC", flipped, TQError::incomplete_file},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path path = File("damaged.zip", c.bytes);
        DataSource source(path.string() + ":game.tap");
        ASSERT_EQ(source.GetKind(), DataSourceKind::zip_member);
        EXPECT_FALSE(source.Load(kMaximum));
        EXPECT_EQ(source.GetStatus(), c.status);
        EXPECT_TRUE(source.GetData().empty());
    }
}

TEST_F(DataSourceTest, InMemorySourcesCheckTheirBytesAndCopyThemToACallersVector)
{
    DataSource source;
    source.SetInMemory("block");
    EXPECT_EQ(source.GetKind(), DataSourceKind::memory);
    EXPECT_FALSE(source.Load(kMaximum)) << "no bytes";
    EXPECT_EQ(source.GetStatus(), TQError::snapshot_bad_size);

    const std::string text = "12345";
    source.SetInMemoryData(memview(text), "block");
    EXPECT_EQ(source.GetStatus(), TQError::ok);
    EXPECT_FALSE(source.Load(4));
    EXPECT_EQ(source.GetStatus(), TQError::snapshot_bad_size);
    EXPECT_EQ(source.GetData(), Bytes(text)) << "a failed check keeps the bytes in memory";
    ASSERT_TRUE(source.Load(5));

    std::vector<uint8_t> elsewhere = Bytes("old");
    ASSERT_TRUE(source.Load(elsewhere, 5));
    EXPECT_EQ(elsewhere, Bytes(text));
    EXPECT_EQ(source.GetData(), Bytes(text));
}

TEST_F(DataSourceTest, LoadIntoACallersVectorLeavesTheSourceEmpty)
{
    const fs::path path = File("inc.bin", "abc");
    DataSource source(path.string());
    std::vector<uint8_t> destination;
    ASSERT_TRUE(source.Load(destination, 65536));
    EXPECT_EQ(destination, Bytes("abc"));
    EXPECT_TRUE(source.GetData().empty());
}

TEST_F(DataSourceTest, DummyNameCarriesTheType)
{
    struct Case
    {
        FileType type;
        const char* name;
    };
    const Case cases[] = {{FileType::sna, "dummy.sna"},
                          {FileType::szx, "dummy.szx"},
                          {static_cast<FileType>(28), "dummy.???"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataSource source;
        source.SetDummyName(c.type);
        EXPECT_EQ(source.GetKind(), DataSourceKind::memory);
        EXPECT_EQ(source.GetFileType(), c.type);
        EXPECT_EQ(source.GetFullPath(), c.name);
        EXPECT_TRUE(source.GetMember().empty());
    }
}

TEST_F(DataSourceTest, SHA1FollowsTheBytesOfTheLastLoad)
{
    const fs::path path = File("a.bin", "abc");
    DataSource source(path.string());
    ASSERT_TRUE(source.Load(kMaximum));
    EXPECT_EQ(source.GetSHA1(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    WriteWholeFile(path, "");
    ASSERT_TRUE(source.Load(kMaximum));
    EXPECT_EQ(source.GetSHA1(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    source.TakeData(Bytes("abc"));
    EXPECT_EQ(source.GetSHA1(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(DataSourceTest, ReadOnlyMeansNoWritePermissionBit)
{
    const fs::path path = File("game.tap", "x");
    const fs::path archive = m_temp.Path() / "pack.zip";
    WriteZipArchive(archive, {{"game.tap", "x"}});
    DataSource file(path.string());
    DataSource member(archive.string() + ":game.tap");
    EXPECT_FALSE(file.IsReadOnly());
    EXPECT_FALSE(member.IsReadOnly());
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(archive, fs::perms::owner_read);
    EXPECT_TRUE(file.IsReadOnly());
    EXPECT_TRUE(member.IsReadOnly());
    EXPECT_FALSE(DataSource(At("missing.tap")).IsReadOnly());
    DataSource memory;
    memory.SetInMemory(path.string());
    EXPECT_FALSE(memory.IsReadOnly());
}

TEST_F(DataSourceTest, CopiesCarryEveryField)
{
    const fs::path archive = m_temp.Path() / "pack.zip";
    WriteZipArchive(archive, {{"game.tap", "GAME"}});
    auto source = std::make_shared<DataSource>(archive.string() + ":game.tap");
    source->SetAcceptedExtensions({".tap"});
    ASSERT_TRUE(source->Load(kMaximum));
    const std::string digest = source->GetSHA1();
    DataSource copy = *source;
    EXPECT_EQ(copy.GetFullPath(), source->GetFullPath());
    EXPECT_EQ(copy.GetMember(), "game.tap");
    EXPECT_EQ(copy.GetKind(), DataSourceKind::zip_member);
    EXPECT_EQ(copy.GetData(), Bytes("GAME"));
    EXPECT_EQ(copy.GetSHA1(), digest);
    EXPECT_EQ(copy.GetAcceptedExtensions(), source->GetAcceptedExtensions());
}

} // namespace
