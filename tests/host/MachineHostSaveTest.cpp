// Saving through the host: the type from the path, the refusals and their log line, the recent
// list, and a failed write that leaves an existing file as it was.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"
#include "foundation/FileIO.h"
#include "host/RecentFileLists.h"
#include "machine/Machine.h"

using namespace hosttest;
namespace fs = std::filesystem;

namespace
{

class MachineHostSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(rig.machine, nullptr);
        ClearLists();
    }
    void TearDown() override { ClearLists(); }

    void ClearLists()
    {
        GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).Clear();
        GetRecentList(rig.config.GetRecentLists(), FileClass::screenshot).Clear();
    }

    LogCapture log;
    HostRig rig;
    testsupport::TempDir dir;
};

TEST_F(MachineHostSaveTest, TheExtensionChoosesTheWriter)
{
    struct Case
    {
        const char* name;
        TQError result;
        uintmax_t size; // of the file written; 0 for none
    };
    const Case cases[] = {
        {"out.sna", TQError::ok, 49179},
        {"OUT.Z80", TQError::ok, 0},
        {"out.scr", TQError::ok, 6912},
        {"out.mlt", TQError::ok, 12288},
        {"out.snx", TQError::ok, 0},
        {"out.tap", TQError::unsupported_by_snapshot, 0},
        {"out.rzx", TQError::unsupported_by_snapshot, 0},
        {"out", TQError::unsupported_by_snapshot, 0},
        {"out.szx", TQError::ok, 0},
    };
    std::vector<std::string> state_before;
    rig.machine->GetStateDump(state_before);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.Path() / c.name;
        EXPECT_EQ(rig.host.GetMedia().Save(path.string(), false), c.result);
        EXPECT_EQ(fs::exists(path), c.result == TQError::ok);
        if (c.size != 0)
        {
            EXPECT_EQ(fs::file_size(path), c.size);
        }
        const std::string failure =
            "[HOST] Unable to save: " + path.string() + " (" + TQErrorToString(c.result) + ")";
        EXPECT_EQ(log.Contains(LogSeverity::error, failure), c.result != TQError::ok);
    }
    // Saving leaves the machine as it was.
    std::vector<std::string> state_after;
    rig.machine->GetStateDump(state_after);
    EXPECT_EQ(state_after, state_before);
}

TEST_F(MachineHostSaveTest, WithoutAMachineNothingIsSaved)
{
    MachineHost host{rig.config, rig.config.Stores()};
    const fs::path path = dir.Path() / "out.sna";
    EXPECT_EQ(host.GetMedia().Save(path.string(), true), TQError::no_machine);
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[HOST] Unable to save: " + path.string() + " (" +
                                                     TQErrorToString(TQError::no_machine) + ")"));
    // A path of no type is refused as such, machine or not.
    EXPECT_EQ(host.GetMedia().Save((dir.Path() / "out.xyz").string(), true),
              TQError::unsupported_by_snapshot);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).GetCount(), 0u);
}

TEST_F(MachineHostSaveTest, ASavedScreenJoinsTheSnapshotListWhenAsked)
{
    const fs::path screen = dir.Path() / "pic.scr";
    ASSERT_EQ(rig.host.GetMedia().Save(screen.string(), false), TQError::ok);
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).GetCount(), 0u);

    ASSERT_EQ(rig.host.GetMedia().Save(screen.string(), true), TQError::ok);
    const fs::path game = dir.Path() / "game.z80";
    ASSERT_EQ(rig.host.GetMedia().Save(game.string(), true), TQError::ok);
    const RecentFiles& snapshots = GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot);
    ASSERT_EQ(snapshots.GetCount(), 2u);
    EXPECT_EQ(*snapshots.GetEntry(0), game.string());
    EXPECT_EQ(*snapshots.GetEntry(1), screen.string());
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::screenshot).GetCount(), 0u);

    // A failure changes no list.
    EXPECT_NE(rig.host.GetMedia().Save((dir.Path() / "no" / "x.sna").string(), true), TQError::ok);
    EXPECT_EQ(snapshots.GetCount(), 2u);
}

TEST_F(MachineHostSaveTest, AFailedWriteLeavesTheExistingFile)
{
    const fs::path path = dir.Path() / "keep.sna";
    const std::vector<uint8_t> old = {1, 2, 3};
    ASSERT_TRUE(utils::WriteFile(path, memview(old)));
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(rig.host.GetMedia().Save(path.string(), true), TQError::error_saving_file);
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[HOST] Unable to save: " + path.string() + " (" +
                                                     TQErrorToString(TQError::error_saving_file) +
                                                     ")"));
    std::vector<uint8_t> now;
    ASSERT_TRUE(utils::ReadFile(path, now));
    EXPECT_EQ(now, old);
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).GetCount(), 0u);
}

} // namespace
