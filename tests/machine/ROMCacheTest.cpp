#include "machine/ROMCache.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Folders.h"
#include "support/TestData.h"

namespace
{

std::vector<uint8_t> Pattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string Quoted(const std::filesystem::path& path)
{
    return "\"" + path.string() + "\"";
}

// A cache over a temporary support folder with its own configured files and captured log.
class ROMCacheTest : public ::testing::Test
{
protected:
    ROMCacheTest() { std::filesystem::create_directory(Roms()); }

    std::filesystem::path Roms() const { return m_base.Path() / "Roms"; }
    std::filesystem::path Other(const char* name) const { return m_base.Path() / name; }

    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> texts;
        for (const auto& [severity, text] : logs)
        {
            EXPECT_EQ(severity, 1) << text;
            texts.push_back(text);
        }
        return texts;
    }

    static std::string Warning(const std::filesystem::path& path)
    {
        return "[ROMC] Warning - unable to read ROM: " + Quoted(path);
    }

    testsupport::TempDir m_base;
    std::map<RomId, std::filesystem::path> configured;
    std::vector<std::pair<int32_t, std::string>> logs;
    ROMCache cache{ROMCache::Sources{
        [this] { return Roms(); },
        [this](RomId id) -> std::optional<std::filesystem::path>
        {
            auto found = configured.find(id);
            return found == configured.end() ? std::nullopt : std::optional(found->second);
        },
        [this](LogSeverity severity, const std::string& text)
        { logs.emplace_back(static_cast<int32_t>(severity), text); },
    }};
};

TEST_F(ROMCacheTest, DefaultFileInTheRomsFolder)
{
    const auto contents = Pattern(4096, 1);
    WriteBytes(Roms() / "zx80.rom", contents);
    ROMImage image;
    ASSERT_TRUE(cache.GetROM(7, image));
    EXPECT_EQ(image.data, contents);
    EXPECT_EQ(image.romId, RomId::zx80);
    EXPECT_FALSE(image.custom);
    EXPECT_TRUE(logs.empty());
}

TEST_F(ROMCacheTest, FileLengthAgainstTheROMSize)
{
    struct Case
    {
        const char* name;
        std::size_t length;
        bool accepted;
    };
    const Case cases[] = {
        {"exact", 16384, true},
        {"one byte long: cut", 16385, true},
        {"much longer: cut", 65536, true},
        {"one byte short", 16383, false},
        {"empty", 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TempDir base;
        std::filesystem::create_directory(base.Path() / "Roms");
        const auto file = base.Path() / "Roms" / "48.rom";
        const auto contents = Pattern(c.length, 3);
        WriteBytes(file, contents);
        std::vector<std::pair<int32_t, std::string>> case_logs;
        ROMCache case_cache({[&] { return base.Path() / "Roms"; }, nullptr,
                             [&](LogSeverity severity, const std::string& text)
                             { case_logs.emplace_back(static_cast<int32_t>(severity), text); }});

        ROMImage image;
        ASSERT_TRUE(case_cache.GetROM(0, image));
        ASSERT_EQ(image.data.size(), 16384u);
        EXPECT_FALSE(image.custom);
        if (c.accepted)
        {
            EXPECT_TRUE(std::equal(image.data.begin(), image.data.end(), contents.begin()));
            EXPECT_EQ(image.romId, RomId::spectrum48);
            EXPECT_TRUE(case_logs.empty());
        }
        else
        {
            EXPECT_EQ(image.data, std::vector<uint8_t>(16384, 0xFF));
            EXPECT_EQ(image.romId, RomId::none);
            EXPECT_EQ(case_logs,
                      (std::vector<std::pair<int32_t, std::string>>{{1, Warning(file)}}));
        }
    }
}

TEST_F(ROMCacheTest, ConfiguredFileComesFirstAndIsMarkedCustom)
{
    const auto custom = Pattern(8192, 9);
    WriteBytes(Other("my81.rom"), custom);
    WriteBytes(Roms() / "zx81.rom", Pattern(8192, 50));
    configured[RomId::zx81] = Other("my81.rom");
    ROMImage image;
    ASSERT_TRUE(cache.GetROM(8, image));
    EXPECT_EQ(image.data, custom);
    EXPECT_EQ(image.romId, RomId::zx81);
    EXPECT_TRUE(image.custom);
    EXPECT_TRUE(logs.empty());
}

TEST_F(ROMCacheTest, FailedConfiguredFileFallsBackToTheDefault)
{
    const auto standard = Pattern(8192, 4);
    WriteBytes(Roms() / "ace.rom", standard);
    WriteBytes(Other("short.rom"), Pattern(100, 0));
    configured[RomId::jupiter_ace] = Other("short.rom");
    ROMImage image;
    ASSERT_TRUE(cache.GetROM(13, image));
    EXPECT_EQ(image.data, standard);
    EXPECT_EQ(image.romId, RomId::jupiter_ace);
    EXPECT_FALSE(image.custom);
    EXPECT_EQ(Warnings(), std::vector<std::string>{Warning(Other("short.rom"))});
}

TEST_F(ROMCacheTest, EmptyConfiguredPathTriesOnlyTheDefault)
{
    configured[RomId::spectrum48] = std::filesystem::path();
    ROMImage image;
    ASSERT_TRUE(cache.GetROM(0, image));
    EXPECT_EQ(Warnings(), std::vector<std::string>{Warning(Roms() / "48.rom")});
}

TEST_F(ROMCacheTest, BothFilesMissingGivesTwoWarningsAndFFBytes)
{
    configured[RomId::multiface128] = Other("gone.rom");
    ROMImage image;
    image.custom = true;
    ASSERT_TRUE(cache.GetROM(17, image));
    EXPECT_EQ(image.data, std::vector<uint8_t>(8192, 0xFF));
    EXPECT_EQ(image.romId, RomId::none);
    EXPECT_FALSE(image.custom);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{Warning(Other("gone.rom")),
                                                    Warning(Roms() / "mf128.rom")}));
}

TEST_F(ROMCacheTest, PlaceholdersWithoutAConfiguredFileAreFFBlocks)
{
    for (uint32_t id : {6u, 19u})
    {
        SCOPED_TRACE(id);
        logs.clear();
        ROMImage image;
        ASSERT_TRUE(cache.GetROM(id, image));
        EXPECT_EQ(image.data, std::vector<uint8_t>(16384, 0xFF));
        EXPECT_EQ(image.romId, RomId::none);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].first, 1);
        EXPECT_EQ(
            logs[0].second.rfind("[ROMC] Warning - unable to read ROM: \"" + Roms().string(), 0),
            0u)
            << logs[0].second;
    }
}

TEST_F(ROMCacheTest, EachROMIsReadOnlyOncePerCache)
{
    const auto first = Pattern(16384, 1);
    WriteBytes(Roms() / "128-0.rom", first);
    ROMImage a;
    ASSERT_TRUE(cache.GetROM(1, a));
    WriteBytes(Roms() / "128-0.rom", Pattern(16384, 2));
    ROMImage b;
    ASSERT_TRUE(cache.GetROM(1, b));
    EXPECT_EQ(b.data, first);

    // A missing ROM stays missing, without a second warning, even once the file turns up.
    ROMImage c;
    ASSERT_TRUE(cache.GetROM(2, c));
    EXPECT_EQ(logs.size(), 1u);
    WriteBytes(Roms() / "128-1.rom", Pattern(16384, 3));
    ROMImage d;
    ASSERT_TRUE(cache.GetROM(2, d));
    EXPECT_EQ(d.data, std::vector<uint8_t>(16384, 0xFF));
    EXPECT_EQ(logs.size(), 1u);
}

TEST_F(ROMCacheTest, CopiesBelongToTheCaller)
{
    WriteBytes(Roms() / "currah.rom", Pattern(2048, 5));
    ROMImage a;
    ASSERT_TRUE(cache.GetROM(14, a));
    a.data[0] ^= 0xFF;
    ROMImage b;
    ASSERT_TRUE(cache.GetROM(14, b));
    EXPECT_NE(a.data[0], b.data[0]);
}

TEST_F(ROMCacheTest, IdsOutsideTheTableAreRefused)
{
    for (uint32_t id : {20u, 255u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(id);
        ROMImage image;
        image.data = {1, 2, 3};
        EXPECT_FALSE(cache.GetROM(id, image));
        EXPECT_EQ(image.data, (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(logs.back().first, 2);
    }
    EXPECT_EQ(GetROMDescriptor(20), nullptr);
}

TEST_F(ROMCacheTest, ConcurrentFirstRequestsShareOneLoad)
{
    const auto contents = Pattern(16384, 8);
    WriteBytes(Roms() / "plus3-40-2.rom", contents);
    std::vector<ROMImage> images(8);
    std::vector<std::thread> threads;
    for (ROMImage& image : images)
        threads.emplace_back([&] { EXPECT_TRUE(cache.GetROM(11, image)); });
    for (std::thread& thread : threads)
        thread.join();
    for (const ROMImage& image : images)
    {
        EXPECT_EQ(image.data, contents);
        EXPECT_EQ(image.romId, RomId::plus3_rom2);
    }
    EXPECT_TRUE(logs.empty());
}

TEST(ROMCacheRealImagesTest, EveryShippedImageHasTheSizeOfItsRow)
{
    TOLCLI_REQUIRE_TESTDATA(spectrum48, "roms/48.rom");
    const std::filesystem::path roms = spectrum48.parent_path();
    std::vector<std::string> warnings;
    ROMCache cache({[&] { return roms; }, nullptr,
                    [&](LogSeverity, const std::string& text) { warnings.push_back(text); }});
    int loaded = 0;
    for (uint32_t id = 0; id < kRomIdCount; ++id)
    {
        const ROMDescriptor* row = GetROMDescriptor(id);
        ASSERT_NE(row, nullptr);
        const std::filesystem::path file = roms / row->defaultFile;
        if (std::string(row->defaultFile).empty() || !std::filesystem::is_regular_file(file))
            continue;
        SCOPED_TRACE(row->defaultFile);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        ROMImage image;
        ASSERT_TRUE(cache.GetROM(id, image));
        EXPECT_EQ(bytes.size(), row->size);
        EXPECT_EQ(image.data, bytes);
        EXPECT_EQ(image.romId, static_cast<RomId>(id));
        ++loaded;
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_GE(loaded, 17) << "the shared folder lists 17 images";
}

} // namespace
