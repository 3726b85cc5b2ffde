// Devices saved as SZX through the program: a file that names a device is saved with --save, the
// saved file loads to the same device dump, and the other program's dump reads the device's block
// as the device stood, naming the same devices as in its dump of the source where there is one.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramFixture.h"
#include "support/PeerTool.h"
#include "support/TestData.h"
#include "support/ZipTestArchive.h"

namespace
{

using clitest::ProgramResult;
namespace fs = std::filesystem;

struct SaveCase
{
    const char* name;
    const char* file;               // test data, or null for a Z80 file built here
    uint8_t z80Hardware;            // the built file's hardware mode
    const char* deviceROM;          // copied into the ROM folder; a built file's page 11 too
    std::vector<const char*> roms;  // the machine's ROMs, copied in
    const char* oracle;             // the source's dump below oracles/snapdump, or null
    const char* section;            // the other program's heading for the device
    std::vector<std::string> lines; // that section of its dump of the saved file
};

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.name;
}

// The lines after the heading up to the next empty line.
std::vector<std::string> Section(const std::string& text, const std::string& heading)
{
    const std::vector<std::string> lines = clitest::Lines(text);
    auto it = std::find(lines.begin(), lines.end(), heading);
    std::vector<std::string> section;
    if (it == lines.end())
        return section;
    for (++it; it != lines.end() && !it->empty(); ++it)
        section.push_back(*it);
    return section;
}

// The "[USER]" lines of the state dump's device part.
std::vector<std::string> PeripheralDump(const std::string& out)
{
    const std::vector<std::string> lines = clitest::Lines(out);
    auto it = std::find(lines.begin(), lines.end(), "[USER] Peripherals");
    std::vector<std::string> dump;
    if (it == lines.end())
        return dump;
    for (++it; it != lines.end() && *it != "[USER] Referenced ROM and RAM Pages"; ++it)
        dump.push_back(*it);
    return dump;
}

// A version 3 Z80 file: empty RAM pages for the hardware mode, then the ROM as page 11.
std::string BuildZ80(uint8_t hardware, const std::string& rom)
{
    std::string header(30, '\0');
    header[9] = '\xFF'; // SP $FF00
    header[12] = 0x01;
    header[27] = header[28] = header[29] = 1;
    std::string extra(56, '\0');
    extra[0] = 54;
    extra[3] = '\x80'; // PC $8000
    extra[4] = static_cast<char>(hardware);
    std::string file = header + extra;
    const auto page = [&file](uint8_t number, const std::string& bytes)
    {
        file += std::string("\xFF\xFF", 2) + static_cast<char>(number);
        file += bytes + std::string(16384 - bytes.size(), '\0');
    };
    const std::vector<uint8_t> pages = hardware == 0
                                           ? std::vector<uint8_t>{4, 5, 8}
                                           : std::vector<uint8_t>{3, 4, 5, 6, 7, 8, 9, 10};
    for (uint8_t number : pages)
        page(number, "");
    page(11, rom);
    return file;
}

class SZXDeviceSaveCommandTest : public clitest::ProgramFixture,
                                 public testing::WithParamInterface<SaveCase>
{
};

TEST_P(SZXDeviceSaveCommandTest, TheSavedFileHoldsTheDevice)
{
    const SaveCase& c = GetParam();
    std::vector<const char*> roms = c.roms;
    if (c.deviceROM != nullptr)
        roms.push_back(c.deviceROM);
    for (const char* rom : roms)
    {
        TOLCLI_REQUIRE_TESTDATA(path, std::string("roms/") + rom);
        fs::copy_file(path, m_base / "Roms" / rom, fs::copy_options::overwrite_existing);
    }
    fs::path source;
    if (c.file != nullptr)
    {
        TOLCLI_REQUIRE_TESTDATA(path, c.file);
        source = path;
    }
    else
    {
        source = m_work / "device.z80";
        testsupport::WriteWholeFile(
            source, BuildZ80(c.z80Hardware, clitest::ReadWholeFile(m_base / "Roms" / c.deviceROM)));
    }

    const fs::path saved = m_work / "saved.szx";
    const ProgramResult save = Run({"--noloadconfig", source.string(), "--save", saved.string()});
    ASSERT_EQ(save.status, 0) << save.out << save.err;
    const ProgramResult first = Run({"--noloadconfig", source.string(), "--state"});
    const ProgramResult again = Run({"--noloadconfig", saved.string(), "--state"});
    EXPECT_EQ(again.status, 0) << again.out;
    const std::vector<std::string> devices = PeripheralDump(first.out);
    ASSERT_GT(devices.size(), 2u) << first.out;
    EXPECT_EQ(PeripheralDump(again.out), devices) << again.out;

    if (!testsupport::HasTool("snapdump"))
        GTEST_SKIP() << "snapdump not installed (Debian package fuse-emulator-utils)";
    const std::optional<std::string> dump =
        testsupport::RunCommand("snapdump " + testsupport::ShellQuoted(saved));
    ASSERT_TRUE(dump);
    EXPECT_EQ(Section(*dump, c.section), c.lines) << *dump;
    if (c.oracle != nullptr)
    {
        TOLCLI_REQUIRE_TESTDATA(oracle, std::string("oracles/snapdump/") + c.oracle);
        const std::string original = clitest::ReadWholeFile(oracle);
        const auto peripherals = [](const std::string& text)
        {
            for (const std::string& line : clitest::Lines(text))
                if (line.rfind("Peripherals:", 0) == 0)
                    return line;
            return std::string();
        };
        EXPECT_EQ(peripherals(*dump), peripherals(original));
    }
}

// clang-format off
const SaveCase kSaveCases[] = {
    {"multiface1_block", "formats/libspectrum-test/szx-chunks/MFCE.szx", 0, "mf1.rom", {},
     "formats_libspectrum-test_szx-chunks_MFCE.szx.txt", "MULTIFACE",
     {"Multiface model: Multiface One", "Multiface paged: 1", "Multiface One disabled: 0",
      "Multiface red button disabled: 0",
      "multiface_ram size: 0x2000, sha1: 0631457264ff7f8d5fb1edc2c0211992a67c73e6"}},
    {"multiface1_from_z80", nullptr, 0, "mf1.rom", {}, nullptr, "MULTIFACE",
     {"Multiface model: Multiface One", "Multiface paged: 0", "Multiface One disabled: 0",
      "Multiface red button disabled: 0",
      "multiface_ram size: 0x2000, sha1: 0631457264ff7f8d5fb1edc2c0211992a67c73e6"}},
    {"multiface128_from_z80", nullptr, 4, "mf128.rom", {"128-0.rom", "128-1.rom"}, nullptr,
     "MULTIFACE",
     {"Multiface model: Multiface 128", "Multiface paged: 0",
      "Multiface 128/3 software lockout: 1", "Multiface red button disabled: 0",
      "multiface_ram size: 0x2000, sha1: 0631457264ff7f8d5fb1edc2c0211992a67c73e6"}},
    // Our reader only reports the stored DAC byte: the device's stays 0 from its reset, which the
    // other program reads as the level -128.
    {"specdrum_block", "formats/libspectrum-test/szx-chunks/DRUM.szx", 0, nullptr, {},
     "formats_libspectrum-test_szx-chunks_DRUM.szx.txt", "SPECDRUM", {"SpecDrum dac: -128"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Devices, SZXDeviceSaveCommandTest, testing::ValuesIn(kSaveCases),
                         [](const testing::TestParamInfo<SaveCase>& param_info)
                         { return std::string(param_info.param.name); });

} // namespace
