// The real +3 ROMs with a real disk in drive 0 through the load road: +3 BASIC chosen from the
// menu, commands typed through keyboard assist, and the screen read back against the ROM's font.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "HostTestKit.h"
#include "config/Config.h"
#include "foundation/DataSource.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"
#include "machine/MachineKeyboardAssist.h"
#include "peripherals/FDC765.h"

using namespace hosttest;

namespace
{

// The font of the 48K BASIC ROM, ROM 3; the editor in ROM 0 prints with it while its own ROM is
// paged in, so it is read from the image rather than through the memory map.
constexpr uint32_t kPlus3Font = 0x3D00;
// Enough for the menu, the typing and a turn of the disk.
constexpr int kPlus3FrameLimit = 1500;
constexpr int kMenuFrames = 150;

class Plus3DiskCatTest : public testing::Test
{
protected:
    // A +3 at its menu with the disk in drive 0, then +3 BASIC chosen.
    void Start(const std::filesystem::path& roms, const std::filesystem::path& disk)
    {
        m_rom3 = testsupport::ReadBytes(roms / "plus3-40-3.rom");
        ASSERT_EQ(m_rom3.size(), 0x4000u);
        m_cache = speccytest::MakeROMCache(roms);
        host.SetROMCache(m_cache.get());
        machine = host.CreateMachine(MachineModel::plus3);
        ASSERT_NE(machine, nullptr);
        ASSERT_EQ(host.GetMedia().LoadFile(disk.string(), true), TQError::ok);
        for (int frame = 0; frame < kMenuFrames; ++frame)
            host.RunFrame(0);
        ASSERT_EQ(machine->GetKeyboardAssist()->SelectSystemMenu(1), TQError::ok);
        ASSERT_TRUE(
            RunUntil([this] { return !Rows().empty() && Rows().back().starts_with("+3 BASIC"); }))
            << ScreenDump();
    }

    // Runs frames, the keyboard spooler's step before each, until the test holds.
    bool RunUntil(const std::function<bool()>& done)
    {
        for (int frame = 0; frame < kPlus3FrameLimit; ++frame)
        {
            host.GetKeyboardSpooler()->SpoolFrame();
            host.RunFrame(0);
            if (frame % 10 == 0 && done())
                return true;
        }
        return false;
    }

    // The screen's character rows without their trailing spaces; '?' for a cell that is no
    // character.
    std::vector<std::string> Screen() const
    {
        return speccytest::ReadScreenRows(*machine, [this](uint32_t offset)
                                          { return m_rom3[kPlus3Font + offset]; });
    }

    // The rows that show something, top to bottom.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (std::string& row : Screen())
            if (!row.empty())
                rows.push_back(std::move(row));
        return rows;
    }

    bool ScreenHas(const std::string& row) const
    {
        const std::vector<std::string> rows = Screen();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }

    std::string ScreenDump() const
    {
        std::string text;
        for (const std::string& row : Screen())
            text += "|" + row + "\n";
        return text;
    }

    // Without auto-boot: the tests type their own commands.
    struct NoAutoBootConfig : HostTestConfig
    {
        NoAutoBootConfig() { FloppyAutoBoot = false; }
    };

    NoAutoBootConfig config;
    LogCapture log;
    MachineHost host{config, config.Stores()};
    Machine* machine = nullptr;

private:
    std::vector<uint8_t> m_rom3;
    std::unique_ptr<ROMCache> m_cache;
};

// The extended image whose Track-Info blocks end in two zero bytes: CAT lists its two programs.
TEST_F(Plus3DiskCatTest, CatListsTheExtendedImage)
{
    TOLCLI_REQUIRE_TESTDATA(rom0, "roms/plus3-40-0.rom");
    TOLCLI_REQUIRE_TESTDATA(disk, "formats/dsk/ha1tch-hello-edsk.dsk");
    Start(rom0.parent_path(), disk);
    ASSERT_EQ(host.GetKeyboardSpooler()->QueueKeys("CAT", true), TQError::ok);
    ASSERT_TRUE(RunUntil([this] { return ScreenHas("0 OK, 0:1"); })) << ScreenDump();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"CAT", "ALOUETTE.BAS   1K", "HELLO   .BAS   1K",
                                                "171K free", "0 OK, 0:1"}))
        << ScreenDump();
}

// A second command typed while the CAT report waits for a key: its first key clears the report,
// and the rest wait until the editor has taken it, so the whole command is typed and runs.
TEST_F(Plus3DiskCatTest, ACommandTypedWhileTheReportWaitsIsTypedWhole)
{
    TOLCLI_REQUIRE_TESTDATA(rom0, "roms/plus3-40-0.rom");
    TOLCLI_REQUIRE_TESTDATA(disk, "formats/dsk/ha1tch-hello-edsk.dsk");
    Start(rom0.parent_path(), disk);
    ASSERT_EQ(host.GetKeyboardSpooler()->QueueKeys("CAT", true), TQError::ok);
    ASSERT_TRUE(RunUntil([this] { return ScreenHas("0 OK, 0:1"); })) << ScreenDump();
    ASSERT_EQ(host.GetKeyboardSpooler()->QueueKeys("LOAD \"hello.bas\"", true), TQError::ok);
    ASSERT_TRUE(RunUntil(
        [this] { return !host.GetKeyboardSpooler()->IsTyping() && ScreenHas("0 OK, 0:1"); }))
        << ScreenDump();
    EXPECT_EQ(Rows().front(), "LOAD \"hello.bas\"") << ScreenDump();

    // The program is in memory: its text is between PROG and VARS.
    const uint16_t prog = machine->PeekWord(0x5C53);
    const uint16_t vars = machine->PeekWord(0x5C4B);
    std::string program;
    for (uint16_t address = prog; address != vars; ++address)
        program += static_cast<char>(machine->ReadByte(address));
    EXPECT_NE(program.find("Hello you have found me"), std::string::npos);
}

// An SZX saved while a CAT has the motor running: the disk comes back in drive A with the motor
// on, the CAT goes on to list the files, and a second CAT lists them again.
TEST_F(Plus3DiskCatTest, ASnapshotSavedWhileTheMotorRunsKeepsItsDisk)
{
    TOLCLI_REQUIRE_TESTDATA(rom0, "roms/plus3-40-0.rom");
    TOLCLI_REQUIRE_TESTDATA(disk, "formats/dsk/ha1tch-hello-edsk.dsk");
    Start(rom0.parent_path(), disk);
    const auto powered = [this]
    { return dynamic_cast<FDC765*>(machine->GetFloppyController())->IsPowered(); };
    // The menu's own look at the disk has left the motor off.
    for (int frame = 0; frame < kPlus3FrameLimit && powered(); ++frame)
        host.RunFrame(0);
    ASSERT_EQ(host.GetKeyboardSpooler()->QueueKeys("CAT", true), TQError::ok);
    for (int frame = 0; frame < kPlus3FrameLimit && !powered(); ++frame)
    {
        host.GetKeyboardSpooler()->SpoolFrame();
        host.RunFrame(0);
    }
    for (int frame = 0; frame < 10; ++frame)
        host.RunFrame(0);
    ASSERT_TRUE(powered());

    const testsupport::TempDir dir;
    const std::string saved = (dir.Path() / "cat.szx").string();
    ASSERT_EQ(host.GetMedia().Save(saved, false), TQError::ok);
    ASSERT_EQ(host.GetMedia().LoadFile(saved, false), TQError::ok);
    machine = host.GetMachine();
    EXPECT_EQ(log.StartingWith("[SZXR]   Error"), std::vector<std::string>{});
    ASSERT_TRUE(powered());
    const FloppyDisk& loaded =
        dynamic_cast<FDC765*>(machine->GetFloppyController())->GetDrive(0).GetDisk();
    ASSERT_TRUE(loaded.IsInserted());
    EXPECT_EQ(loaded.GetSource().GetFullPath(), disk.string());
    EXPECT_TRUE(loaded.IsWriteProtected());

    const std::vector<std::string> listing{"CAT", "ALOUETTE.BAS   1K", "HELLO   .BAS   1K",
                                           "171K free", "0 OK, 0:1"};
    ASSERT_TRUE(RunUntil([this] { return ScreenHas("0 OK, 0:1"); })) << ScreenDump();
    EXPECT_EQ(Rows(), listing) << ScreenDump();
    ASSERT_EQ(host.GetKeyboardSpooler()->QueueKeys("CLS : CAT", true), TQError::ok);
    ASSERT_TRUE(RunUntil(
        [this] { return !host.GetKeyboardSpooler()->IsTyping() && ScreenHas("0 OK, 0:2"); }))
        << ScreenDump();
    EXPECT_EQ(Rows(), (std::vector<std::string>{listing[1], listing[2], listing[3], "0 OK, 0:2"}))
        << ScreenDump();
}

} // namespace
