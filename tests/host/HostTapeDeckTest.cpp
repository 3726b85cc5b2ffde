// The host's tape deck: a .tap through the load road, the stop that other loads give a playing
// tape, the Spectrum's EAR input joined to the deck, and the deck's last report when the host goes.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"
#include "foundation/DataSource.h"
#include "host/RecentFileLists.h"
#include "machine/Machine.h"
#include "models/Speccy.h"
#include "tape/CassetteDeck.h"

using namespace hosttest;
namespace fs = std::filesystem;

namespace
{

// A .tap of a header block (flag 0, 17 bytes) and a data block (flag 0xFF, 3 bytes).
void WriteTape(const fs::path& path)
{
    const std::vector<uint8_t> bytes = {0x13, 0x00, 0x00, 0x03, 'x',  ' ',  ' ',  ' ',  ' ',  ' ',
                                        ' ',  ' ',  ' ',  ' ',  0x03, 0x00, 0x00, 0x80, 0x00, 0x80,
                                        0x58, 0x05, 0x00, 0xFF, 0x01, 0x02, 0x03, 0xFF};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class HostTapeDeckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetRecentList(rig.config.GetRecentLists(), FileClass::tape).Clear();
        tape = dir.Path() / "game.tap";
        WriteTape(tape);
        rig.host.AddListener(&listener);
    }
    void TearDown() override
    {
        rig.host.RemoveListener(&listener);
        GetRecentList(rig.config.GetRecentLists(), FileClass::tape).Clear();
    }

    bool TapeEdgePending() const
    {
        const Machine* machine = rig.host.GetMachine();
        const uint32_t id = machine->GetEventId(Machine::kEventTapeEdge);
        for (const EventEntry& entry : machine->GetEventList().GetEntries())
            if (entry.id == id)
                return true;
        return false;
    }

    LogCapture log;
    HostRig rig;
    RecordingListener listener;
    testsupport::TempDir dir;
    fs::path tape;
};

TEST_F(HostTapeDeckTest, ATapeLoadsOnAFreshMachineAndWaitsForItsLoader)
{
    CassetteDeck* deck = rig.host.GetMedia().GetCassetteDeck();
    ASSERT_NE(deck, nullptr);
    ASSERT_EQ(rig.host.GetMedia().LoadFile(tape.string(), true), TQError::ok);

    EXPECT_EQ(listener.Count(HostEvent::machine_created), 1u);
    EXPECT_EQ(rig.host.GetMachine()->GetModel(), MachineModel::spectrum48);
    EXPECT_TRUE(deck->IsLoaded());
    EXPECT_EQ(deck->GetBlockCount(), 2u);
    EXPECT_FALSE(deck->GetBlocks()[0].HasChecksumError());
    EXPECT_FALSE(deck->GetBlocks()[1].HasChecksumError());
    EXPECT_TRUE(
        log.Contains(LogSeverity::info, "[TAPC] The tape image appears to be a ZX Spectrum tape"));
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[CASS] The tape image contains 2 blocks"));
    EXPECT_EQ(listener.Count(HostEvent::tape_loaded), 1u);
    ASSERT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::tape).GetCount(), 1u);
    // The 48K types the command for a CODE header; the tape waits paused on its first block
    // for the loader to start it.
    const KeyboardSpooler* spooler = rig.host.GetMachine()->GetKeyboardSpooler();
    ASSERT_NE(spooler, nullptr);
    ASSERT_EQ(spooler->GetKeyQueue().size(), 1u);
    EXPECT_EQ(spooler->GetKeyQueue().front().text, "LOAD \"\"CODE ");
    EXPECT_EQ(deck->GetState(), TapeState::paused);
    EXPECT_EQ(deck->GetCurrentBlock(), 0u);
    EXPECT_TRUE(TapeEdgePending());
}

TEST_F(HostTapeDeckTest, LoadsOfOtherClassesStopAPlayingTape)
{
    ASSERT_EQ(rig.host.GetMedia().LoadFile(tape.string(), true), TQError::ok);
    CassetteDeck* deck = rig.host.GetMedia().GetCassetteDeck();
    // The auto-load left the tape paused: played afresh, it runs.
    deck->Stop();
    deck->Play();
    ASSERT_EQ(deck->GetState(), TapeState::playing);
    ASSERT_TRUE(TapeEdgePending());

    const fs::path poke = dir.Path() / "cheat.pok";
    std::ofstream(poke) << "N\nZ\n";
    (void)rig.host.GetMedia().LoadFile(poke.string(), false);
    EXPECT_EQ(deck->GetState(), TapeState::stopped);
    EXPECT_FALSE(TapeEdgePending());
    EXPECT_TRUE(deck->IsLoaded());
}

TEST_F(HostTapeDeckTest, TheSpectrumHearsTheDeckWhileItPlays)
{
    ASSERT_EQ(rig.host.GetMedia().LoadFile(tape.string(), true), TQError::ok);
    CassetteDeck* deck = rig.host.GetMedia().GetCassetteDeck();
    auto* speccy = dynamic_cast<Speccy*>(rig.host.GetMachine());
    ASSERT_NE(speccy, nullptr);
    const auto ear_bit = [speccy, deck](bool level)
    {
        deck->earLevel = level;
        return (speccy->ReadPort(0xFEFE) & 0x40) != 0;
    };

    deck->Stop();
    deck->Play();
    EXPECT_TRUE(ear_bit(true));
    EXPECT_FALSE(ear_bit(false));
    // Paused or stopped, the deck's level does not reach the port.
    deck->Pause();
    EXPECT_EQ(ear_bit(true), ear_bit(false));
    deck->Stop();
    EXPECT_EQ(ear_bit(true), ear_bit(false));
}

TEST(HostTapeDeckDestructionTest, TheHostsLastReportIsTheEjectedTape)
{
    LogCapture log;
    HostTestConfig config;
    ROMFolder roms(InterruptCounterROM());
    testsupport::TempDir dir;
    const fs::path tape = dir.Path() / "game.tap";
    WriteTape(tape);
    RecordingListener listener;
    uint32_t id = 0;
    {
        MachineHost host{config, config.Stores()};
        host.SetROMCache(roms.Cache());
        host.AddListener(&listener);
        ASSERT_EQ(host.GetMedia().LoadFile(tape.string(), false), TQError::ok);
        host.GetMedia().GetCassetteDeck()->Play();
        id = host.GetMedia().GetCassetteDeck()->GetTapeId();
        listener.events.clear();
        // The listener stays registered while the host goes.
    }
    EXPECT_EQ(listener.events,
              (std::vector<std::pair<HostEvent, uint32_t>>{{HostEvent::tape_ejected, id}}));
}

} // namespace
