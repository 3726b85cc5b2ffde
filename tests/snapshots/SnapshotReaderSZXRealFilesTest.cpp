// The SZX reader on files written by other programs, compared with what another program's
// snapshot dump reads from them; the format library's one-block files; then cut and damaged copies
// of the real files, which must end in one of the designed results.

#include <gtest/gtest.h>

#include <algorithm>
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

// The model is the one that the host must be asked for, and it is checked even where this program
// cannot build that model yet.
struct SZXFile
{
    const char* name; // below formats/szx, and the oracle's name after formats_szx_
    MachineModel model;
};

// GoogleTest finds this function through the namespace of its argument and uses it to print the
// parameter; without it a failure would show the raw bytes of the struct.
void PrintTo(const SZXFile& file, std::ostream* out)
{
    *out << file.name;
}

// The tape machines come in pairs, packed and uncompressed, so both ways of storing RAM pages are
// compared with a dump. The file name also becomes the test name, so two entries must still differ
// once their punctuation is replaced.
const SZXFile kFiles[] = {
    {"fuse-tape_16.szx", MachineModel::spectrum16},
    {"fuse-tape_16-uncompressed.szx", MachineModel::spectrum16},
    {"fuse-tape_48.szx", MachineModel::spectrum48},
    {"fuse-tape_48-uncompressed.szx", MachineModel::spectrum48},
    {"fuse-tape_128.szx", MachineModel::spectrum128},
    {"fuse-tape_128-uncompressed.szx", MachineModel::spectrum128},
    {"fuse-tape_plus2.szx", MachineModel::plus2},
    {"fuse-tape_plus2-uncompressed.szx", MachineModel::plus2},
    {"fuse-tape_plus2a.szx", MachineModel::plus2a},
    {"fuse-tape_plus2a-uncompressed.szx", MachineModel::plus2a},
    {"fuse-tape_plus3.szx", MachineModel::plus3},
    {"fuse-tape_plus3-uncompressed.szx", MachineModel::plus3},
    {"fuse-disk_plus3.szx", MachineModel::plus3},
};

// Every result a damaged file may give; anything else is a fault.
const std::set<TQError> kDesigned = {
    TQError::ok,
    TQError::out_of_memory,
    TQError::bad_snapshot,
    TQError::unsupported_hardware,
    TQError::error_creating_machine,
    TQError::hardware_not_present,
};

class SnapshotReaderSZXRealFilesTest : public ::testing::TestWithParam<SZXFile>
{
protected:
    SnapshotReaderSZXRealFilesTest() { host.makeDevices = false; }

    // The load goes through SnapshotLoad::Run, which hands back the reader it used. That reader
    // ends with this call, so the tests judge the result by the host alone. Nothing is cleared
    // here, so host.created grows over repeated loads.
    TQError Load(const std::vector<uint8_t>& bytes)
    {
        std::unique_ptr<SnapshotReader> reader;
        return SnapshotLoad::Run(host, MakeSource(bytes, "t.szx"), reader);
    }

    SettingsGuard settings;
    FakeHost host;
};

TEST_P(SnapshotReaderSZXRealFilesTest, LoadsAsTheOtherProgramReadsIt)
{
    const SZXFile& file = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, std::string("formats/szx/") + file.name);
    TOLCLI_REQUIRE_TESTDATA(oracle_path,
                            std::string("oracles/snapdump/formats_szx_") + file.name + ".txt");
    const std::vector<uint8_t> bytes = ReadTestFile(path);
    ASSERT_FALSE(bytes.empty());

    const TQError result = Load(bytes);
    // The list of requested models is checked before the result, because a model that is not built
    // is still recorded there and its file is expected to fail.
    ASSERT_FALSE(host.created.empty());
    EXPECT_EQ(host.created.back(), file.model);
    if (!IsModelBuilt(file.model))
    {
        // For a model not built yet, the refusal itself is the expected behaviour. It is checked
        // first and the test is then skipped, so the gap stays visible in the test report.
        EXPECT_EQ(result, TQError::error_creating_machine);
        GTEST_SKIP() << MachineModelToString(file.model) << " is not built yet: refused with "
                     << TQErrorToString(result);
    }
    ASSERT_EQ(result, TQError::ok);
    Speccy& m = *host.AnySpectrum();
    ASSERT_EQ(m.GetModel(), file.model);
    const tolz80::Z80& cpu = m.GetZ80();
    const Oracle oracle = ReadOracle(oracle_path);
    CompareRegisters(m, oracle);
    // A zero MEMPTR in the file leaves the fresh machine's own; the other program shows the zero.
    if (oracle.Number("meptr") != 0)
    {
        EXPECT_EQ(cpu.WZ(), oracle.Number("meptr"));
    }
    // The dump gives its flags as numbers, so the machine's booleans are turned into 1 or 0 to be
    // compared with them.
    EXPECT_EQ(cpu.halted ? 1u : 0u, oracle.Number("halted"));
    EXPECT_EQ(cpu.postEI ? 1u : 0u, oracle.Number("last instruction EI"));
    EXPECT_EQ(cpu.lastInstructionSetFlags ? 1u : 0u, oracle.Number("last instruction set flags"));
    EXPECT_EQ(cpu.tStates, oracle.Number("tstates"));
    EXPECT_EQ(m.HasLateTimings() ? 1u : 0u, oracle.Number("late timings"));

    if (m.Has7FFDPort())
    {
        EXPECT_EQ(m.GetLast7FFD(), oracle.Number("128 mem"));
        // The chip pointer is asserted before it is dereferenced; a missing chip ends the test
        // with a message instead of a crash.
        ASSERT_NE(m.GetBuiltInSoundChip(), nullptr);
        const AY8912& ay = *m.GetBuiltInSoundChip();
        EXPECT_EQ(ay.GetSelectedRegister(), oracle.Number("AY"));
        CompareAYRegisters(ay, oracle);
    }
    if (m.Has1FFDPort())
    {
        EXPECT_EQ(m.GetLast1FFD(), oracle.Number("+3 mem"));
    }
    // Without this check, a dump from which no pages were parsed would let the loop below pass
    // with no RAM compared.
    ASSERT_FALSE(oracle.pages.empty());
    for (const auto& [page, digest] : oracle.pages)
    {
        SCOPED_TRACE(page);
        const uint8_t* ram = m.GetRAMPage(static_cast<uint8_t>(page));
        ASSERT_NE(ram, nullptr);
        // The digest covers the whole 16 KB page, so one wrong byte fails. The trace above gives
        // the page number, since the digests alone do not tell where the pages differ.
        EXPECT_EQ(SHA1(std::span<const uint8_t>(ram, 16384)), digest);
    }
}

TEST_P(SnapshotReaderSZXRealFilesTest, CutAndDamagedCopiesGiveADesignedResult)
{
    const SZXFile& file = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, std::string("formats/szx/") + file.name);
    const std::vector<uint8_t> bytes = ReadTestFile(path);
    ASSERT_FALSE(bytes.empty());
    // A model that is not built fails when the machine is created, before the walk reaches the cut
    // block, so the expected error for a cut file depends on the model.
    const TQError unbuilt =
        IsModelBuilt(file.model) ? TQError::bad_snapshot : TQError::error_creating_machine;

    // The lengths are an empty file, one byte less than the 8-byte header, and the whole file
    // without its last byte. The first two are too short to hold a header, so they give
    // bad_snapshot whatever the model.
    for (size_t length : {size_t{0}, size_t{7}, bytes.size() - 1})
    {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
        // Every block states its length, so a cut inside the last one is always caught.
        EXPECT_EQ(Load(cut), length < 8 ? TQError::bad_snapshot : unbuilt);
    }

    // The fixed seed makes the generator give the same sequence in each run. One generator serves
    // all 150 rounds, so repeating a failed round needs the rounds before it as well.
    std::mt19937 random(20261217);
    for (int round = 0; round < 150; ++round)
    {
        const std::vector<uint8_t> copy = DamagedCopy(bytes, random, 200);
        SCOPED_TRACE(round);
        const TQError result = Load(copy);
        // Success is among the designed results, since damage can land in bytes such as RAM
        // contents that no check covers. The number is printed because the assertion itself would
        // show just true or false.
        EXPECT_TRUE(kDesigned.count(result)) << static_cast<int>(result);
        if (result == TQError::ok)
        {
            ASSERT_NE(host.machine, nullptr);
            // The clock must lie inside the frame even when the damage hit the stored cycle count,
            // so a file that loads may not carry an out-of-range count into the machine.
            EXPECT_LT(host.machine->GetZ80().tStates, host.machine->GetTimings().frameLength);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SnapshotReaderSZXRealFilesTest, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<SZXFile>& param_info)
                         {
                             // GoogleTest accepts letters, digits and underscores in a parameter
                             // name, so the rest is replaced: fuse-tape_16.szx becomes
                             // fuse_tape_16_szx.
                             std::string name = param_info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The format library's files: one block each (the chunk files) or a whole machine. All load,
// with the blocks this program does not know skipped, but the one whose machine id is unknown.
struct LibraryFile
{
    const char* name; // below formats/libspectrum-test
    // When this is false the registers, halted state and clock are not compared, but the RAM pages
    // listed in the dump still are.
    bool registers;   // holds a register block to compare
    TQError result;
};

void PrintTo(const LibraryFile& file, std::ostream* out)
{
    *out << file.name;
}

// clang-format off
const LibraryFile kLibraryFiles[] = {
    // The other program reads this one file's register pairs high byte first (AF stored as 12 34
    // shown as $1234), unlike every other SZX file of the material; its pages still agree.
    {"empty.szx", false, TQError::ok},
    {"random.szx", true, TQError::ok},
    {"szx-chunks/Z80R.szx", true, TQError::ok},
    {"szx-chunks/SCLD.szx", false, TQError::unsupported_hardware},
    {"szx-chunks/AMXM.szx", false, TQError::ok},
    {"szx-chunks/ATRP.szx", false, TQError::ok},
    {"szx-chunks/ATRP-uncompressed.szx.gz", false, TQError::ok},
    {"szx-chunks/AY.szx", false, TQError::ok},
    {"szx-chunks/B128.szx", false, TQError::ok},
    {"szx-chunks/CFRP.szx", false, TQError::ok},
    {"szx-chunks/CFRP-uncompressed.szx.gz", false, TQError::ok},
    {"szx-chunks/COVX.szx", false, TQError::ok},
    {"szx-chunks/DIDE.szx", false, TQError::ok},
    {"szx-chunks/DIRP.szx", false, TQError::ok},
    {"szx-chunks/DMMC.szx", false, TQError::ok},
    {"szx-chunks/DMRP.szx", false, TQError::ok},
    {"szx-chunks/DOCK.szx", false, TQError::ok},
    {"szx-chunks/DRUM.szx", false, TQError::ok},
    {"szx-chunks/IF1.szx", false, TQError::ok},
    {"szx-chunks/IF2R.szx", false, TQError::ok},
    {"szx-chunks/JOY.szx", false, TQError::ok},
    {"szx-chunks/KEYB.szx", false, TQError::ok},
    {"szx-chunks/MFCE.szx", false, TQError::ok},
    {"szx-chunks/OPUS.szx", false, TQError::ok},
    {"szx-chunks/PLSD.szx", false, TQError::ok},
    {"szx-chunks/PLTT.szx", false, TQError::ok},
    {"szx-chunks/RAMP.szx", false, TQError::ok},
    {"szx-chunks/RAMP-uncompressed.szx.gz", false, TQError::ok},
    {"szx-chunks/SIDE.szx", false, TQError::ok},
    {"szx-chunks/SNEF.szx", false, TQError::ok},
    {"szx-chunks/SNER.szx", false, TQError::ok},
    {"szx-chunks/SNET.szx", false, TQError::ok},
    {"szx-chunks/SPCR.szx", false, TQError::ok},
    {"szx-chunks/USPE.szx", false, TQError::ok},
    {"szx-chunks/ZMMC.szx", false, TQError::ok},
    {"szx-chunks/ZXAT.szx", false, TQError::ok},
    {"szx-chunks/ZXCF.szx", false, TQError::ok},
    {"szx-chunks/ZXPR.szx", false, TQError::ok},
};
// clang-format on

class SnapshotReaderSZXLibraryFilesTest : public ::testing::TestWithParam<LibraryFile>
{
protected:
    SettingsGuard settings;
    FakeHost host;
};

TEST_P(SnapshotReaderSZXLibraryFilesTest, LoadsAsTheOtherProgramReadsIt)
{
    const LibraryFile& file = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, std::string("formats/libspectrum-test/") + file.name);
    // The dumps lie in one flat folder, so the slash in a name becomes an underscore:
    // szx-chunks/AY.szx is looked up as formats_libspectrum-test_szx-chunks_AY.szx.txt.
    std::string oracle_name = std::string("formats_libspectrum-test_") + file.name + ".txt";
    std::replace(oracle_name.begin(), oracle_name.end(), '/', '_');
    TOLCLI_REQUIRE_TESTDATA(oracle_path, "oracles/snapdump/" + oracle_name);
    const std::vector<uint8_t> bytes = ReadTestFile(path);
    ASSERT_FALSE(bytes.empty());
    // The real devices, for the Interface 2 cartridge and the AY boxes.
    host.realDevices = true;

    std::unique_ptr<SnapshotReader> reader;
    ASSERT_EQ(SnapshotLoad::Run(host, MakeSource(bytes, "t.szx"), reader), file.result);
    // A refused file leaves nothing to compare with the dump, so the test ends once the result has
    // matched.
    if (file.result != TQError::ok)
        return;
    Speccy& m = *host.AnySpectrum();
    const Oracle oracle = ReadOracle(oracle_path);
    if (file.registers)
    {
        CompareRegisters(m, oracle);
        EXPECT_EQ(m.GetZ80().halted ? 1u : 0u, oracle.Number("halted"));
        EXPECT_EQ(m.GetZ80().tStates, oracle.Number("tstates"));
        if (oracle.Number("meptr") != 0)
        {
            EXPECT_EQ(m.GetZ80().WZ(), oracle.Number("meptr"));
        }
    }
    // A dump without pages is accepted here, unlike in the test of the real files, because a file
    // with a single block need not hold any RAM.
    for (const auto& [page, digest] : oracle.pages)
    {
        SCOPED_TRACE(page);
        const uint8_t* ram = m.GetRAMPage(static_cast<uint8_t>(page));
        ASSERT_NE(ram, nullptr);
        EXPECT_EQ(SHA1(std::span<const uint8_t>(ram, 16384)), digest);
    }
    // This part runs when the dump lists an Interface 2 ROM, so it needs no column in the table of
    // files.
    if (const auto rom = oracle.values.find("Interface_II_rom size"); rom != oracle.values.end())
    {
        const Peripheral* cartridge = m.GetPeripheral(PeripheralId::interface2);
        ASSERT_NE(cartridge, nullptr);
        EXPECT_TRUE(cartridge->IsPagedIn());
        // The first eight characters of the dump's value stand before the digest text and are
        // dropped; the rest must read "sha1: " and the digest. A value shorter than eight
        // characters would make substr throw.
        EXPECT_EQ("sha1: " + SHA1(cartridge->GetROMImage().data), rom->second.substr(8));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SnapshotReaderSZXLibraryFilesTest,
                         ::testing::ValuesIn(kLibraryFiles),
                         [](const ::testing::TestParamInfo<LibraryFile>& param_info)
                         {
                             // The slash of the subfolder is replaced too: szx-chunks/AY.szx
                             // becomes szx_chunks_AY_szx.
                             std::string name = param_info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
