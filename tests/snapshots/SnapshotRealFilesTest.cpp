// The SNA and Z80 readers on files written by other programs, compared with what another
// program's snapshot dump reads from them; then truncated and damaged copies of the same files,
// which must end in one of the designed results.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "SnapshotTestKit.h"
#include "peripherals/AY8912.h"
#include "snapshots/SnapshotLoad.h"
#include "snapshots/SnapshotReader.h"
#include "support/TestData.h"

using namespace snaptest;

namespace
{

class SnapshotRealFilesTest : public ::testing::TestWithParam<RealFile>
{
protected:
    SettingsGuard settings;
    FakeHost host;
};

TEST_P(SnapshotRealFilesTest, LoadsAsTheOtherProgramReadsIt)
{
    const RealFile& file = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, file.path);
    const std::vector<uint8_t> bytes = ReadTestFile(path);
    ASSERT_FALSE(bytes.empty());

    std::unique_ptr<SnapshotReader> reader;
    const TQError result = SnapshotLoad::Run(host, MakeSource(bytes, file.name), reader);
    ASSERT_FALSE(host.created.empty());
    EXPECT_EQ(host.created.back(), file.model);
    if (!IsModelBuilt(file.model))
    {
        EXPECT_EQ(result, file.unbuilt);
        GTEST_SKIP() << MachineModelToString(file.model) << " is not built yet: refused with "
                     << TQErrorToString(result);
    }
    ASSERT_EQ(result, TQError::ok);
    Speccy& m = *host.AnySpectrum();
    const tolz80::Z80& cpu = m.GetZ80();
    const bool sna = FileTypeFromPath(file.name) == FileType::sna;

    if (*file.oracle == '\0')
    {
        // No other reading: the stack pop of an SNA, through the memory map.
        ASSERT_TRUE(sna);
        const uint16_t sp = static_cast<uint16_t>(bytes[23] | (bytes[24] << 8));
        const auto file_byte = [&](uint16_t address)
        { return address >= 0x4000 ? bytes[27 + address - 0x4000] : m.ReadByte(address); };
        EXPECT_EQ(cpu.SP(), static_cast<uint16_t>(sp + 2));
        EXPECT_EQ(cpu.PC, file_byte(sp) | (file_byte(static_cast<uint16_t>(sp + 1)) << 8));
        return;
    }

    TOLCLI_REQUIRE_TESTDATA(oracle_path, std::string("oracles/snapdump/") + file.oracle);
    const Oracle oracle = ReadOracle(oracle_path);
    CompareRegisters(m, oracle);
    // An SNA holds no T-state counter.
    if (!sna)
    {
        EXPECT_EQ(cpu.tStates, oracle.Number("tstates"));
    }

    if (m.Has7FFDPort())
    {
        EXPECT_EQ(m.GetLast7FFD(), oracle.Number("128 mem"));
        ASSERT_NE(m.GetBuiltInSoundChip(), nullptr);
        const AY8912& ay = *m.GetBuiltInSoundChip();
        // An SNA holds no AY state: the chip stays as reset.
        EXPECT_EQ(ay.GetSelectedRegister(), sna ? 0 : oracle.Number("AY"));
        CompareAYRegisters(ay, oracle);
    }
    if (m.Has1FFDPort())
    {
        EXPECT_EQ(m.GetLast1FFD(), oracle.Number("+3 mem"));
    }
    // The other program lists the pages the file holds: all three of a 48K, any of a 128K.
    if (m.Has7FFDPort())
        ASSERT_FALSE(oracle.pages.empty());
    else
        ASSERT_EQ(oracle.pages.size(), 3u);
    for (const auto& [page, digest] : oracle.pages)
    {
        SCOPED_TRACE(page);
        const uint8_t* ram = m.GetRAMPage(static_cast<uint8_t>(page));
        ASSERT_NE(ram, nullptr);
        std::vector<uint8_t> copy(ram, ram + 16384);
        if (sna && !m.Has7FFDPort())
        {
            // The other program leaves the popped stack slot as it was; ours reads 0. A 128K file
            // carries its PC and pops nothing.
            const uint16_t sp = static_cast<uint16_t>(bytes[23] | (bytes[24] << 8));
            for (uint16_t address : {sp, static_cast<uint16_t>(sp + 1)})
            {
                if (address < 0x4000 || m.GetPageRAMId(address >> 10) != static_cast<RamId>(page))
                    continue;
                EXPECT_EQ(copy[address & 0x3FFF], 0);
                copy[address & 0x3FFF] = bytes[27 + address - 0x4000];
            }
        }
        EXPECT_EQ(SHA1(copy), digest);
    }
}

// Every result a damaged file may give; anything else is a fault.
const std::set<TQError> kDesigned = {
    TQError::ok,           TQError::snapshot_bad_size,    TQError::out_of_memory,
    TQError::bad_snapshot, TQError::unsupported_hardware, TQError::error_creating_machine,
};

TEST_P(SnapshotRealFilesTest, TruncatedCopiesGiveTheDesignedErrors)
{
    const RealFile& file = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, file.path);
    const std::vector<uint8_t> bytes = ReadTestFile(path);
    ASSERT_FALSE(bytes.empty());
    const bool sna = FileTypeFromPath(file.name) == FileType::sna;

    std::set<size_t> lengths = {0,
                                1,
                                26,
                                27,
                                29,
                                30,
                                31,
                                85,
                                86,
                                87,
                                bytes.size() / 2,
                                bytes.size() - 1,
                                bytes.size() - 2,
                                bytes.size() - 3};
    for (size_t length : lengths)
    {
        if (length >= bytes.size())
            continue;
        SCOPED_TRACE(length);
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
        std::unique_ptr<SnapshotReader> reader;
        const TQError result = SnapshotLoad::Run(host, MakeSource(cut, file.name), reader);
        EXPECT_TRUE(kDesigned.count(result)) << static_cast<int>(result);
        if (sna || length < 30)
        {
            // No shorter file has an SNA size, and no Z80 file is under 30 bytes.
            EXPECT_EQ(result, TQError::snapshot_bad_size);
        }
        else if (length < 86)
        {
            // All of these files are version 2 or 3.
            EXPECT_EQ(result, TQError::snapshot_bad_size);
        }
        else if (length + 3 > bytes.size())
        {
            // The last memory block lost its last bytes.
            EXPECT_EQ(result, IsModelBuilt(file.model) ? TQError::bad_snapshot : file.unbuilt);
        }
    }
}

TEST_P(SnapshotRealFilesTest, DamagedCopiesNeverCrashAndGiveADesignedResult)
{
    const RealFile& file = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, file.path);
    const std::vector<uint8_t> bytes = ReadTestFile(path);
    ASSERT_FALSE(bytes.empty());

    std::mt19937 random(20261217);
    for (int round = 0; round < 150; ++round)
    {
        const std::vector<uint8_t> copy = DamagedCopy(bytes, random, 100);
        SCOPED_TRACE(round);
        std::unique_ptr<SnapshotReader> reader;
        const TQError result = SnapshotLoad::Run(host, MakeSource(copy, file.name), reader);
        EXPECT_TRUE(kDesigned.count(result)) << static_cast<int>(result);
        if (result == TQError::ok)
        {
            ASSERT_NE(host.machine, nullptr);
            EXPECT_LT(host.machine->GetZ80().tStates, host.machine->GetTimings().frameLength);
        }
    }
}

TEST(SnapshotRealFiles128, The128KFilesDecodeAsTheOtherProgramReadsThem)
{
    // Until the 128K models exist, a stand-in takes what the readers hand to them.
    for (const RealFile& file : RealFiles())
    {
        if (IsModelBuilt(file.model))
            continue;
        SCOPED_TRACE(file.name);
        const auto path = testsupport::TestDataFile(file.path);
        const auto oracle_path =
            testsupport::TestDataFile(std::string("oracles/snapdump/") + file.oracle);
        if (!path || !oracle_path)
            GTEST_SKIP() << "test data not found: " << file.path
                         << " (set TOLQUIN_TESTDATA to the shared testdata folder)";
        SettingsGuard settings;
        FakeHost host;
        host.build128 = true;
        const std::vector<uint8_t> bytes = ReadTestFile(*path);
        std::unique_ptr<SnapshotReader> reader;
        ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(bytes, file.name), reader), TQError::ok);
        Fake128& m = *host.Spectrum128();
        EXPECT_EQ(m.GetModel(), file.model);
        const Oracle oracle = ReadOracle(*oracle_path);
        CompareRegisters(m, oracle);
        EXPECT_EQ(m.writes7FFD,
                  std::vector<uint8_t>{static_cast<uint8_t>(oracle.Number("128 mem"))});
        const bool has1FFD = FileTypeFromPath(file.name) == FileType::z80 && bytes[30] == 55;
        EXPECT_EQ(m.writes1FFD,
                  has1FFD ? std::vector<uint8_t>{static_cast<uint8_t>(oracle.Number("+3 mem"))}
                          : std::vector<uint8_t>{});
        ASSERT_FALSE(oracle.pages.empty());
        for (const auto& [page, digest] : oracle.pages)
        {
            SCOPED_TRACE(page);
            EXPECT_EQ(SHA1(m.pages.at(static_cast<size_t>(page))), digest);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Material, SnapshotRealFilesTest, ::testing::ValuesIn(RealFiles()),
                         RealFileName);

} // namespace
