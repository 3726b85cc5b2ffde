#include "foundation/CZip.h"

#include <gtest/gtest.h>

#include "support/TestData.h"
#include "support/ZipTestArchive.h"

namespace
{

namespace fs = std::filesystem;

TEST(CZipTest, ZipExtensionIsExactlyDotZipInAnyCase)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    const Case cases[] = {{".zip", true},   {".ZIP", true}, {".Zip", true}, {"zip", false},
                          {".zipx", false}, {".zi", false}, {"", false},    {"azip", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CZip::IsZipExtension(c.text), c.expected);
    }
}

TEST(CZipTest, MemberNamesCompareAsPaths)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"dir/game.tap", "dir\\game.tap", true},  {"dir//game.tap", "dir/game.tap", true},
        {"dir\\/game.tap", "dir/game.tap", true}, {"Dir/game.tap", "dir/game.tap", false},
        {"/dir/game.tap", "dir/game.tap", false}, {"dir/game.tap/", "dir/game.tap", false},
        {"game.tap", "game.tap", true},           {"game.tap", "game.ta", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CZip::AreSameMemberNames(c.a, c.b), c.same);
    }
}

TEST(CZipTest, WalksMembersInArchiveOrderWithNamesAndSizes)
{
    testsupport::TempDir temp;
    const fs::path path = temp.Path() / "walk.zip";
    const std::string long_name = std::string(300, 'n') + ".tap";
    testsupport::WriteZipArchive(
        path,
        {{"first.tap", "12345"}, {"sub/second.sna", std::string(4000, 'z')}, {long_name, "L"}});
    CZip zip(path);
    ASSERT_TRUE(zip.IsOpen());
    EXPECT_EQ(zip.GetArchivePath(), path);
    std::vector<std::pair<std::string, uint64_t>> seen;
    for (bool more = zip.GoToFirstEntry(); more; more = zip.GoToNextEntry())
    {
        ASSERT_EQ(zip.GetCurrentEntryInfo(), CZip::kOk);
        seen.emplace_back(zip.GetEntryName(), zip.GetEntryInfo().uncompressedSize);
    }
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {"first.tap", 5}, {"sub/second.sna", 4000}, {long_name, 1}};
    EXPECT_EQ(seen, expected);

    ASSERT_TRUE(zip.GoToFirstEntry());
    ASSERT_EQ(zip.GetCurrentEntryInfo(), CZip::kOk);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(zip.ReadCurrentEntry(bytes, 4), TQError::snapshot_bad_size);
    EXPECT_TRUE(bytes.empty()) << "nothing is allocated for a member over the maximum";
    EXPECT_EQ(zip.ReadCurrentEntry(bytes, 5), TQError::ok);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "12345");

    zip.Close();
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_TRUE(zip.GetArchivePath().empty());
    EXPECT_EQ(zip.GetCurrentEntryInfo(), CZip::kInternalError);
    EXPECT_FALSE(zip.GoToFirstEntry());
    zip.Close();
}

TEST(CZipTest, NonArchivesStayClosed)
{
    testsupport::TempDir temp;
    const fs::path text = temp.Path() / "text.zip";
    testsupport::WriteWholeFile(text, "PK\x03\x04 but nothing more");
    for (const fs::path& path : {text, temp.Path() / "missing.zip", temp.Path()})
    {
        SCOPED_TRACE(path.string());
        CZip zip(path);
        EXPECT_FALSE(zip.IsOpen());
        EXPECT_EQ(zip.GetCurrentEntryInfo(), CZip::kInternalError);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(zip.ReadCurrentEntry(bytes, 100), TQError::error_opening_file);
    }
    // A FIFO named like an archive is refused at once, not waited on for a writer.
    EXPECT_TRUE(testsupport::ReturnsDespiteFIFO(
        temp.Path() / "fifo.zip", [&] { EXPECT_FALSE(CZip(temp.Path() / "fifo.zip").IsOpen()); }));
}

TEST(CZipTest, MembersOfTheSameNameAreTheirOwnPlaces)
{
    testsupport::TempDir temp;
    const fs::path archive = temp.Path() / "twins.zip";
    testsupport::WriteZipArchive(archive, {{"a.z80", "first"}, {"b.sna", "b"}, {"a.z80", "third"}});
    CZip zip(archive);
    ASSERT_TRUE(zip.IsOpen());
    for (const auto& [index, bytes] : {std::pair{2, "third"}, {0, "first"}, {1, "b"}})
    {
        SCOPED_TRACE(index);
        ASSERT_TRUE(zip.GoToEntry(static_cast<uint64_t>(index)));
        EXPECT_EQ(zip.GetEntryIndex(), static_cast<uint64_t>(index));
        ASSERT_EQ(zip.GetCurrentEntryInfo(), CZip::kOk);
        std::vector<uint8_t> read;
        ASSERT_EQ(zip.ReadCurrentEntry(read, 100), TQError::ok);
        EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
    }
    EXPECT_FALSE(zip.GoToEntry(3));
}

} // namespace
