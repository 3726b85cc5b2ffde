// Interface 1 on the real 48K and Interface 1 ROMs: the cartridge goes into unit 1 through the load
// road, CAT 1 typed through keyboard assist lists it, and a SAVE into a copy of it is written back
// on eject and found again when the copy is loaded anew.

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "HostTestKit.h"
#include "config/Config.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"
#include "peripherals/Interface1.h"
#include "support/FileSizeLimit.h"
#include "support/ZipTestArchive.h"

using namespace hosttest;

namespace
{

// Enough for the ROM's start, the typing and a whole turn of the cartridge.
constexpr int kMaxFrames = 1500;

class Interface1CartridgeTest : public testing::Test
{
protected:
    // A 48K with Interface 1, the cartridge loaded into unit 1.
    // A copy of the cartridge in the folder that the machine may write back to.
    static std::filesystem::path WritableCopy(const std::filesystem::path& cartridge,
                                              const testsupport::TempDir& dir)
    {
        const std::filesystem::path copy = dir.Path() / "cart.mdr";
        std::filesystem::copy_file(cartridge, copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        return copy;
    }

    void Start(const std::filesystem::path& roms, const std::filesystem::path& cartridge)
    {
        m_cache = speccytest::MakeROMCache(roms);
        host.SetROMCache(m_cache.get());
        machine = host.CreateMachine(MachineModel::spectrum48);
        ASSERT_NE(machine, nullptr);
        ASSERT_TRUE(machine->SetPeripheral(PeripheralId::interface1, true));
        interface1 = dynamic_cast<Interface1*>(machine->GetPeripheral(PeripheralId::interface1));
        ASSERT_NE(interface1, nullptr);
        ASSERT_EQ(host.GetMedia().LoadFile(cartridge.string(), true), TQError::ok);
    }

    // Types the command and waits for its report.
    std::vector<std::string> Type(const std::string& command)
    {
        EXPECT_EQ(host.GetKeyboardSpooler()->QueueKeys(command, true), TQError::ok);
        return AwaitReport(command);
    }

    // Runs until the ROM reports and unit 1 has stopped; the screen then.
    std::vector<std::string> AwaitReport(const std::string& command)
    {
        std::vector<std::string> screen;
        for (int frame = 0; frame < kMaxFrames; ++frame)
        {
            host.RunFrame(0);
            if (frame % 25 != 0 || host.GetKeyboardSpooler()->IsTyping() ||
                interface1->GetMicrodrive(0)->IsMotorOn())
                continue;
            screen = speccytest::ScreenText(*machine);
            if (screen.back().starts_with("0 OK, 0:1"))
                return screen;
        }
        ADD_FAILURE() << "no report after " << command;
        return screen;
    }

    HostTestConfig config;
    LogCapture log;
    MachineHost host{config, config.Stores()};
    Machine* machine = nullptr;
    Interface1* interface1 = nullptr;

private:
    std::unique_ptr<ROMCache> m_cache;
};

// The cartridge's name, then its four files in order, then the free kilobytes.
TEST_F(Interface1CartridgeTest, CatListsTheCartridgeOfUnitOne)
{
    TOLCLI_REQUIRE_TESTDATA(rom48, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(romif1, "roms/if1-2.rom");
    TOLCLI_REQUIRE_TESTDATA(mdr, "formats/spodula-same-4-files/testmicrodrive-mdr.mdr");
    Start(rom48.parent_path(), mdr);
    const std::vector<std::string> screen = Type("CAT 1");
    ASSERT_GE(screen.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + 8),
              (std::vector<std::string>{"gdstest", "", "bastest", "codtest", "ctest", "ntest", "",
                                        "86"}));
}

TEST_F(Interface1CartridgeTest, ASavedFileIsOnTheCartridgeAfterEjectAndReload)
{
    TOLCLI_REQUIRE_TESTDATA(rom48, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(romif1, "roms/if1-2.rom");
    TOLCLI_REQUIRE_TESTDATA(mdr, "formats/spodula-same-4-files/testmicrodrive-mdr.mdr");
    testsupport::TempDir dir;
    const std::filesystem::path copy = WritableCopy(mdr, dir);
    const auto size = std::filesystem::file_size(copy);
    Start(rom48.parent_path(), copy);

    (void)Type("SAVE *\"m\";1;\"x\"");
    Microdrive& unit = *interface1->GetMicrodrive(0);
    EXPECT_TRUE(unit.IsModified());
    unit.EjectCartridge();
    EXPECT_FALSE(unit.HasCartridge());
    EXPECT_EQ(std::filesystem::file_size(copy), size);

    ASSERT_EQ(host.GetMedia().LoadFile(copy.string(), true), TQError::ok);
    const std::vector<std::string> screen = Type("CAT 1");
    ASSERT_GE(screen.size(), 7u);
    EXPECT_EQ(
        std::vector<std::string>(screen.begin(), screen.begin() + 7),
        (std::vector<std::string>{"gdstest", "", "bastest", "codtest", "ctest", "ntest", "x"}));
}

// A changed cartridge whose write-back fails as the machine goes (a full disk) leaves its file as
// it was and makes the host answer that a write failed, so that the run cannot end as a success.
TEST_F(Interface1CartridgeTest, AWriteBackThatFailsAtTheMachinesEndIsHeard)
{
    TOLCLI_REQUIRE_TESTDATA(rom48, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(romif1, "roms/if1-2.rom");
    TOLCLI_REQUIRE_TESTDATA(mdr, "formats/spodula-same-4-files/testmicrodrive-mdr.mdr");
    testsupport::TempDir dir;
    const std::filesystem::path copy = WritableCopy(mdr, dir);
    const std::string before = testsupport::ReadWholeFile(copy);
    Start(rom48.parent_path(), copy);

    (void)Type("SAVE *\"m\";1;\"x\"");
    ASSERT_TRUE(interface1->GetMicrodrive(0)->IsModified());
    {
        testsupport::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.IsSet());
        EXPECT_FALSE(host.ReleaseMachine());
    }
    EXPECT_EQ(testsupport::ReadWholeFile(copy), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// An SZX saved while CAT 1 has unit 1 running: the cartridge comes back in unit 1, which runs on
// from where its head was, and the CAT lists the whole cartridge.
TEST_F(Interface1CartridgeTest, ASnapshotSavedWhileUnitOneRunsKeepsItsCartridge)
{
    TOLCLI_REQUIRE_TESTDATA(rom48, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(romif1, "roms/if1-2.rom");
    TOLCLI_REQUIRE_TESTDATA(mdr, "formats/spodula-same-4-files/testmicrodrive-mdr.mdr");
    Start(rom48.parent_path(), mdr);
    ASSERT_EQ(host.GetKeyboardSpooler()->QueueKeys("CAT 1", true), TQError::ok);
    for (int frame = 0; frame < kMaxFrames && !interface1->GetMicrodrive(0)->IsMotorOn(); ++frame)
        host.RunFrame(0);
    for (int frame = 0; frame < 10; ++frame)
        host.RunFrame(0);
    ASSERT_TRUE(interface1->GetMicrodrive(0)->IsMotorOn());

    const testsupport::TempDir dir;
    const std::string saved = (dir.Path() / "cat.szx").string();
    ASSERT_EQ(host.GetMedia().Save(saved, false), TQError::ok);
    ASSERT_EQ(host.GetMedia().LoadFile(saved, false), TQError::ok);
    machine = host.GetMachine();
    interface1 = dynamic_cast<Interface1*>(machine->GetPeripheral(PeripheralId::interface1));
    ASSERT_NE(interface1, nullptr);
    const Microdrive& unit = *interface1->GetMicrodrive(0);
    ASSERT_TRUE(unit.HasCartridge());
    EXPECT_EQ(unit.GetCartridge()->GetFullPath(), mdr.string());
    EXPECT_TRUE(unit.IsProtected());
    EXPECT_TRUE(unit.IsMotorOn());

    const std::vector<std::string> screen = AwaitReport("the reloaded CAT 1");
    ASSERT_GE(screen.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + 8),
              (std::vector<std::string>{"gdstest", "", "bastest", "codtest", "ctest", "ntest", "",
                                        "86"}));
}

} // namespace
