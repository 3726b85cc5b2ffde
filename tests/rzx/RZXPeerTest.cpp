// The recordings the test builder makes against Debian's fuse-emulator-utils, run as black boxes:
// rzxdump reads each as we do, and every copy rzxtool rewrites (unpacked, rewritten in place, with
// a snapshot from snapconv inserted, with a block deleted) that keeps a snapshot before each of its
// recordings still plays to its end here.

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "RZXTestKit.h"
#include "rzx/SnapshotReaderRZX.h"
#include "support/PeerTool.h"

namespace
{

using rzxtest::Frame;
using rzxtest::LoopFrames;
using rzxtest::LoopSNA;
using rzxtest::RZXBuilder;
using testsupport::RunCommand;
using testsupport::ShellQuoted;
namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<Frame> WithRepeats()
{
    std::vector<Frame> frames = LoopFrames(6, 2, 0x30);
    frames[3].repeat = true;
    frames[3].inputs = frames[2].inputs;
    return frames;
}

struct Fixture
{
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> blockFrames; // frame count of each Recording block
    uint8_t lastValue;
};

std::vector<Fixture> Fixtures()
{
    const std::vector<Frame> frames = LoopFrames(5, 3, 0x10);
    const std::vector<Frame> second = LoopFrames(4, 2, 0x80);
    return {
        {"plain",
         RZXBuilder().Creator("Test").Snapshot(LoopSNA()).Recording(frames).Bytes(),
         {5},
         rzxtest::LastValue(frames)},
        {"packed",
         RZXBuilder().Snapshot(LoopSNA(), "sna", true).Recording(frames, true).Bytes(),
         {5},
         rzxtest::LastValue(frames)},
        {"repeated frames",
         RZXBuilder().Snapshot(LoopSNA()).Recording(WithRepeats()).Bytes(),
         {6},
         rzxtest::LastValue(WithRepeats())},
        {"two pairs",
         RZXBuilder()
             .Snapshot(LoopSNA(), "sna", true)
             .Recording(frames)
             .Snapshot(LoopSNA(), "sna", true)
             .Recording(second, true)
             .Bytes(),
         {5, 4},
         rzxtest::LastValue(second)},
        {"external",
         RZXBuilder().External("loop.sna").Recording(frames).Bytes(),
         {5},
         rzxtest::LastValue(frames)},
    };
}

// Loads and plays the file; true when it played to its end with the value the loop stored last.
::testing::AssertionResult PlaysToItsEnd(const fs::path& path, uint8_t last_value)
{
    rzxtest::PlayRig rig;
    if (const TQError loaded = rig.LoadFile(path); loaded != TQError::ok)
        return ::testing::AssertionFailure() << "load result " << static_cast<int>(loaded);
    rig.Play();
    const SnapshotReader* player = rig.host.GetMedia().GetActivePlayer();
    if (player == nullptr || !player->IsFinished())
        return ::testing::AssertionFailure() << "did not play to its end";
    if (rig.Peek(rzxtest::kStoreAddress) != last_value)
        return ::testing::AssertionFailure() << "stored " << int(rig.Peek(rzxtest::kStoreAddress));
    return ::testing::AssertionSuccess();
}

class RZXPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"rzxdump", "rzxtool", "snapconv"})
            if (!testsupport::HasTool(tool))
                GTEST_SKIP() << tool << " is not installed (Debian package fuse-emulator-utils)";
        WriteFile(m_dir.Path() / "loop.sna", LoopSNA());
    }

    testsupport::TempDir m_dir;
};

TEST_F(RZXPeerTest, TheDumpReadsTheBuildersFiles)
{
    for (const Fixture& fixture : Fixtures())
    {
        SCOPED_TRACE(fixture.name);
        const fs::path path = m_dir.Path() / "synth.rzx";
        WriteFile(path, fixture.bytes);
        const std::optional<std::string> dump = RunCommand("rzxdump " + ShellQuoted(path));
        ASSERT_TRUE(dump.has_value());
        std::vector<uint32_t> counts;
        const std::regex count("Frame count: ([0-9]+)");
        for (auto it = std::sregex_iterator(dump->begin(), dump->end(), count);
             it != std::sregex_iterator(); ++it)
            counts.push_back(static_cast<uint32_t>(std::stoul((*it)[1])));
        EXPECT_EQ(counts, fixture.blockFrames) << *dump;
        EXPECT_TRUE(PlaysToItsEnd(path, fixture.lastValue));
    }
}

TEST_F(RZXPeerTest, RewrittenCopiesStillPlay)
{
    const fs::path z80 = m_dir.Path() / "other.z80";
    ASSERT_TRUE(RunCommand("snapconv " + ShellQuoted(m_dir.Path() / "loop.sna") + " " +
                           ShellQuoted(z80) + " 2>/dev/null")
                    .has_value());
    for (const Fixture& fixture : Fixtures())
    {
        SCOPED_TRACE(fixture.name);
        const fs::path path = m_dir.Path() / "synth.rzx";
        WriteFile(path, fixture.bytes);
        const fs::path copy = m_dir.Path() / "copy.rzx";
        const std::pair<const char*, std::string> rewrites[] = {
            {"unpacked", "rzxtool -u " + ShellQuoted(path) + " " + ShellQuoted(copy)},
            {"in place", "cp " + ShellQuoted(path) + " " + ShellQuoted(copy) + " && rzxtool " +
                             ShellQuoted(copy)},
            // A snapshot in front of the first: the recording's own snapshot still follows.
            {"snapshot inserted", "rzxtool -i 0," + ShellQuoted(z80) + " " + ShellQuoted(path) +
                                      " " + ShellQuoted(copy)},
        };
        for (const auto& [name, command] : rewrites)
        {
            SCOPED_TRACE(name);
            fs::remove(copy);
            // The other program looks for an external snapshot from its current folder.
            ASSERT_TRUE(
                RunCommand("cd " + ShellQuoted(m_dir.Path()) + " && " + command + " 2>/dev/null")
                    .has_value())
                << command;
            const std::optional<std::string> dump = RunCommand("rzxdump " + ShellQuoted(copy));
            ASSERT_TRUE(dump.has_value());
            if (dump->find("Found a snapshot block") != std::string::npos)
            {
                EXPECT_TRUE(PlaysToItsEnd(copy, fixture.lastValue));
                continue;
            }
            // The other program leaves external snapshots out: the recording then has none.
            rzxtest::PlayRig rig;
            EXPECT_EQ(rig.LoadFile(copy), TQError::incomplete_rzx);
        }
    }
}

// Deleting the first recording of two pairs leaves both snapshots in front of the second one,
// which plays from the second; deleting the second snapshot leaves its recording to follow the
// first, and the loop then reads values the record does not hold.
TEST_F(RZXPeerTest, DeletedBlocks)
{
    const Fixture pairs = Fixtures()[3];
    const fs::path path = m_dir.Path() / "pairs.rzx";
    WriteFile(path, pairs.bytes);
    const fs::path copy = m_dir.Path() / "copy.rzx";
    ASSERT_TRUE(
        RunCommand("rzxtool -d 1 " + ShellQuoted(path) + " " + ShellQuoted(copy) + " 2>/dev/null")
            .has_value());
    EXPECT_TRUE(PlaysToItsEnd(copy, pairs.lastValue));

    fs::remove(copy);
    ASSERT_TRUE(
        RunCommand("rzxtool -d 2 " + ShellQuoted(path) + " " + ShellQuoted(copy) + " 2>/dev/null")
            .has_value());
    rzxtest::PlayRig rig;
    ASSERT_EQ(rig.LoadFile(copy), TQError::ok);
    rig.Play();
    EXPECT_FALSE(rig.host.GetMedia().GetActivePlayer()->IsFinished());
}

} // namespace
