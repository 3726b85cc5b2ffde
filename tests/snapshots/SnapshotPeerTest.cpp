// Z80 files of every version made at test time from the shared 48K snapshots: the other program's
// converter writes version 3 files (stored and compressed), from which version 2 and version 1
// copies are cut; each is then read both by the other program's dump and by our reader, and the
// two readings must agree. Skips visibly when the converter or the dump is not installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "SnapshotTestKit.h"
#include "snapshots/SnapshotLoad.h"
#include "snapshots/SnapshotReader.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

using namespace snaptest;
using testsupport::HasTool;
using testsupport::RunCommand;

namespace
{

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The 48 KB from $4000 out of a version 3 file whose blocks are all stored (pages 8, 4, 5).
std::vector<uint8_t> StoredRAM(const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> ram(49152, 0);
    size_t p = 32 + WordAt(file, 30);
    while (p + 3 <= file.size())
    {
        const uint16_t length = WordAt(file, p);
        const uint8_t page = file[p + 2];
        EXPECT_EQ(length, 0xFFFF) << "page " << static_cast<int>(page);
        if (length != 0xFFFF || p + 3 + 16384 > file.size())
            return {};
        const int slice = page == 8 ? 0 : page == 4 ? 1 : page == 5 ? 2 : -1;
        if (slice >= 0)
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(p + 3), 16384,
                        ram.begin() + slice * 16384);
        p += 3 + 16384;
    }
    return ram;
}

// The version 2 copy: the additional header cut to 23 bytes, the same blocks.
std::vector<uint8_t> Version2(const std::vector<uint8_t>& v3)
{
    std::vector<uint8_t> out(v3.begin(), v3.begin() + 32 + 23);
    out[30] = 23;
    out[31] = 0;
    Append(out, std::span<const uint8_t>(v3).subspan(32 + WordAt(v3, 30)));
    return out;
}

// The version 1 copy: PC in the first header, the 48 KB stored or compressed with the end marker.
std::vector<uint8_t> Version1(const std::vector<uint8_t>& v3, const std::vector<uint8_t>& ram,
                              bool compress)
{
    std::vector<uint8_t> out(v3.begin(), v3.begin() + 30);
    out[6] = v3[32];
    out[7] = v3[33];
    out[12] = static_cast<uint8_t>(compress ? (out[12] | 0x20) : (out[12] & ~0x20));
    if (compress)
    {
        Append(out, CompressED(ram));
        Append(out, std::vector<uint8_t>{0x00, 0xED, 0xED, 0x00});
    }
    else
    {
        Append(out, ram);
    }
    return out;
}

const char* const kSources[] = {
    "formats/derived-fuse-utils/fuse-tape_48.sna",
    "formats/derived-fuse-utils/fuse-tape_48.z80",
    "formats/derived-fuse-utils/int_skip-48k.z80",
    "formats/libspectrum-test/empty.z80",
    "formats/sna/int_skip-48k.sna",
};

TEST(SnapshotPeerTest, EveryZ80VersionReadsAsTheOtherProgramReadsIt)
{
    if (!HasTool("snapconv") || !HasTool("snapdump"))
        GTEST_SKIP() << "snapconv or snapdump not installed (Debian package fuse-emulator-utils)";
    const auto folder = testsupport::TestDataDir();
    if (!folder)
        GTEST_SKIP() << "test data not found (set TOLQUIN_TESTDATA to the shared testdata folder)";

    testsupport::TempDir temp;
    for (const char* relative : kSources)
    {
        SCOPED_TRACE(relative);
        const std::filesystem::path source = *folder / relative;
        if (!std::filesystem::exists(source))
            GTEST_SKIP() << "test data not found: " << relative;

        const std::filesystem::path stored_path = temp.Path() / "stored.z80";
        const std::filesystem::path packed_path = temp.Path() / "packed.z80";
        // The converter may warn of minor information loss on stderr; only its result counts.
        ASSERT_TRUE(RunCommand("snapconv -n " + testsupport::ShellQuoted(source) + " " +
                               testsupport::ShellQuoted(stored_path) + " 2>/dev/null"));
        ASSERT_TRUE(RunCommand("snapconv -c " + testsupport::ShellQuoted(source) + " " +
                               testsupport::ShellQuoted(packed_path) + " 2>/dev/null"));
        const std::vector<uint8_t> stored = ReadTestFile(stored_path);
        const std::vector<uint8_t> packed = ReadTestFile(packed_path);
        ASSERT_GE(stored.size(), 86u);
        ASSERT_GE(packed.size(), 86u);
        ASSERT_EQ(WordAt(stored, 6), 0) << "the converter wrote a version 1 file";
        const std::vector<uint8_t> ram = StoredRAM(stored);
        ASSERT_EQ(ram.size(), 49152u);

        const struct
        {
            const char* name;
            std::vector<uint8_t> bytes;
        } variants[] = {
            {"v3 stored", stored},
            {"v3 compressed", packed},
            {"v2 compressed", Version2(packed)},
            {"v1 stored", Version1(stored, ram, false)},
            {"v1 compressed", Version1(stored, ram, true)},
        };
        for (const auto& variant : variants)
        {
            SCOPED_TRACE(variant.name);
            const std::filesystem::path path = temp.Path() / "variant.z80";
            WriteBytes(path, variant.bytes);
            const std::optional<std::string> dump =
                RunCommand("snapdump " + testsupport::ShellQuoted(path));
            ASSERT_TRUE(dump);
            const Oracle oracle = ParseOracle(*dump);

            SettingsGuard settings;
            FakeHost host;
            std::unique_ptr<SnapshotReader> reader;
            ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(variant.bytes, "variant.z80"), reader),
                      TQError::ok);
            Speccy48& m = *host.Spectrum();
            EXPECT_EQ(m.GetModel(), MachineModel::spectrum48);
            CompareRegisters(m, oracle);
            // Versions 1 and 2 hold no T-state counter: the other program puts one of its own
            // choosing there, ours leaves the new machine's.
            if (variant.bytes[6] == 0 && variant.bytes[7] == 0 && WordAt(variant.bytes, 30) != 23)
            {
                EXPECT_EQ(m.GetZ80().tStates, oracle.Number("tstates"));
            }
            ASSERT_EQ(oracle.pages.size(), 3u);
            for (const auto& [page, digest] : oracle.pages)
            {
                SCOPED_TRACE(page);
                const uint8_t* bytes = m.GetRAMPage(static_cast<uint8_t>(page));
                ASSERT_NE(bytes, nullptr);
                EXPECT_EQ(SHA1(std::span<const uint8_t>(bytes, 16384)), digest);
            }
        }
    }
}

} // namespace
