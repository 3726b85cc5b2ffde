// The real +3 ROM boots a real disk through the controller: the disk loaded through the host's
// load road into a fresh +3, ENTER typed for the menu's Loader, frames run until the program is
// in memory. The Loader looks for a file named "DISK", and the image's program is DISK.BAS, so
// the test boots a copy whose directory entry it renames (in memory: the image file is only
// read). The program in memory must equal the file cpmtools' cpmcp takes out of the image, less
// its 128-byte +3DOS header, and the image file must be as it was.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/Config.h"
#include "foundation/DataSource.h"
#include "host/MachineHost.h"
#include "machine/FrameRunner.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"
#include "machine/ROMCache.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

namespace
{

constexpr uint16_t kPROG = 0x5C53;
constexpr int kFrameLimit = 50 * 40;
constexpr size_t kPlus3DOSHeader = 128;

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DiskBootTest, ThePlus3ROMBootsTheProgramOnTheDisk)
{
    TOLCLI_REQUIRE_TESTDATA(rom0, "roms/plus3-40-0.rom");
    TOLCLI_REQUIRE_TESTDATA(disk, "formats/dsk/spodula-plus3-test.dsk");
    if (!testsupport::HasTool("cpmcp"))
        GTEST_SKIP() << "cpmtools' cpmcp is not installed";
    const testsupport::TempDir dir;
    const std::filesystem::path extracted = dir.Path() / "disk.bas";
    ASSERT_TRUE(testsupport::RunCommand("cpmcp -f pcw -T dsk " + testsupport::ShellQuoted(disk) +
                                        " 0:disk.bas " + testsupport::ShellQuoted(extracted)));
    const std::vector<uint8_t> file = ReadFile(extracted);
    ASSERT_GT(file.size(), kPlus3DOSHeader);
    // The header's BASIC fields: the program's length without its variables at offset 20.
    const size_t program_length = file[20] | (file[21] << 8);
    ASSERT_LE(kPlus3DOSHeader + program_length, file.size());

    const std::vector<uint8_t> original = ReadFile(disk);
    std::vector<uint8_t> image = original;
    const std::string entry = "DISK    BAS";
    const auto found = std::search(image.begin(), image.end(), entry.begin(), entry.end());
    ASSERT_NE(found, image.end());
    std::fill_n(found + 8, 3, ' ');

    ROMCache::Sources sources;
    sources.romsFolder = [] { return std::filesystem::path("/nonexistent"); };
    sources.configuredFile = [&rom0](RomId id) -> std::optional<std::filesystem::path>
    {
        const int index = static_cast<int>(id) - static_cast<int>(RomId::plus3_rom0);
        if (index < 0 || index > 3)
            return std::nullopt;
        return rom0.parent_path() / ("plus3-40-" + std::to_string(index) + ".rom");
    };
    sources.log = [](LogSeverity, const std::string&) {};
    ROMCache cache(std::move(sources));
    Config config;
    config.FloppyAutoBoot = true;
    MachineHost host{config, config.Stores()};
    host.SetROMCache(&cache);
    ASSERT_NE(host.CreateMachine(MachineModel::spectrum48), nullptr);

    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(image), (dir.Path() / "renamed.dsk").string());
    ASSERT_EQ(host.GetMedia().LoadDataSource(source, false), TQError::ok);
    Machine& machine = *host.GetMachine();
    ASSERT_EQ(machine.GetModel(), MachineModel::plus3);

    const std::vector<uint8_t> expected(file.begin() + kPlus3DOSHeader,
                                        file.begin() + kPlus3DOSHeader + program_length);
    const auto program_in_memory = [&machine, program_length]
    {
        const uint16_t prog = machine.PeekWord(kPROG);
        std::vector<uint8_t> memory;
        for (size_t i = 0; i < program_length; ++i)
            memory.push_back(machine.ReadByte(static_cast<uint16_t>(prog + i)));
        return memory;
    };
    int frames = 0;
    for (; frames < kFrameLimit && program_in_memory() != expected; ++frames)
    {
        if (KeyboardSpooler* spooler = machine.GetKeyboardSpooler())
            spooler->SpoolFrame();
        ASSERT_EQ(FrameRunner::RunFrame(machine, false).outcome,
                  FrameRunResult::Outcome::frame_ended);
    }
    EXPECT_EQ(program_in_memory(), expected) << "after " << frames << " frames";
    EXPECT_EQ(ReadFile(disk), original);
}

} // namespace
