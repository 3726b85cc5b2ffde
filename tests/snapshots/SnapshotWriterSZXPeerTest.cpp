// Saving what was loaded from the shared SZX, SNA and Z80 files as SZX: the other program's dump
// must read our file as our machine stands and as it reads the source, our reader must take the
// file back to the same machine state, and the other program's converter must accept it.

#include <gtest/gtest.h>

#include <fstream>

#include "SnapshotTestKit.h"
#include "peripherals/AY8912.h"
#include "snapshots/SnapshotLoad.h"
#include "snapshots/SnapshotReader.h"
#include "snapshots/SnapshotWriterSZX.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

using namespace snaptest;
using testsupport::HasTool;
using testsupport::RunCommand;
using testsupport::ShellQuoted;

namespace
{

struct SourceFile
{
    const char* path;   // below the test-data folder
    const char* oracle; // below oracles/snapdump
    // Registers the other program reads differently from the source than we do (it takes AF of
    // files from one old converter with its bytes swapped).
    bool swappedAF;
};

// clang-format off
constexpr SourceFile kSources[] = {
    {"formats/szx/fuse-tape_16.szx",                 "formats_szx_fuse-tape_16.szx.txt",                 false},
    {"formats/szx/fuse-tape_16-uncompressed.szx",    "formats_szx_fuse-tape_16-uncompressed.szx.txt",    false},
    {"formats/szx/fuse-tape_48.szx",                 "formats_szx_fuse-tape_48.szx.txt",                 false},
    {"formats/szx/fuse-tape_48-uncompressed.szx",    "formats_szx_fuse-tape_48-uncompressed.szx.txt",    false},
    {"formats/szx/fuse-tape_128.szx",                "formats_szx_fuse-tape_128.szx.txt",                false},
    {"formats/szx/fuse-tape_128-uncompressed.szx",   "formats_szx_fuse-tape_128-uncompressed.szx.txt",   false},
    {"formats/szx/fuse-tape_plus2.szx",              "formats_szx_fuse-tape_plus2.szx.txt",              false},
    {"formats/szx/fuse-tape_plus2-uncompressed.szx", "formats_szx_fuse-tape_plus2-uncompressed.szx.txt", false},
    {"formats/szx/fuse-tape_plus2a.szx",             "formats_szx_fuse-tape_plus2a.szx.txt",             false},
    {"formats/szx/fuse-tape_plus3.szx",              "formats_szx_fuse-tape_plus3.szx.txt",              false},
    {"formats/szx/fuse-disk_plus3.szx",              "formats_szx_fuse-disk_plus3.szx.txt",              false},
    {"formats/libspectrum-test/empty.szx",           "formats_libspectrum-test_empty.szx.txt",           true},
    {"formats/libspectrum-test/random.szx",          "formats_libspectrum-test_random.szx.txt",          false},
    {"formats/derived-fuse-utils/fuse-tape_48.sna",  "formats_derived-fuse-utils_fuse-tape_48.sna.txt",  false},
    {"formats/derived-fuse-utils/fuse-tape_48.z80",  "formats_derived-fuse-utils_fuse-tape_48.z80.txt",  false},
    {"formats/derived-fuse-utils/fuse-tape_128.z80", "formats_derived-fuse-utils_fuse-tape_128.z80.txt", false},
    {"formats/derived-fuse-utils/fuse-tape_plus2a.z80", "formats_derived-fuse-utils_fuse-tape_plus2a.z80.txt", false},
    {"formats/derived-fuse-utils/fuse-tape_plus3.z80", "formats_derived-fuse-utils_fuse-tape_plus3.z80.txt", false},
    {"formats/derived-fuse-utils/int_skip-48k.z80",  "formats_derived-fuse-utils_int_skip-48k.z80.txt",  false},
    {"formats/libspectrum-test/empty.z80",           "formats_libspectrum-test_empty.z80.txt",           false},
    {"formats/libspectrum-test/plus3.z80",           "formats_libspectrum-test_plus3.z80.txt",           false},
    {"formats/sna/int_skip-48k.sna",                 "formats_sna_int_skip-48k.sna.txt",                 false},
};
// clang-format on

// The dump prints the ULA byte in hex digits without a prefix.
uint32_t ULAByte(const Oracle& oracle)
{
    const auto ula = oracle.values.find("ULA");
    EXPECT_NE(ula, oracle.values.end());
    return ula == oracle.values.end() ? 0 : std::stoul(ula->second, nullptr, 16);
}

void PrintTo(const SourceFile& file, std::ostream* out)
{
    *out << file.path;
}

std::string SourceName(const ::testing::TestParamInfo<SourceFile>& info)
{
    std::string name = std::filesystem::path(info.param.path).filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class SnapshotWriterSZXPeerTest : public ::testing::TestWithParam<SourceFile>
{
protected:
    void SetUp() override
    {
        if (!HasTool("snapdump"))
            GTEST_SKIP() << "snapdump not installed (Debian package fuse-emulator-utils)";
        const auto path = testsupport::TestDataFile(GetParam().path);
        if (!path)
            GTEST_SKIP() << "test data not found: " << GetParam().path
                         << " (set TOLQUIN_TESTDATA to the shared testdata folder)";
        name = path->filename().string();
        source = ReadTestFile(*path);
        ASSERT_FALSE(source.empty());
        std::unique_ptr<SnapshotReader> reader;
        ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(source, name), reader), TQError::ok);
    }

    std::filesystem::path Put(const std::string& file, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path out = temp.Path() / file;
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return out;
    }

    SettingsGuard settings;
    FakeHost host;
    testsupport::TempDir temp;
    std::string name;
    std::vector<uint8_t> source;
};

TEST_P(SnapshotWriterSZXPeerTest, SavedFileReadsAsTheMachineAndTheSource)
{
    const Speccy& m = *host.AnySpectrum();
    std::vector<std::string> first_state;
    m.GetStateDump(first_state);

    std::vector<uint8_t> saved;
    ASSERT_EQ(SnapshotWriterSZX::WriteImage(host, saved), TQError::ok);
    const std::filesystem::path out = Put("out.szx", saved);
    const std::optional<std::string> dump = RunCommand("snapdump " + ShellQuoted(out));
    ASSERT_TRUE(dump);
    const Oracle written = ParseOracle(*dump);

    // The other program reads our file as our machine stands.
    CompareRegisters(m, written);
    EXPECT_EQ(written.Number("meptr"), m.GetZ80().WZ());
    EXPECT_EQ(written.Number("tstates"), m.GetZ80().tStates);
    EXPECT_EQ(written.Number("late timings"), m.SupportsLateTimings() && m.HasLateTimings());
    EXPECT_EQ(ULAByte(written), m.GetLastFEValue());
    if (m.Has7FFDPort())
    {
        EXPECT_EQ(written.Number("128 mem"), m.GetLast7FFD());
        CompareAYRegisters(*m.GetBuiltInSoundChip(), written);
    }
    if (m.Has1FFDPort())
    {
        EXPECT_EQ(written.Number("+3 mem"), m.GetLast1FFD());
    }
    Speccy& writable = *host.AnySpectrum();
    for (const auto& [page, digest] : written.pages)
    {
        SCOPED_TRACE(page);
        const uint8_t* bytes = writable.GetRAMPage(static_cast<uint8_t>(page));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(SHA1(std::span<const uint8_t>(bytes, 16384)), digest);
    }
    const size_t page_count = m.GetModel() == MachineModel::spectrum16   ? 1u
                              : m.GetModel() == MachineModel::spectrum48 ? 3u
                                                                         : 8u;
    EXPECT_EQ(written.pages.size(), page_count);

    // And as it reads the source. An SNA holds no T-states (both sides invent them) and its
    // popped stack slot reads 0 in ours; a source without MEMPTR leaves ours at its reset value.
    TOLCLI_REQUIRE_TESTDATA(oracle_path, std::string("oracles/snapdump/") + GetParam().oracle);
    const Oracle original = ReadOracle(oracle_path);
    const FileType type = FileTypeFromPath(name);
    for (const char* key : {"PC", "SP", "BC", "BC'", "DE", "DE'", "HL", "HL'", "IX", "IY", "I", "R",
                            "IFF1", "IFF2", "IM", "halted"})
        EXPECT_EQ(written.Number(key), original.Number(key)) << key;
    if (!GetParam().swappedAF)
    {
        EXPECT_EQ(written.Number("AF"), original.Number("AF"));
        EXPECT_EQ(written.Number("AF'"), original.Number("AF'"));
    }
    EXPECT_EQ(ULAByte(written) & 7, ULAByte(original) & 7);
    if (type == FileType::szx)
    {
        EXPECT_EQ(ULAByte(written), ULAByte(original));
        EXPECT_EQ(written.Number("late timings"), original.Number("late timings"));
    }
    if (type == FileType::szx && original.Number("meptr") != 0)
    {
        EXPECT_EQ(written.Number("meptr"), original.Number("meptr"));
    }
    if (type != FileType::sna)
    {
        EXPECT_EQ(written.Number("tstates"), original.Number("tstates"));
    }
    if (m.Has7FFDPort())
    {
        EXPECT_EQ(written.Number("128 mem"), original.Number("128 mem"));
    }
    if (m.Has1FFDPort())
    {
        EXPECT_EQ(written.Number("+3 mem"), original.Number("+3 mem"));
    }
    int stack_page = -1;
    if (type == FileType::sna)
    {
        const uint16_t sp = static_cast<uint16_t>(source[23] | (source[24] << 8));
        stack_page = static_cast<int>(host.Spectrum()->GetPageRAMId(sp >> 10));
    }
    for (const auto& [page, digest] : original.pages)
    {
        SCOPED_TRACE(page);
        if (page != stack_page)
        {
            EXPECT_EQ(written.pages.at(page), digest);
        }
    }

    const uint16_t sp = m.GetZ80().SP();
    // Our reader takes the file back to the same machine (a new one: m is gone).
    std::unique_ptr<SnapshotReader> reader;
    ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(saved, "out.szx"), reader), TQError::ok);
    std::vector<std::string> second_state;
    host.machine->GetStateDump(second_state);
    EXPECT_EQ(second_state, first_state);

    // The other program's converter takes the file (to .sna, whose PC goes on a stack in RAM: its
    // .z80 writer fails on a 16K).
    if (HasTool("snapconv") && sp >= 0x4002)
    {
        EXPECT_TRUE(
            RunCommand("snapconv " + ShellQuoted(out) + " " + ShellQuoted(temp.Path() / "x.sna")));
    }
}

INSTANTIATE_TEST_SUITE_P(Material, SnapshotWriterSZXPeerTest, ::testing::ValuesIn(kSources),
                         SourceName);

} // namespace
