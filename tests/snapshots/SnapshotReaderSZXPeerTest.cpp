// SZX files made at test time by the other program's converter from the shared SNA and Z80 files,
// compressed and stored: each is read both by the other program's dump and by our reader, and the
// two readings must agree. Skips visibly when the converter or the dump is not installed.

#include <gtest/gtest.h>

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
using testsupport::ShellQuoted;

namespace
{

TEST(SnapshotReaderSZXPeerTest, ConvertedFilesReadAsTheOtherProgramReadsThem)
{
    if (!HasTool("snapconv") || !HasTool("snapdump"))
        GTEST_SKIP() << "snapconv and snapdump (fuse-emulator-utils) are not installed";
    SettingsGuard settings;
    FakeHost host;
    testsupport::TempDir temp;

    for (const char* name :
         {"formats/derived-fuse-utils/fuse-tape_48.z80",
          "formats/derived-fuse-utils/fuse-tape_128.z80",
          "formats/derived-fuse-utils/fuse-tape_plus3.z80", "formats/sna/int_skip-48k.sna"})
    {
        TOLCLI_REQUIRE_TESTDATA(source, name);
        for (const char* option : {"", "-n "})
        {
            SCOPED_TRACE(std::string(name) + " " + option);
            const std::filesystem::path path = temp.Path() / "converted.szx";
            std::filesystem::remove(path);
            ASSERT_TRUE(RunCommand(std::string("snapconv ") + option + ShellQuoted(source) + " " +
                                   ShellQuoted(path)));
            const std::optional<std::string> dump = RunCommand("snapdump " + ShellQuoted(path));
            ASSERT_TRUE(dump.has_value());
            const Oracle oracle = ParseOracle(*dump);

            std::unique_ptr<SnapshotReader> reader;
            ASSERT_EQ(
                SnapshotLoad::Run(host, MakeSource(ReadTestFile(path), "converted.szx"), reader),
                TQError::ok);
            const Speccy& m = *host.AnySpectrum();
            CompareRegisters(m, oracle);
            EXPECT_EQ(m.GetZ80().tStates, oracle.Number("tstates"));
            if (m.Has7FFDPort())
            {
                EXPECT_EQ(m.GetLast7FFD(), oracle.Number("128 mem"));
                CompareAYRegisters(*m.GetBuiltInSoundChip(), oracle);
            }
            ASSERT_FALSE(oracle.pages.empty());
            for (const auto& [page, digest] : oracle.pages)
            {
                SCOPED_TRACE(page);
                const uint8_t* ram = host.AnySpectrum()->GetRAMPage(static_cast<uint8_t>(page));
                ASSERT_NE(ram, nullptr);
                EXPECT_EQ(SHA1(std::span<const uint8_t>(ram, 16384)), digest);
            }
        }
    }
}

} // namespace
