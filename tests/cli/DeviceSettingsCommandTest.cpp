// Devices attached through the per-file settings stored for a loaded file: the state dump shows
// each with its own lines, and a device that cannot be made is left out with the ROM cache's
// warning, or a speech box without the allophone pack with the pack's, the run still ending with
// status 0.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ProgramFixture.h"
#include "foundation/DataSource.h"
#include "machine/Peripheral.h"
#include "support/AllophonePackBuilder.h"
#include "support/TestData.h"
#include "support/ZipTestArchive.h"

namespace
{

using clitest::ProgramResult;
namespace fs = std::filesystem;

bool HasLine(const std::string& out, const std::string& line)
{
    for (const std::string& l : clitest::Lines(out))
        if (l == line)
            return true;
    return false;
}

struct DeviceCase
{
    const char* name;
    PeripheralId id;
    const char* file;               // a 48K .sna of our own, or a file of the test data
    const char* rom;                // a ROM of the test data the run needs beside 48.rom, or null
    const char* deviceROM;          // the device's ROM, copied in when given
    std::vector<std::string> lines; // after the device's name, in the "[USER]" dump
    bool pack = false;              // an allophone pack of our own in the support folder
};

void PrintTo(const DeviceCase& c, std::ostream* out)
{
    *out << c.name;
}

class DeviceSettingsCommandTest : public clitest::ProgramFixture,
                                  public testing::WithParamInterface<DeviceCase>
{
protected:
    // Stores per-file settings attaching the device for the file, in the database of an earlier
    // run of the program.
    void StoreSettings(const fs::path& file, PeripheralId id)
    {
        ASSERT_EQ(Run({"--machine", "48k"}).status, 0);
        DataSource source(file.string());
        ASSERT_TRUE(source.Load(1u << 24));
        const std::string sql = "INSERT INTO snapcustom VALUES('" + source.GetSHA1() +
                                "', 'device test', 0, " + std::to_string(PeripheralBit(id)) +
                                ", 0, '');";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // A 48K SNA of our own: SP in RAM, empty RAM.
    fs::path WriteSNA()
    {
        std::string bytes(27 + 49152, '\0');
        bytes[24] = '\x80';
        testsupport::WriteWholeFile(m_work / "game.sna", bytes);
        return m_work / "game.sna";
    }

    bool CopyROM(const char* name)
    {
        const auto rom = testsupport::TestDataFile(std::string("roms/") + name);
        if (!rom)
            return false;
        fs::copy_file(*rom, m_base / "Roms" / name, fs::copy_options::overwrite_existing);
        return true;
    }

    void WritePack()
    {
        testsupport::WriteAllophonePack(
            m_base / "Roms", testsupport::BuildAllophonePack(testsupport::ShortAllophones()));
    }

    // A 48K SZX of the program's own making with a Fuller Orator block added at its end.
    fs::path WriteOratorSZX()
    {
        const fs::path path = m_work / "orator.szx";
        EXPECT_EQ(Run({"--noloadconfig", "--machine", "48k", "--save", path.string()}).status, 0);
        std::ofstream(path, std::ios::binary | std::ios::app).write("FLOR\x02\0\0\0\0\0", 10);
        return path;
    }

    std::string PackPath() const { return (m_base / "Roms" / "sp0256al2.apac").string(); }
};

TEST_P(DeviceSettingsCommandTest, TheStateDumpShowsTheAttachedDevice)
{
    const DeviceCase& c = GetParam();
    fs::path file;
    if (std::string(c.file) == "sna")
        file = WriteSNA();
    else
    {
        TOLCLI_REQUIRE_TESTDATA(data, c.file);
        file = data;
    }
    for (const char* rom : {c.rom, c.deviceROM})
        if (rom != nullptr && !CopyROM(rom))
            GTEST_SKIP() << "test data not found: roms/" << rom;
    if (c.pack)
        WritePack();
    StoreSettings(file, c.id);

    const ProgramResult result = Run({file.string(), "--state"});
    EXPECT_EQ(result.status, 0) << result.out;
    const std::string name = Peripheral::GetNameForId(c.id);
    ASSERT_NE(result.out.find("[USER] " + name), std::string::npos) << result.out;
    for (const std::string& line : c.lines)
        EXPECT_TRUE(HasLine(result.out, "[USER] " + line)) << line << "\n" << result.out;
}

// clang-format off
const DeviceCase kDevices[] = {
    {"specdrum", PeripheralId::cheetah_specdrum, "sna", nullptr, nullptr,
     {"  Last value written to DAC: $00"}},
    {"chroma81", PeripheralId::chroma81, "formats/zx80-zx81/sz81-games/mine81.p", "zx81.rom",
     nullptr, {"  Paged in: true", "  Colour mode: disabled", "  Border colour: $00"}},
    {"multiface1", PeripheralId::multiface, "sna", nullptr, "mf1.rom",
     {"  Paged in: false", "  Enabled: true"}},
    {"orator", PeripheralId::fuller_orator, "sna", nullptr, nullptr,
     {"      Strobe enable: false", "  Playing allophone: false", " Previous allophone: 255"}, true},
    {"dk_speech", PeripheralId::dk_speech_synth, "sna", nullptr, nullptr,
     {"      Strobe enable: false", "  Queued allophones: "}, true},
    {"microspeech", PeripheralId::currah_microspeech, "sna", nullptr, "currah.rom",
     {"  Paged in: false", "      Strobe enable: false"}, true},
    {"big_mouth", PeripheralId::big_mouth, "formats/jupiter-ace/rcmolina/hello.ace", "ace.rom",
     nullptr, {"      Strobe enable: true", "           ALD high: true"}, true},
    {"zx_printer", PeripheralId::zx_printer, "sna", nullptr, nullptr,
     {"  Motor on: false", "  Stylus on paper: false"}},
    {"zx_printer_zx81", PeripheralId::zx_printer, "formats/zx80-zx81/sz81-games/mine81.p",
     "zx81.rom", nullptr, {"  Motor on: false", "  Stylus on paper: false"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Devices, DeviceSettingsCommandTest, testing::ValuesIn(kDevices),
                         [](const testing::TestParamInfo<DeviceCase>& param_info)
                         { return std::string(param_info.param.name); });

// Without its ROM the Multiface is not made: the ROM cache's warning shows, the dump has no
// device, and the run ends well.
TEST_F(DeviceSettingsCommandTest, AMultifaceWithoutItsROMIsLeftOut)
{
    const fs::path file = WriteSNA();
    StoreSettings(file, PeripheralId::multiface);
    const ProgramResult result = Run({file.string(), "--state"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("[ROMC] Warning - unable to read ROM: \""), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("mf1.rom"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("[USER] Romantic Robot Multiface"), std::string::npos) << result.out;
}

// A speech box needs the allophone pack: without one the box is left out with the reason shown
// even under --quiet, and the run ends well; with one it is attached. Through the per-file
// settings, and through a snapshot that names the box in a run that reads no configuration.
TEST_F(DeviceSettingsCommandTest, ASpeechBoxNeedsTheAllophonePack)
{
    const fs::path sna = WriteSNA();
    StoreSettings(sna, PeripheralId::dk_speech_synth);
    const fs::path szx = WriteOratorSZX();
    struct RunCase
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* device;
    };
    const RunCase runs[] = {
        {"per-file settings",
         {sna.string(), "--state", "--quiet"},
         "DK'Tronics Speech Synthesizer"},
        {"snapshot",
         {"--noloadconfig", "--machine", "48k", szx.string(), "--state", "--quiet"},
         "Fuller Orator"},
    };
    const std::string failure =
        "[AL2 ] Unable to load allophone pack: Unable to load " + PackPath();
    for (const bool pack : {false, true})
    {
        if (pack)
            WritePack();
        for (const RunCase& run : runs)
        {
            SCOPED_TRACE(std::string(run.name) + (pack ? ", with a pack" : ", without a pack"));
            const ProgramResult result = Run(run.arguments);
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_EQ(HasLine(result.out, failure), !pack) << result.out;
            EXPECT_EQ(HasLine(result.out, std::string("[USER] ") + run.device), pack) << result.out;
            EXPECT_EQ(HasLine(result.out, "[USER]       Strobe enable: false"), pack);
        }
    }
}

} // namespace
