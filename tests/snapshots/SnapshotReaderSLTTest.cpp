// The SLT reader on files built here: where the signature must stand after each Z80 version, the
// level table and the data it places, and levels expanded into memory as the running program
// asks for them. The other program's dump reads the same files: its level sizes and digests must
// be our expansions.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "SnapshotTestKit.h"
#include "snapshots/SnapshotReaderSLT.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

using namespace snaptest;

namespace
{

struct Entry
{
    uint16_t type;
    uint16_t level;
    std::vector<uint8_t> data; // in the data area for type 1; a type-1 length of its own below
    std::optional<uint32_t> length = std::nullopt;
};

void PutLong(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// The signature, the table with its end entry and the data of the type-1 entries.
std::vector<uint8_t> SLTPart(const std::vector<Entry>& entries)
{
    std::vector<uint8_t> out = {0, 0, 0, 'S', 'L', 'T'};
    for (const Entry& e : entries)
    {
        out.insert(out.end(), {static_cast<uint8_t>(e.type), static_cast<uint8_t>(e.type >> 8),
                               static_cast<uint8_t>(e.level), static_cast<uint8_t>(e.level >> 8)});
        PutLong(out, e.length.value_or(e.type == 1 ? static_cast<uint32_t>(e.data.size()) : 0));
    }
    out.insert(out.end(), 8, 0);
    for (const Entry& e : entries)
        if (e.type == 1)
            Append(out, e.data);
    return out;
}

// The 48 KB from $4000 that the Z80 parts hold: each page its own pattern.
std::vector<uint8_t> PatternRAM()
{
    std::vector<uint8_t> ram(49152);
    for (size_t i = 0; i < ram.size(); ++i)
        ram[i] = static_cast<uint8_t>((i / 16384) * 40 + (i % 97 < 60 ? 0 : i % 7));
    return ram;
}

// A version 2 (23) or 3 (54) Z80 part, 48K, whose block list ends at the signature's first word.
std::vector<uint8_t> Z80Part(uint16_t length, bool compress)
{
    std::vector<uint8_t> out =
        Z80Extra{.length = length, .pc = 0x8000, .pad = false}.Build(Z80Header{});
    const std::vector<uint8_t> ram = PatternRAM();
    const std::span<const uint8_t> all(ram);
    Append(out, Z80Block(8, all.subspan(0, 16384), compress));
    Append(out, Z80Block(4, all.subspan(16384, 16384), compress));
    Append(out, Z80Block(5, all.subspan(32768, 16384), compress));
    return out;
}

std::vector<uint8_t> BuildSLT(const std::vector<Entry>& entries, uint16_t length = 54,
                              bool compress = true)
{
    std::vector<uint8_t> file = Z80Part(length, compress);
    Append(file, SLTPart(entries));
    return file;
}

// ED ED n v is n copies of v, every other byte itself; a run cut short stays as it is: the
// expansion written here from the format's description alone.
std::vector<uint8_t> Expand(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size();)
    {
        if (data[i] == 0xED && i + 3 < data.size() && data[i + 1] == 0xED)
        {
            out.insert(out.end(), data[i + 2], data[i + 3]);
            i += 4;
        }
        else
        {
            out.push_back(data[i++]);
        }
    }
    return out;
}

class SnapshotReaderSLTTest : public ::testing::Test
{
protected:
    TQError Load(const std::vector<uint8_t>& bytes)
    {
        LogCapture::Get().Clear();
        host.fileInfo.Clear();
        reader = std::make_unique<SnapshotReaderSLT>(host, MakeSource(bytes, "t.slt"));
        return reader->Load();
    }

    SettingsGuard settings;
    FakeHost host;
    std::unique_ptr<SnapshotReaderSLT> reader;
};

TEST_F(SnapshotReaderSLTTest, SignatureStandsWhereTheZ80PartEnds)
{
    const std::vector<uint8_t> ram = PatternRAM();
    Z80Header v1;
    v1.flags = 0x04 | 0x20; // compressed
    std::vector<uint8_t> compressed_v1 = v1.Build();
    Append(compressed_v1, CompressED(ram));
    std::vector<uint8_t> big_levels = compressed_v1;
    std::vector<uint8_t> with_marker = compressed_v1;
    with_marker.insert(with_marker.end(), {0x00, 0xED, 0xED, 0x00});
    v1.flags = 0x04;
    std::vector<uint8_t> stored_v1 = v1.Build();
    Append(stored_v1, ram);
    const std::vector<uint8_t> tail = SLTPart({{1, 1, {1, 2, 3}}});

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        TQError expected;
        const char* error;
    };
    std::vector<uint8_t> bad_signature = BuildSLT({{1, 1, {1}}});
    bad_signature[Z80Part(54, true).size() + 5] = 'X';
    std::vector<Case> cases = {
        {"version 3", BuildSLT({{1, 1, {1, 2, 3}}}), TQError::ok, nullptr},
        {"version 2", BuildSLT({{1, 1, {1, 2, 3}}}, 23), TQError::ok, nullptr},
        {"version 3 stored", BuildSLT({{1, 1, {1, 2, 3}}}, 54, false), TQError::ok, nullptr},
        // The compressed version 1 data ends its part where the 48 KB are full.
        {"version 1 compressed", compressed_v1, TQError::ok, nullptr},
        // Data and levels together longer than the 48 KB a version 1 dump can hold.
        {"version 1 compressed, large levels", big_levels, TQError::ok, nullptr},
        {"version 1 with its end marker", with_marker, TQError::bad_snapshot,
         "[SLTR] Missing SLT signature"},
        {"version 1 stored", stored_v1, TQError::incomplete_file,
         "[SLTR] Insufficient length for the SLT signature"},
        // The signature and one byte more must fit.
        {"signature at the very end", Z80Part(54, true), TQError::incomplete_file,
         "[SLTR] Insufficient length for the SLT signature"},
        {"wrong signature", bad_signature, TQError::bad_snapshot, "[SLTR] Missing SLT signature"},
        {"damaged Z80 part", std::vector<uint8_t>(20, 0), TQError::snapshot_bad_size,
         "[SLTR] SLT could not decode the initial Z80 snapshot section"},
    };
    Append(cases[3].bytes, tail);
    Append(cases[4].bytes, SLTPart({{1, 1, std::vector<uint8_t>(3, 0xAB)},
                                    {1, 2, std::vector<uint8_t>(60000, 1)}}));
    Append(cases[5].bytes, tail);
    Append(cases[7].bytes, std::vector<uint8_t>{0, 0, 0, 'S', 'L', 'T'});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TQError result = Load(c.bytes);
        if (c.expected == TQError::snapshot_bad_size)
            EXPECT_NE(result, TQError::ok);
        else
            EXPECT_EQ(result, c.expected);
        if (c.error != nullptr)
        {
            EXPECT_EQ(LogCapture::Get().Find(c.error), 2);
            EXPECT_TRUE(reader->GetLevels().empty());
            continue;
        }
        EXPECT_EQ(host.Spectrum()->GetRAM(), ram);
        ASSERT_FALSE(reader->GetLevels().empty());
        EXPECT_EQ(reader->GetLevels()[0].length, 3u);
        EXPECT_EQ(LogCapture::Get().Find("[SLTR] Snapshot includes " +
                                         std::to_string(reader->GetLevels().size()) +
                                         " SLT data blocks"),
                  0);
    }
}

TEST_F(SnapshotReaderSLTTest, TablePlacesTheDataOfItsLevels)
{
    std::vector<uint8_t> cut = BuildSLT({{1, 4, {1, 2, 3}}});
    cut.pop_back();
    // The end entry as the last eight bytes: not read, so the data is taken from it.
    std::vector<uint8_t> end_last = Z80Part(54, true);
    Append(end_last, std::vector<uint8_t>{0, 0, 0, 'S', 'L', 'T', 1, 0, 9, 0, 8, 0, 0, 0});
    end_last.insert(end_last.end(), 8, 0);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        TQError expected;
        std::vector<std::pair<uint16_t, uint32_t>> levels; // level, length
        std::vector<std::string> lines;                    // with their severity first
    };
    const Case cases[] = {
        {"levels in table order",
         BuildSLT({{1, 2, {5, 5}}, {1, 1, {7}}, {1, 300, {}}}),
         TQError::ok,
         {{2, 2}, {1, 1}, {300, 0}},
         {"0[SLTR] Adding SLT level #300", "0[SLTR] Snapshot includes 3 SLT data blocks"}},
        {"other types are skipped and hold no data",
         BuildSLT({{3, 1, {}, 1000}, {1, 1, {9, 8}}}),
         TQError::ok,
         {{1, 2}},
         {"1[SLTR]   Ignoring SLT data type 3"}},
        {"data past the file",
         cut,
         TQError::bad_snapshot,
         {},
         {"2[SLTR]   Level #4 - length 3 bytes - would go off the end of the file"}},
        {"end entry as the last bytes", end_last, TQError::ok, {{9, 8}}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.bytes), c.expected);
        std::vector<std::pair<uint16_t, uint32_t>> levels;
        for (const SnapshotReaderSLT::Level& level : reader->GetLevels())
            levels.emplace_back(level.level, level.length);
        EXPECT_EQ(levels, c.levels);
        for (const std::string& line : c.lines)
            EXPECT_EQ(LogCapture::Get().Find(line.substr(1)), line[0] - '0') << line;
    }
}

TEST_F(SnapshotReaderSLTTest, LevelsExpandIntoMemoryThroughThePageMaps)
{
    std::vector<uint8_t> full;
    for (int i = 0; i < 257; ++i)
        full.insert(full.end(), {0xED, 0xED, 255, static_cast<uint8_t>(i)});
    full.insert(full.end(), {0xED, 0xED, 1, 0xAA, 0x77}); // the 65,536th byte, then ignored
    std::vector<uint8_t> over = full;
    over[over.size() - 3] = 2;
    std::vector<uint8_t> wrapping(32);
    for (size_t i = 0; i < wrapping.size(); ++i)
        wrapping[i] = static_cast<uint8_t>(0x80 + i);

    ASSERT_EQ(Load(BuildSLT({{1, 1, {1, 0xED, 0xED, 5, 0x42, 0xED, 2, 3, 0xED, 0xED, 9}},
                             {1, 1, {0x99}},
                             {1, 2, full},
                             {1, 3, over},
                             {1, 4, wrapping},
                             {1, 5, {}},
                             {1, 256, {0x11}}})),
              TQError::ok);
    Speccy48& m = *host.Spectrum();
    struct Case
    {
        const char* name;
        uint16_t address;
        uint8_t level;
        TQError expected;
        std::vector<uint8_t> written; // from the address on
    };
    // A lone ED and a run cut after its count byte are literal bytes.
    const Case cases[] = {
        {"runs and literals; the first of two equal levels",
         0x9000,
         1,
         TQError::ok,
         {1, 0x42, 0x42, 0x42, 0x42, 0x42, 0xED, 2, 3, 0xED, 0xED, 9}},
        {"exactly 64 KB", 0x4000, 2, TQError::ok, {}},
        {"past 64 KB", 0x4000, 3, TQError::bad_snapshot, {}},
        {"wrapping to the ROM", 0xFFF0, 4, TQError::ok, {}},
        {"empty level", 0x8000, 5, TQError::ok, {}},
        {"level 256 cannot be asked for", 0x8000, 0, TQError::not_found, {}},
        {"unknown level", 0x8000, 9, TQError::not_found, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture::Get().Clear();
        host.fileInfo.Clear();
        std::vector<uint8_t> memory(65536);
        for (uint32_t a = 0; a < 65536; ++a)
            memory[a] = m.ReadByte(static_cast<uint16_t>(a));
        const uint16_t pc = m.GetZ80().PC;
        const uint16_t hl = m.GetZ80().HL();

        EXPECT_EQ(reader->LoadLevel(c.address, c.level), c.expected);
        EXPECT_EQ(LogCapture::Get().Find("[SLTR] SLT Level " + std::to_string(c.level) +
                                         " is being requested"),
                  0);
        std::vector<uint8_t> expected = memory;
        if (c.level == 2)
        {
            // 64 KB from $4000 wrap round: the ROM takes what falls on it.
            const std::vector<uint8_t> level = Expand(full);
            for (uint32_t k = 0; k < 65536; ++k)
            {
                const auto address = static_cast<uint16_t>(c.address + k);
                if (address >= 0x4000)
                    expected[address] = level[k];
            }
        }
        else if (c.level == 4)
        {
            std::copy_n(wrapping.begin(), 16, expected.begin() + 0xFFF0);
        }
        std::copy(c.written.begin(), c.written.end(), expected.begin() + c.address);
        for (uint32_t a = 0; a < 65536; ++a)
            ASSERT_EQ(m.ReadByte(static_cast<uint16_t>(a)), expected[a]) << a;
        EXPECT_EQ(m.GetZ80().PC, pc);
        EXPECT_EQ(m.GetZ80().HL(), hl);
        const char* failure =
            c.expected == TQError::not_found ? "[SLTR] Unable to find the level in the SLT data"
            : c.expected == TQError::bad_snapshot ? "[SLTR] Unable to decompress the SLT level"
                                                  : "[SLTR] SLT level decompressed successfully";
        EXPECT_GE(LogCapture::Get().Find(failure), 0);
    }
}

// The other program's dump lists every level as "slt_level_<n> size: 0x<hex>, sha1: <digest>".
TEST_F(SnapshotReaderSLTTest, OtherProgramExpandsTheLevelsAsWeDo)
{
    if (!testsupport::HasTool("snapdump"))
        GTEST_SKIP() << "snapdump not installed (Debian package fuse-emulator-utils)";
    std::vector<uint8_t> long_run;
    for (int i = 0; i < 300; ++i)
        long_run.insert(long_run.end(), {0xED, 0xED, static_cast<uint8_t>(i), 0xED});
    // The other program gives entries of other types data of their length; ours have none, so
    // they are written with length 0 here.
    const std::vector<Entry> entries = {
        {1, 1, {1, 2, 3, 0xED, 0xED, 10, 0x55, 4}},
        {3, 7, {}},
        {1, 2, {0xED, 0xED, 0, 7, 0xED, 1, 2}},
        {1, 3, {0xED, 0xED, 0xED, 0xED, 2, 3, 0xED}},
        {1, 4, long_run},
    };
    testsupport::TempDir dir;
    for (const auto& [version, compress] :
         {std::pair<uint16_t, bool>{54, true}, {54, false}, {23, true}})
    {
        SCOPED_TRACE(std::to_string(version) + (compress ? " compressed" : " stored"));
        const std::vector<uint8_t> file = BuildSLT(entries, version, compress);
        const std::filesystem::path path = dir.Path() / "t.slt";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        const std::optional<std::string> dump =
            testsupport::RunCommand("snapdump " + testsupport::ShellQuoted(path));
        ASSERT_TRUE(dump.has_value());

        ASSERT_EQ(Load(file), TQError::ok);
        std::map<int, std::pair<size_t, std::string>> theirs;
        const std::regex line(R"(slt_level_(\d+) size: 0x([0-9A-Fa-f]+), sha1: ([0-9a-f]{40}))");
        for (std::sregex_iterator it(dump->begin(), dump->end(), line), end; it != end; ++it)
            theirs[std::stoi((*it)[1])] = {std::stoul((*it)[2], nullptr, 16), (*it)[3]};
        ASSERT_EQ(theirs.size(), reader->GetLevels().size()) << *dump;
        for (const Entry& e : entries)
        {
            if (e.type != 1)
                continue;
            SCOPED_TRACE(e.level);
            // Ours: the level put into RAM at $4000 and read back.
            ASSERT_EQ(reader->LoadLevel(0x4000, static_cast<uint8_t>(e.level)), TQError::ok);
            const size_t size = Expand(e.data).size();
            std::vector<uint8_t> ours(size);
            for (size_t k = 0; k < size; ++k)
                ours[k] = host.Spectrum()->ReadByte(static_cast<uint16_t>(0x4000 + k));
            EXPECT_EQ(theirs[e.level].first, size);
            EXPECT_EQ(theirs[e.level].second, SHA1(ours));
        }
    }
}

} // namespace
