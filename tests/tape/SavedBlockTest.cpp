// Blocks saved by the emulated ROMs while the deck records: the four captures on memory set by the
// test, their refusals, and the 48K ROM's own SA-BYTES caught by the SAVE trap, written out as a
// .tap that the other program checks.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TapeTestKit.h"
#include "config/Config.h"
#include "foundation/FileIO.h"
#include "host/MachineHost.h"
#include "machine/FrameRunner.h"
#include "support/PeerTool.h"

using namespace tapetest;

namespace
{

// Fixture for the capture tests: a fake host with a 48K machine, whose memory the test fills
// directly. The deck's capture methods are then called without running any Z80 code, so every
// expected byte can be worked out from what was poked.
class SavedBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Creating the machine may report events of its own, so the list is cleared afterwards and
        // the tests count only what they cause themselves.
        ASSERT_NE(host.CreateMachineWithDefaults(MachineModel::spectrum48), nullptr);
        host.events.clear();
    }

    void Poke(uint16_t address, const std::vector<uint8_t>& bytes)
    {
        // The cast keeps the address within 16 bits, so a run that passes 0xFFFF would go on at
        // 0x0000.
        for (size_t i = 0; i < bytes.size(); ++i)
            host.machine->WriteByte(static_cast<uint16_t>(address + i), bytes[i]);
    }

    std::vector<uint8_t> Peek(uint16_t address, size_t count) const
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i)
            bytes.push_back(host.machine->ReadByte(static_cast<uint16_t>(address + i)));
        return bytes;
    }

    LogCapture log;
    FakeTapeHost host;
};

TEST_F(SavedBlockTest, RecordingWaitsAfterTheLastBlock)
{
    // A complete data block: flag 0xFF, one byte 1 and the checksum 0xFF ^ 1 = 0xFE. With this one
    // block on the tape, the recording position is index 1, one past the end.
    host.AddBlocks({{TapeBlockId::spectrum_tap, CassetteBlock::TAPBlock{{0xFF, 1, 0xFE}}}});
    host.deck->Record();
    EXPECT_EQ(host.deck->GetState(), TapeState::recording);
    EXPECT_TRUE(host.deck->IsRecording());
    EXPECT_FALSE(host.deck->IsPlaying());
    EXPECT_EQ(host.deck->GetCurrentBlock(), 1u);
    EXPECT_EQ(host.Count(HostEvent::tape_state), 1u);
}

// Runs each capture on a fresh recording deck and compares the block's bytes with those poked.
// Spectrum blocks hold flag, data and checksum, Jupiter blocks data and checksum, and ZX80 and
// ZX81 blocks the bare program.
TEST_F(SavedBlockTest, EachCaptureAppendsABlockOfItsMachinesKind)
{
    struct Case
    {
        const char* name;
        std::function<bool(CassetteDeck&)> capture;
        TapeBlockId id;
        std::vector<uint8_t> bytes;
    };
    // Spectrum header: 17 bytes at 0x5C00; a ZX81 program up to E_LINE 0x4100 is 0xF7 bytes.
    std::vector<uint8_t> header(17);
    for (size_t i = 0; i < header.size(); ++i)
        header[i] = static_cast<uint8_t>(0x30 + i);
    Poke(0x5C00, header);
    Poke(0x8000, {0x01, 0x02, 0x04});
    Poke(0xFFFF, {0x5A});
    std::vector<uint8_t> program(0x100);
    // Multiplying by 7 modulo 256 gives 256 different values, so a capture starting one byte off
    // cannot match by chance. The ZX80 block starts at 0x4000 and the ZX81 block at 0x4009, which
    // is why the latter is expected from program.begin() + 9.
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<uint8_t>(i * 7);
    Poke(0x4000, program);

    // The checksum is the XOR of the flag and all 17 bytes. Here 0x30 to 0x3F cancel out and the
    // last byte, 0x40, remains, so the block is 19 bytes long and ends in 0x40.
    std::vector<uint8_t> spectrum_header{0x00};
    Append(spectrum_header, header);
    uint8_t checksum = 0;
    for (uint8_t b : spectrum_header)
        checksum ^= b;
    spectrum_header.push_back(checksum);
    // Across the top of memory: 0xFFFF, then 0x0000 (ROM, read as 0xFF).
    const std::vector<uint8_t> wrapped{0xFF, 0x5A, 0xFF, 0xFF ^ 0x5A ^ 0xFF};

    const Case cases[] = {
        {"Spectrum header", [](CassetteDeck& d) { return d.AddSavedTAPBlock(0x5C00, 17, false); },
         TapeBlockId::spectrum_tap, spectrum_header},
        {"Spectrum data across the top",
         [](CassetteDeck& d) { return d.AddSavedTAPBlock(0xFFFF, 2, true); },
         TapeBlockId::spectrum_tap, wrapped},
        {"Jupiter ACE",
         [](CassetteDeck& d) { return d.AddSavedJupiterBlock(0x8000, 3, 1); },
         TapeBlockId::jupiter_tap,
         {0x01, 0x02, 0x04, 0x07}},
        {"ZX80", [](CassetteDeck& d) { return d.AddSavedZX80Block(0x20); },
         TapeBlockId::zx80_program, std::vector<uint8_t>(program.begin(), program.begin() + 0x20)},
        {"ZX81", [](CassetteDeck& d) { return d.AddSavedZX81Block(0x4100 - 0x4009, "NAME"); },
         TapeBlockId::zx81_program, std::vector<uint8_t>(program.begin() + 9, program.end())},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reset drops the block of the case before, so each capture lands at index 0. The events
        // are cleared after Record, whose state change would otherwise spoil the exact comparison
        // of events below.
        host.deck->Reset();
        host.deck->Record();
        host.events.clear();
        ASSERT_TRUE(c.capture(*host.deck));

        ASSERT_EQ(host.deck->GetBlockCount(), 1u);
        const TapeBlock& block = host.deck->GetBlocks()[0];
        EXPECT_EQ(block.GetId(), c.id);
        EXPECT_EQ(block.GetFileOffset(), 0u);
        EXPECT_EQ(block.GetLength(), c.bytes.size());
        ASSERT_NE(block.GetData(), nullptr);
        EXPECT_EQ(*block.GetData(), c.bytes);
        EXPECT_FALSE(block.HasChecksumError());
        EXPECT_TRUE(host.deck->IsTapeModified());
        // A capture leaves the deck recording, so a ROM that saves a header and then its data gets
        // both blocks without another Record.
        EXPECT_TRUE(host.deck->IsRecording());
        // The capture reports exactly one event, tape_loaded with the tape's id.
        EXPECT_EQ(host.events, (std::vector<std::pair<HostEvent, uint32_t>>{
                                   {HostEvent::tape_loaded, host.deck->GetTapeId()}}));
    }
    // The deck still holds the block of the last case, so the ZX81 case has to stay at the end of
    // the table. The name is kept beside the data, not in it.
    EXPECT_EQ(host.deck->GetBlocks()[0].GetPayload<CassetteBlock::ZX81Block>().name, "NAME");
}

TEST_F(SavedBlockTest, NothingIsCapturedUnlessTheDeckRecordsABlock)
{
    host.AddBlocks({{TapeBlockId::spectrum_tap, CassetteBlock::TAPBlock{{0xFF, 1, 0xFE}}}});
    const auto captures = [](CassetteDeck& d, uint16_t count)
    {
        // The result is false only if all four captures refuse, as a single success makes the
        // whole expression true.
        return d.AddSavedTAPBlock(0x8000, count, true) ||
               d.AddSavedJupiterBlock(0x8000, count, 0) || d.AddSavedZX80Block(count) ||
               d.AddSavedZX81Block(count, "X");
    };
    struct Case
    {
        const char* name;
        void (*prepare)(CassetteDeck&);
        uint16_t count;
    };
    // The deck is not reset between cases, so it goes from stopped to playing to recording. The
    // first two use a count of 5 so that only the deck's state can cause the refusal; the last
    // records but has a count of 0.
    const Case cases[] = {
        {"stopped", [](CassetteDeck&) {}, 5},
        {"playing", [](CassetteDeck& d) { d.Play(); }, 5},
        {"recording nothing", [](CassetteDeck& d) { d.Record(); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.prepare(*host.deck);
        host.events.clear();
        EXPECT_FALSE(captures(*host.deck, c.count));
        EXPECT_EQ(host.deck->GetBlockCount(), 1u);
        EXPECT_FALSE(host.deck->IsTapeModified());
        EXPECT_TRUE(host.events.empty());
    }
}

// The ROM's SA-BYTES, called for a header and then the screen as SAVE "x" CODE 16384,6912 would
// (which the other program names SCREEN$), from a
// routine placed in memory of a booted 48K; the recording deck takes both blocks through the
// SAVE trap.
TEST(SavedBlockROMTest, TheROMsSaveOfAHeaderAndTheScreenBecomesTwoBlocks)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(snapshot, "formats/derived-fuse-utils/fuse-tape_48.z80");
    LogCapture log;
    Config config;
    // The host is given a bare pointer to the cache, so the cache is declared first and is
    // destroyed after the host.
    const std::unique_ptr<ROMCache> cache = MakeROMCache(rom.parent_path());
    MachineHost host{config, config.Stores()};
    host.SetROMCache(cache.get());
    ASSERT_EQ(host.GetMedia().LoadFile(snapshot.string(), false), TQError::ok);
    Machine& machine = *host.GetMachine();
    CassetteDeck& deck = *host.GetMedia().GetCassetteDeck();
    // The deck has to be recording before the routine runs, because a deck in another state
    // refuses the capture.
    deck.Record();

    constexpr uint16_t kCode = 0x8000;
    constexpr uint16_t kHeader = 0x8100;
    constexpr uint16_t kDone = 0x8200;
    // SA-BYTES takes the start address in IX, the length in DE and the flag byte in A: 0x00 for
    // the header, 0xFF for the data.
    constexpr uint16_t kSABytes = 0x04C2;
    // ld ix,header / ld de,17 / xor a / call SA-BYTES / ld ix,$4000 / ld de,6912 / ld a,$ff /
    // call SA-BYTES / ld a,1 / ld (done),a / di / halt
    const std::vector<uint8_t> code = {0xDD,           0x21,
                                       kHeader & 0xFF, kHeader >> 8,
                                       0x11,           17,
                                       0x00,           0xAF,
                                       0xCD,           kSABytes & 0xFF,
                                       kSABytes >> 8,  0xDD,
                                       0x21,           0x00,
                                       0x40,           0x11,
                                       0x00,           0x1B,
                                       0x3E,           0xFF,
                                       0xCD,           kSABytes & 0xFF,
                                       kSABytes >> 8,  0x3E,
                                       0x01,           0x32,
                                       kDone & 0xFF,   kDone >> 8,
                                       0xF3,           0x76};
    // A CODE header: "x", 6912 bytes from 16384.
    const std::vector<uint8_t> header = {0x03, 'x', ' ',  ' ',  ' ',  ' ',  ' ',  ' ', ' ',
                                         ' ',  ' ', 0x00, 0x1B, 0x00, 0x40, 0x00, 0x80};
    for (size_t i = 0; i < code.size(); ++i)
        machine.WriteByte(static_cast<uint16_t>(kCode + i), code[i]);
    for (size_t i = 0; i < header.size(); ++i)
        machine.WriteByte(static_cast<uint16_t>(kHeader + i), header[i]);
    machine.WriteByte(kDone, 0);
    // The routine's calls use the stack the snapshot left. It ends in DI and HALT, which park the
    // processor for the rest of the frame once the done byte is set.
    machine.GetZ80().PC = kCode;

    // Ten frames are enough only if the trap stands in for the ROM's pulse output. A header's
    // pilot alone, 8064 pulses of 2168 T-states, is about 17.5 million T-states, or some 250
    // frames of 69,888.
    for (int frame = 0; frame < 10 && machine.ReadByte(kDone) == 0; ++frame)
        FrameRunner::RunFrame(machine, false);
    ASSERT_EQ(machine.ReadByte(kDone), 1) << "the routine did not come back from SA-BYTES";

    ASSERT_EQ(deck.GetBlockCount(), 2u);
    std::vector<uint8_t> screen;
    // Reading the screen after the save is as good as before it, since the routine writes only the
    // done byte at 0x8200, well above the screen's end at 0x5AFF.
    for (uint32_t a = 0x4000; a < 0x4000 + 6912; ++a)
        screen.push_back(machine.ReadByte(static_cast<uint16_t>(a)));
    const std::vector<uint8_t> expected[] = {SpectrumBlock(0x00, header),
                                             SpectrumBlock(0xFF, screen)};
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const TapeBlock& block = deck.GetBlocks()[i];
        EXPECT_EQ(block.GetId(), TapeBlockId::spectrum_tap);
        EXPECT_FALSE(block.HasChecksumError());
        ASSERT_NE(block.GetData(), nullptr);
        EXPECT_EQ(*block.GetData(), expected[i]);
    }

    // The deck's blocks have been checked by now; without the tool only the outside check of the
    // written file is skipped.
    if (!testsupport::HasTool("tzxlist"))
        GTEST_SKIP() << "tzxlist is not installed (Debian package fuse-emulator-utils)";
    testsupport::TempDir dir;
    const std::filesystem::path tap = dir.Path() / "saved.tap";
    std::vector<std::vector<uint8_t>> blocks;
    for (const TapeBlock& block : deck.GetBlocks())
        blocks.push_back(*block.GetData());
    ASSERT_TRUE(utils::WriteFile(tap, TapFile(blocks)));
    const std::optional<std::string> listing =
        testsupport::RunCommand("tzxlist " + testsupport::ShellQuoted(tap));
    ASSERT_TRUE(listing);
    // The name is padded with spaces to ten characters, as in the header bytes.
    EXPECT_NE(listing->find("Bytes: \"x         \" SCREEN$  16384, 6912"), std::string::npos)
        << *listing;
    // One (PASS) is expected for each block's checksum, so the header and the screen give two.
    size_t passes = 0;
    for (size_t at = listing->find("(PASS)"); at != std::string::npos;
         at = listing->find("(PASS)", at + 1))
        ++passes;
    EXPECT_EQ(passes, 2u) << *listing;
}

} // namespace
