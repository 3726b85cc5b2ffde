// A turbo-speed .tzx with its own loader, loaded by the real 48K ROM and that loader from the
// pulses the deck plays: the other program's snap2tzx turns a 48K snapshot into a BASIC loader, a
// machine code loader and turbo blocks (pilot 1700, data bits 200 and 400 T-states). The tape is
// loaded the way a user loads it (a fresh 48K, LOAD "" typed, the tape started), frames run until
// the tape has played, and the RAM must then be the snapshot's.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TapeTestKit.h"
#include "config/Config.h"
#include "host/MachineHost.h"
#include "machine/FrameRunner.h"
#include "support/PeerTool.h"

using namespace tapetest;

namespace
{

constexpr uint32_t kTZXFramesPerSecond = 50;
constexpr uint64_t kSNAHeaderSize = 27;
constexpr uint16_t kRAMStart = 0x4000;
constexpr uint64_t kRAMSize = 0xC000;

TEST(TZXLoadingTest, ATurboTapeWithItsOwnLoaderLoadsTheSnapshot)
{
    if (!testsupport::HasTool("snap2tzx"))
        GTEST_SKIP() << "snap2tzx not installed (Debian package fuse-emulator-utils)";
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(snapshot, "formats/derived-fuse-utils/fuse-tape_48.sna");
    testsupport::TempDir dir;
    const std::filesystem::path tape = dir.Path() / "t.tzx";
    ASSERT_TRUE(testsupport::RunCommand("snap2tzx -o " + testsupport::ShellQuoted(tape) + " " +
                                        testsupport::ShellQuoted(snapshot)));

    LogCapture log;
    Config config;
    // Started by the deck's own timer after the typed command, not by a loader's first edge read.
    config.TapeAutoStopStart = false;
    const std::unique_ptr<ROMCache> cache = MakeROMCache(rom.parent_path());
    MachineHost host{config, config.Stores()};
    host.SetROMCache(cache.get());
    host.SetTapeAutoLoad(true);
    host.SetTapeFlashLoad(false);
    ASSERT_EQ(host.GetMedia().LoadFile(tape.string(), false), TQError::ok);
    CassetteDeck* deck = host.GetMedia().GetCassetteDeck();
    ASSERT_NE(deck, nullptr);
    ASSERT_EQ(deck->GetBlockCount(), 4u);
    EXPECT_EQ(deck->GetBlocks()[2].GetId(), TapeBlockId::turbo_speed_data);
    Machine* machine = host.GetMachine();
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(machine->GetModel(), MachineModel::spectrum48);

    // The tape runs about 16 s after the 4 s wait; the loader then unpacks and starts the program.
    const uint32_t limit = 30 * kTZXFramesPerSecond;
    uint32_t frames = 0;
    bool started = false;
    while (frames < limit && (!started || deck->IsPlaying()))
    {
        FrameRunner::RunFrame(*host.GetMachine(), false);
        started = started || (deck->IsPlaying() && !deck->IsPaused());
        ++frames;
    }
    ASSERT_TRUE(started);
    EXPECT_FALSE(deck->IsPlaying());
    // Loaded from the pulses: the 4 s wait and the tape's own 15.9 s.
    EXPECT_NEAR(frames / double(kTZXFramesPerSecond), 4 + 15.88, 1.0);
    for (uint32_t i = 0; i < kTZXFramesPerSecond; ++i)
        FrameRunner::RunFrame(*host.GetMachine(), false);

    std::ifstream in(snapshot, std::ios::binary);
    const std::vector<uint8_t> sna((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    ASSERT_EQ(sna.size(), kSNAHeaderSize + kRAMSize);
    // Two places hold the loader rather than the program: snap2tzx's last stage lives in the bottom
    // character row of the screen, hidden by white-on-white attributes, and the word where the SNA
    // keeps the PC lies below the stack once the program runs.
    const uint16_t sna_sp = static_cast<uint16_t>(sna[23] | (sna[24] << 8));
    const auto is_loader = [sna_sp](uint32_t address)
    {
        const bool bottom_row_pixels =
            address >= 0x5000 && address < 0x5800 && (address & 0xE0) == 0xE0;
        const bool bottom_row_attributes = address >= 0x5AE0 && address < 0x5B00;
        const bool stashed_pc = address == sna_sp || address == sna_sp + 1u;
        return bottom_row_pixels || bottom_row_attributes || stashed_pc;
    };
    uint64_t differences = 0;
    uint32_t first = 0;
    for (uint32_t i = 0; i < kRAMSize; ++i)
    {
        const uint32_t address = kRAMStart + i;
        const uint8_t ours = host.GetMachine()->ReadByte(static_cast<uint16_t>(address));
        if (!is_loader(address) && ours != sna[kSNAHeaderSize + i] && differences++ == 0)
            first = address;
    }
    EXPECT_EQ(differences, 0u) << "first at " << std::hex << first;
}

} // namespace
