// Saving what was loaded from the shared SNA and Z80 files (128K models on the stand-in): the Z80
// file we write must read, in the other program's dump, as the source reads there, and read back
// equal in ours; an SNA written back must be the source's bytes; a screen file must be the
// displayed page as the other program extracts it.

#include <gtest/gtest.h>

#include <fstream>

#include "SnapshotTestKit.h"
#include "snapshots/SnapshotLoad.h"
#include "snapshots/SnapshotReader.h"
#include "snapshots/SnapshotWriter.h"
#include "snapshots/SnapshotWriterSNA.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

using namespace snaptest;
using testsupport::HasTool;
using testsupport::RunCommand;
using testsupport::ShellQuoted;

namespace
{

const char* const kRegisterKeys[] = {"PC",  "SP", "AF", "AF'", "BC", "BC'",  "DE",   "DE'", "HL",
                                     "HL'", "IX", "IY", "I",   "R",  "IFF1", "IFF2", "IM"};

class SnapshotSavePeerTest : public ::testing::TestWithParam<RealFile>
{
protected:
    void SetUp() override
    {
        host.build128 = true;
        host.frame128 = true;
        const RealFile& file = GetParam();
        const auto path = testsupport::TestDataFile(file.path);
        if (!path)
            GTEST_SKIP() << "test data not found: " << file.path
                         << " (set TOLQUIN_TESTDATA to the shared testdata folder)";
        source = ReadTestFile(*path);
        ASSERT_FALSE(source.empty());
        std::unique_ptr<SnapshotReader> reader;
        ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(source, file.name), reader), TQError::ok);
        sna = FileTypeFromPath(file.name) == FileType::sna;
    }

    std::vector<uint8_t> Save(FileType type)
    {
        const std::unique_ptr<SnapshotWriter> writer = SnapshotWriter::Create(host, type);
        EXPECT_NE(writer, nullptr);
        if (!writer)
            return {};
        EXPECT_EQ(writer->Write(), TQError::ok);
        std::vector<uint8_t> out;
        for (const std::vector<uint8_t>& block : writer->GetBlocks())
            Append(out, block);
        return out;
    }

    std::filesystem::path Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path path = temp.Path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    SettingsGuard settings;
    FakeHost host;
    testsupport::TempDir temp;
    std::vector<uint8_t> source;
    bool sna = false;
};

TEST_P(SnapshotSavePeerTest, Z80FileReadsAsTheSource)
{
    if (!HasTool("snapdump"))
        GTEST_SKIP() << "snapdump not installed (Debian package fuse-emulator-utils)";
    const RealFile& file = GetParam();
    Speccy48& m = *host.Spectrum();
    std::vector<std::string> first_state;
    m.GetStateDump(first_state);

    const std::vector<uint8_t> saved = Save(FileType::z80);
    const std::optional<std::string> dump =
        RunCommand("snapdump " + ShellQuoted(Put("out.z80", saved)));
    ASSERT_TRUE(dump);
    const Oracle written = ParseOracle(*dump);

    // The other program reads our file as our machine stands.
    CompareRegisters(m, written);
    EXPECT_EQ(written.Number("tstates"), m.GetZ80().tStates);
    const Fake128* m128 = host.Spectrum128();
    if (m128 != nullptr)
    {
        EXPECT_EQ(written.Number("128 mem"), m128->GetLast7FFD());
        if (m128->Has1FFDPort())
        {
            EXPECT_EQ(written.Number("+3 mem"), m128->GetLast1FFD());
        }
    }
    for (const auto& [page, digest] : written.pages)
    {
        SCOPED_TRACE(page);
        const uint8_t* bytes = m.GetRAMPage(static_cast<uint8_t>(page));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(SHA1(std::span<const uint8_t>(bytes, 16384)), digest);
    }
    EXPECT_EQ(written.pages.size(), m128 != nullptr ? 8u : 3u);

    // And as it reads the source: a Z80 source's T-states too (an SNA holds none); an SNA's
    // popped stack slot reads 0 in ours, so its page is left to the reader's own test.
    if (*file.oracle != '\0')
    {
        TOLCLI_REQUIRE_TESTDATA(oracle_path, std::string("oracles/snapdump/") + file.oracle);
        const Oracle original = ReadOracle(oracle_path);
        for (const char* key : kRegisterKeys)
            EXPECT_EQ(written.Number(key), original.Number(key)) << key;
        EXPECT_EQ(written.Number("ULA") & 7, original.Number("ULA") & 7);
        if (m128 != nullptr)
        {
            EXPECT_EQ(written.Number("128 mem"), original.Number("128 mem"));
            EXPECT_EQ(written.Number("+3 mem"), original.Number("+3 mem"));
        }
        if (!sna)
        {
            EXPECT_EQ(written.Number("tstates"), original.Number("tstates"));
        }
        int stack_page = -1;
        if (sna && m128 == nullptr)
        {
            const uint16_t sp = static_cast<uint16_t>(source[23] | (source[24] << 8));
            stack_page = static_cast<int>(m.GetPageRAMId(sp >> 10));
        }
        for (const auto& [page, digest] : original.pages)
        {
            SCOPED_TRACE(page);
            if (page != stack_page)
            {
                EXPECT_EQ(written.pages.at(page), digest);
            }
        }
    }

    // Our reader takes the file back to the same machine.
    std::unique_ptr<SnapshotReader> reader;
    ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(saved, "out.z80"), reader), TQError::ok);
    std::vector<std::string> second_state;
    host.machine->GetStateDump(second_state);
    EXPECT_EQ(second_state, first_state);
}

TEST_P(SnapshotSavePeerTest, ScreenFileIsTheDisplayedPage)
{
    if (!HasTool("snapdump"))
        GTEST_SKIP() << "snapdump not installed (Debian package fuse-emulator-utils)";
    const RealFile& file = GetParam();
    if (*file.oracle == '\0')
        GTEST_SKIP() << "the other program does not read " << file.name;
    const std::vector<uint8_t> scr = Save(FileType::scr);
    ASSERT_EQ(scr.size(), 6912u);

    ASSERT_TRUE(RunCommand("cd " + ShellQuoted(temp.Path()) + " && snapdump -m " +
                           ShellQuoted(Put(file.name, source)) + " > /dev/null"));
    const Fake128* m128 = host.Spectrum128();
    const int page = m128 != nullptr && (m128->GetLast7FFD() & 0x08) != 0 ? 7 : 5;
    const std::string stem = std::filesystem::path(file.name).stem().string();
    const std::vector<uint8_t> extracted =
        ReadTestFile(temp.Path() / (stem + "_ram_page_" + std::to_string(page) + ".bin"));
    ASSERT_EQ(extracted.size(), 16384u);
    EXPECT_EQ(scr, std::vector<uint8_t>(extracted.begin(), extracted.begin() + 6912));
}

TEST(SnapshotSaveSNA, SNAWrittenBackIsTheSource)
{
    for (const RealFile& file : RealFiles())
    {
        if (FileTypeFromPath(file.name) != FileType::sna)
            continue;
        SCOPED_TRACE(file.name);
        TOLCLI_REQUIRE_TESTDATA(path, file.path);
        const std::vector<uint8_t> source = ReadTestFile(path);
        SettingsGuard settings;
        FakeHost host;
        host.build128 = true;
        std::unique_ptr<SnapshotReader> reader;
        ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(source, file.name), reader), TQError::ok);

        SnapshotWriterSNA writer(host);
        // The two files whose stack sits in ROM cannot carry their PC back.
        const uint16_t sp = static_cast<uint16_t>(source[23] | (source[24] << 8));
        if (source.size() == 49179 && (sp < 0x4000 || sp == 0xFFFF))
        {
            EXPECT_EQ(writer.Write(), TQError::error_generating_snapshot);
            EXPECT_TRUE(writer.GetBlocks().empty());
            continue;
        }
        ASSERT_EQ(writer.Write(), TQError::ok);
        std::vector<uint8_t> out;
        for (const std::vector<uint8_t>& block : writer.GetBlocks())
            Append(out, block);
        EXPECT_EQ(out, source);
    }
}

INSTANTIATE_TEST_SUITE_P(Material, SnapshotSavePeerTest, ::testing::ValuesIn(RealFiles()),
                         RealFileName);

} // namespace
