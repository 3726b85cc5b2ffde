// The pulses each kind of block plays, on hand-built records: lengths and levels as the EAR line
// shows them, the pause after a block, progress reports, and the lateness of edges.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TapeTestKit.h"

using namespace tapetest;
using namespace CassetteBlock;

namespace
{

constexpr uint64_t kMs = 3500; // T-states per millisecond at 3.5 MHz

class PulseGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(host.CreateMachineWithDefaults(MachineModel::spectrum48), nullptr);
    }

    // Plays the blocks from the first and gives every pulse until the tape stops.
    std::vector<Pulse> Play(std::vector<std::pair<TapeBlockId, TapePayload>> blocks)
    {
        host.AddBlocks(std::move(blocks));
        host.deck->GoToBlock(0);
        return PlayEdges(*host.machine, *host.deck, 2000000);
    }

    LogCapture log;
    FakeTapeHost host;
};

// The pulses of one byte, two per bit, most significant bit first; the level alternates.
void ExpectByte(const std::vector<Pulse>& pulses, size_t at, uint8_t byte, uint64_t zero = 855,
                uint64_t one = 1710, int bits = 8)
{
    for (int bit = 0; bit < bits; ++bit)
    {
        const uint64_t length = ((byte >> (7 - bit)) & 1) != 0 ? one : zero;
        EXPECT_EQ(pulses[at + 2 * bit].length, length) << "bit " << bit;
        EXPECT_EQ(pulses[at + 2 * bit + 1].length, length) << "bit " << bit;
    }
}

TEST_F(PulseGeneratorTest, ASpectrumHeaderBlock)
{
    const std::vector<uint8_t> bytes{0x00, 0xA5, 0xA5};
    const auto pulses = Play({{TapeBlockId::spectrum_tap, TAPBlock{bytes}}});
    ASSERT_EQ(pulses.size(), 8064u + 2 + 3 * 16 + 2);
    for (size_t i = 0; i < 8064; ++i)
    {
        ASSERT_EQ(pulses[i].length, 2168u) << i;
        ASSERT_EQ(pulses[i].level, i % 2 == 1) << i;
    }
    EXPECT_EQ(pulses[8064].length, 667u);
    EXPECT_EQ(pulses[8065].length, 735u);
    for (size_t b = 0; b < bytes.size(); ++b)
        ExpectByte(pulses, 8066 + 16 * b, bytes[b]);
    // 1 ms, an edge, and the other 999 ms low.
    const Pulse first_ms = pulses[8066 + 48];
    EXPECT_EQ(first_ms.length, kMs);
    EXPECT_EQ(pulses.back(), (Pulse{999 * kMs, false}));
    EXPECT_NE(first_ms.level, pulses[8066 + 47].level);
    EXPECT_EQ(host.deck->GetState(), TapeState::stopped);
}

TEST_F(PulseGeneratorTest, PilotLengthsByFlagAndKind)
{
    struct Case
    {
        const char* name;
        TapeBlockId id;
        TapePayload payload;
        size_t pilots;
    };
    const Case cases[] = {
        {"Spectrum data", TapeBlockId::spectrum_tap, TAPBlock{{0xFF, 1, 0xFE}}, 3224},
        {"Spectrum flag 0x7F", TapeBlockId::spectrum_tap, TAPBlock{{0x7F, 1, 0x7E}}, 8064},
        {"Jupiter header", TapeBlockId::jupiter_tap, JupiterTAPBlock{{0xFF, 0xFF}, 0}, 8064},
        {"Jupiter data", TapeBlockId::jupiter_tap, JupiterTAPBlock{{0x00, 0x00}, 1}, 3224},
        {"standard speed data", TapeBlockId::standard_speed_data,
         TZXStandardSpeedDataBlock{500, {0x80, 1}}, 3224},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.deck->Reset();
        const auto pulses = Play({{c.id, c.payload}});
        size_t pilots = 0;
        while (pilots < pulses.size() && pulses[pilots].length == 2168)
            ++pilots;
        EXPECT_EQ(pilots, c.pilots);
        EXPECT_EQ(pulses[pilots].length, 667u);
    }
}

TEST_F(PulseGeneratorTest, BlocksWithoutDataPlayNothing)
{
    const auto pulses =
        Play({{TapeBlockId::spectrum_tap, TAPBlock{}},
              {TapeBlockId::standard_speed_data, TZXStandardSpeedDataBlock{1000, {}}},
              {TapeBlockId::turbo_speed_data, TZXTurboSpeedDataBlock{}}});
    EXPECT_TRUE(pulses.empty());
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[CASS] Ignoring StandardZXTap block #1 as it has no data"));
    EXPECT_EQ(host.deck->GetState(), TapeState::stopped);
    EXPECT_EQ(host.deck->GetCurrentBlock(), 2u);
}

TEST_F(PulseGeneratorTest, TurboAndPureDataUseTheirOwnTimingsAndUsedBits)
{
    TZXTurboSpeedDataBlock turbo{1000, 300, 400, 500, 900, 3, 3, 2, {0x0F, 0xFF}};
    const auto pulses = Play({{TapeBlockId::turbo_speed_data, turbo}});
    // 3 pilots, 2 syncs, 8 + 3 bits, then the 2 ms pause (1 ms and 1 ms).
    ASSERT_EQ(pulses.size(), 3u + 2 + 2 * 11 + 2);
    EXPECT_EQ(Runs(pulses), (std::vector<PulseRun>{
                                {1000, 3}, {300, 1}, {400, 1}, {500, 8}, {900, 8 + 6}, {kMs, 2}}));

    host.deck->Reset();
    // Only bits 7, 6 and 5 of the last byte: 1, 0, 1 of 0xA0.
    const auto pure = Play({{TapeBlockId::pure_data, TZXPureDataBlock{100, 200, 3, 0, {0xA0}}}});
    EXPECT_EQ(Runs(pure), (std::vector<PulseRun>{{200, 2}, {100, 2}, {200, 2}}));
}

TEST_F(PulseGeneratorTest, PausesAfterData)
{
    struct Case
    {
        const char* name;
        uint16_t pause;
        std::vector<uint64_t> tail; // the pulses after the data
    };
    const Case cases[] = {
        {"no pause", 0, {}},
        {"1 ms: the first millisecond alone", 1, {kMs}},
        {"2 ms", 2, {kMs, kMs}},
        {"500 ms", 500, {kMs, 499 * kMs}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.deck->Reset();
        const auto pulses =
            Play({{TapeBlockId::pure_data, TZXPureDataBlock{100, 200, 8, c.pause, {0x00}}}});
        ASSERT_EQ(pulses.size(), 16 + c.tail.size());
        for (size_t i = 0; i < c.tail.size(); ++i)
            EXPECT_EQ(pulses[16 + i].length, c.tail[i]);
    }
}

TEST_F(PulseGeneratorTest, ToneAndPulseSequence)
{
    const auto pulses = Play({{TapeBlockId::pure_tone, TZXPureToneBlock{700, 3}},
                              {TapeBlockId::pulse_sequence, TZXPulseSequenceBlock{{11, 22, 33}}},
                              // A pilot of no length or no pulses goes on at once.
                              {TapeBlockId::pure_tone, TZXPureToneBlock{0, 5}},
                              {TapeBlockId::pure_tone, TZXPureToneBlock{700, 0}},
                              // A zero in a sequence ends it.
                              {TapeBlockId::pulse_sequence, TZXPulseSequenceBlock{{44, 0, 55}}}});
    std::vector<uint64_t> lengths;
    for (const Pulse& p : pulses)
        lengths.push_back(p.length);
    EXPECT_EQ(lengths, (std::vector<uint64_t>{700, 700, 700, 11, 22, 33, 44}));
}

TEST_F(PulseGeneratorTest, ASyncWithoutPilotStillPlays)
{
    TZXTurboSpeedDataBlock turbo{0, 300, 400, 500, 900, 10, 8, 0, {0x00}};
    const auto pulses = Play({{TapeBlockId::turbo_speed_data, turbo}});
    EXPECT_EQ(Runs(pulses), (std::vector<PulseRun>{{300, 1}, {400, 1}, {500, 16}}));
}

TEST_F(PulseGeneratorTest, DirectRecordingHoldsTheLastSampleThenTheLowPause)
{
    // Samples 1,0,1,1 then 0,1 of the last byte's 2 used bits.
    const auto pulses =
        Play({{TapeBlockId::direct_recording, TZXDirectRecordingBlock{79, 1000, 2, {0xB0, 0x40}}}});
    ASSERT_EQ(pulses.size(), 10u + 2);
    const bool levels[] = {true, false, true, true, false, false, false, false, false, true};
    for (size_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(pulses[i].length, 79u) << i;
        EXPECT_EQ(pulses[i].level, levels[i]) << i;
    }
    EXPECT_EQ(pulses[10], (Pulse{kMs, true}));
    EXPECT_EQ(pulses[11], (Pulse{999 * kMs, false}));

    // No bytes with used bits below 8: no samples at all (not a count that wraps).
    host.deck->Reset();
    EXPECT_EQ(Play({{TapeBlockId::direct_recording, TZXDirectRecordingBlock{79, 0, 5, {}}}}).size(),
              0u);
    // Used bits beyond 8 read no more than the bytes hold.
    host.deck->Reset();
    EXPECT_EQ(
        Play({{TapeBlockId::direct_recording, TZXDirectRecordingBlock{79, 0, 200, {0xFF}}}}).size(),
        8u);
}

TEST_F(PulseGeneratorTest, CSWPulsesInSamples)
{
    CSWBlock csw;
    csw.sampleRate = 44100;
    csw.pulses = {1, 10, 0x7FFFFFFF};
    csw.initialLevel = true;
    const auto pulses = Play({{TapeBlockId::csw_recording, csw}});
    // 3,500,000 / 44,100 truncates to 79 before the multiplication; a very long pulse is held
    // at the longest schedulable length instead of wrapping.
    ASSERT_EQ(pulses.size(), 3u);
    EXPECT_EQ(pulses[0], (Pulse{79, true}));
    EXPECT_EQ(pulses[1], (Pulse{790, false}));
    EXPECT_EQ(pulses[2], (Pulse{0x7FFFFFFF, true}));

    // No pulses, or no sample rate: nothing plays.
    host.deck->Reset();
    EXPECT_TRUE(Play({{TapeBlockId::csw_recording, CSWBlock{}}}).empty());
    host.deck->Reset();
    CSWBlock no_rate;
    no_rate.pulses = {5};
    EXPECT_TRUE(Play({{TapeBlockId::csw_recording, no_rate}}).empty());
}

TEST_F(PulseGeneratorTest, WAVSamplesSetTheLevel)
{
    WAVBlock wav;
    wav.samples = {0x00, 0x80, 0xFF, 0x7F};
    wav.tStatesPerSample = 79;
    const auto pulses = Play({{TapeBlockId::wav_samples, wav}});
    EXPECT_EQ(pulses, (std::vector<Pulse>{{79, false}, {79, true}, {79, true}, {79, false}}));
}

TEST_F(PulseGeneratorTest, ZX81Bytes)
{
    struct Case
    {
        const char* name;
        uint8_t byte;
    };
    for (const Case& c : {Case{"0x80", 0x80}, Case{"0x01", 0x01}})
    {
        SCOPED_TRACE(c.name);
        host.deck->Reset();
        const auto pulses = Play({{TapeBlockId::zx81_program, ZX81Block{{c.byte}, ""}}});
        // The 5 s lead-in, then per bit its pulses of 150 us and a gap of 1300 us.
        ASSERT_FALSE(pulses.empty());
        EXPECT_EQ(pulses[0].length, 5000 * kMs);
        std::vector<size_t> bit_pulses;
        size_t run = 0;
        for (size_t i = 1; i < pulses.size(); ++i)
        {
            if (pulses[i].length == 525)
            {
                ++run;
                continue;
            }
            EXPECT_EQ(pulses[i].length, 1300 * kMs / 1000);
            bit_pulses.push_back(run);
            run = 0;
        }
        std::vector<size_t> expected(8, 8);
        expected[c.byte == 0x80 ? 0 : 7] = 18;
        EXPECT_EQ(bit_pulses, expected);
    }
}

TEST_F(PulseGeneratorTest, ZX81LevelsAreSetByTheDeck)
{
    const auto pulses = Play({{TapeBlockId::zx80_program, ZX80Block{{0x00}}}});
    ASSERT_EQ(pulses.size(), 1u + 8 * 9);
    EXPECT_FALSE(pulses[0].level); // the lead-in keeps the level
    for (size_t i = 1; i < 9; ++i)
        EXPECT_EQ(pulses[i].level, i % 2 == 1) << i;
    EXPECT_EQ(pulses[9].level, pulses[8].level); // the gap keeps the last level
    // The data ends with one more change of level.
    EXPECT_NE(host.deck->GetLevel(), pulses.back().level);
}

TEST_F(PulseGeneratorTest, PZXPulsesWithRepeatsAndLevelChanges)
{
    PZXPULSBlock puls;
    puls.entries = {{2, 100}, {1, 0}, {1, 300}, {0, 400}, {3, 0}, {1, 500}};
    const auto pulses = Play({{TapeBlockId::pzx_pulses, puls}});
    // A duration of 0 changes the level without a pulse; a count of 0 plays once.
    EXPECT_EQ(pulses, (std::vector<Pulse>{
                          {100, false}, {100, true}, {300, true}, {400, false}, {500, false}}));
}

TEST_F(PulseGeneratorTest, PZXDataAndPause)
{
    PZXDATABlock data;
    data.zeroBitPulses = {100, 100};
    data.oneBitPulses = {200, 200, 200};
    data.data = {0x40};
    data.bitCount = 3; // 0, 1, 0
    data.tailPulse = 945;
    data.initialLevel = 1;
    const auto pulses = Play({{TapeBlockId::pzx_data, data},
                              {TapeBlockId::pzx_pause, PZXPAUSBlock{7000, 1}},
                              {TapeBlockId::pzx_pause, PZXPAUSBlock{7000, 0}}});
    std::vector<uint64_t> lengths;
    for (const Pulse& p : pulses)
        lengths.push_back(p.length);
    EXPECT_EQ(lengths, (std::vector<uint64_t>{100, 100, 200, 200, 200, 100, 100, 945, 7000, 7000}));
    EXPECT_TRUE(pulses[0].level);
    EXPECT_TRUE(pulses[8].level);
    EXPECT_FALSE(pulses[9].level);

    // No tail ends with the last bit; no bits play nothing.
    host.deck->Reset();
    data.tailPulse = 0;
    EXPECT_EQ(Play({{TapeBlockId::pzx_data, data}}).size(), 7u);
    host.deck->Reset();
    data.bitCount = 0;
    EXPECT_TRUE(Play({{TapeBlockId::pzx_data, data}}).empty());
}

TZXGeneralisedDataBlock GeneralisedBlock()
{
    TZXGeneralisedDataBlock block;
    block.totp = 2;
    block.pilotSymbols = {{0, {1000, 0}}, {0, {300, 400}}};
    block.pilotStream = {{0, 3}, {1, 1}};
    block.asd = 4;
    block.bitsPerSymbol = 2;
    block.dataSymbols = {{0, {100, 100}}, {0, {200}}, {3, {50, 60}}, {1, {70}}};
    block.totd = 4;
    block.dataStream = {0x1B}; // symbols 0, 1, 2, 3
    return block;
}

TEST_F(PulseGeneratorTest, GeneralisedDataPilotStreamAndSymbols)
{
    const auto pulses = Play({{TapeBlockId::generalised_data, GeneralisedBlock()}});
    std::vector<uint64_t> lengths;
    for (const Pulse& p : pulses)
        lengths.push_back(p.length);
    EXPECT_EQ(lengths,
              (std::vector<uint64_t>{1000, 1000, 1000, 300, 400, 100, 100, 200, 50, 60, 70}));
    // Symbol 2 forces the level high; symbol 3 keeps the level (no edge before its pulse).
    EXPECT_TRUE(pulses[8].level);
    EXPECT_EQ(pulses[10].level, pulses[9].level);
}

TEST_F(PulseGeneratorTest, GeneralisedDataThatCannotPlay)
{
    struct Case
    {
        const char* name;
        void (*change)(TZXGeneralisedDataBlock&);
        size_t pulses;
    };
    const Case cases[] = {
        {"no pilot: the data alone", [](TZXGeneralisedDataBlock& b) { b.totp = 0; }, 6},
        {"a pilot symbol outside the table",
         [](TZXGeneralisedDataBlock& b) { b.pilotStream[1].symbol = 9; }, 3 + 6},
        {"a data symbol outside the table",
         [](TZXGeneralisedDataBlock& b) { b.dataSymbols.resize(2); }, 5 + 3},
        {"no data symbols to play", [](TZXGeneralisedDataBlock& b) { b.totd = 0; }, 5},
        {"an empty pilot symbol repeated is skipped",
         [](TZXGeneralisedDataBlock& b)
         {
             b.pilotSymbols[0].pulses = {0};
             b.pilotStream[0].repetitions = 65535;
         },
         2 + 6},
        {"empty symbols past the stream end the data",
         [](TZXGeneralisedDataBlock& b)
         {
             b.totd = 0xFFFFFFFF;
             b.dataSymbols[0].pulses = {};
             b.dataStream = {0x6C}; // 1, 2, 3, then zeros
         },
         5 + 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.deck->Reset();
        TZXGeneralisedDataBlock block = GeneralisedBlock();
        c.change(block);
        EXPECT_EQ(Play({{TapeBlockId::generalised_data, block}}).size(), c.pulses);
    }
}

TEST_F(PulseGeneratorTest, ProgressIsReportedWhenThePercentChanges)
{
    host.AddBlocks({{TapeBlockId::pure_data, TZXPureDataBlock{100, 200, 8, 10, {0, 0, 0, 0}}}});
    host.deck->GoToBlock(0);
    PlayEdges(*host.machine, *host.deck, 64);
    std::vector<uint32_t> percents;
    for (const auto& [event, value] : host.events)
        if (event == HostEvent::tape_progress)
            percents.push_back(value);
    // A quarter for each byte begun.
    EXPECT_EQ(percents, (std::vector<uint32_t>{25, 50, 75, 100}));
    // In the pause the byte count is over and the percent reads 0.
    EXPECT_EQ(host.deck->pulsePhase, TapePulsePhase::pause_first_millisecond);
    EXPECT_EQ(host.deck->GetProgressPercent(), 0u);
}

TEST_F(PulseGeneratorTest, ALateEdgeShortensTheNextPulse)
{
    host.AddBlocks(
        {{TapeBlockId::pulse_sequence, TZXPulseSequenceBlock{{1000, 1000, 1000, 50, 1000}}}});
    Machine& machine = *host.machine;
    host.deck->GoToBlock(0);
    const uint32_t id = machine.GetEventId(Machine::kEventTapeEdge);
    const auto due = [&machine, id]
    {
        for (const EventEntry& entry : machine.GetEventList().GetEntries())
            if (entry.id == id)
                return std::optional<uint32_t>(entry.due);
        return std::optional<uint32_t>();
    };
    // Fires the pending edge this many T-states after it was due.
    const auto fire_late = [&](uint32_t late)
    {
        machine.GetZ80().tStates = *due() + late;
        machine.GetEventList().Remove(id);
        machine.OnTapeEdge();
    };

    const uint32_t start = machine.GetZ80().tStates;
    ASSERT_EQ(due(), start + 1000);
    fire_late(30);
    EXPECT_EQ(host.deck->edgeLateness, 30);
    EXPECT_EQ(due(), start + 2000); // back on the block's timing
    fire_late(200);
    EXPECT_EQ(due(), start + 3000);
    // The next pulse is shorter than the lateness: one T-state from now, the rest made up after.
    fire_late(100);
    EXPECT_EQ(due(), start + 3101);
    EXPECT_EQ(host.deck->scheduledInterval, -50);
    fire_late(0);
    EXPECT_EQ(host.deck->edgeLateness, 51);
    EXPECT_EQ(due(), start + 4050);
}

TEST_F(PulseGeneratorTest, APausedDeckFiresItsPendingEdgeAndNothingMore)
{
    host.AddBlocks({{TapeBlockId::pure_tone, TZXPureToneBlock{700, 10}}});
    host.deck->GoToBlock(0);
    host.deck->Pause();
    const auto pulses = PlayEdges(*host.machine, *host.deck, 100);
    ASSERT_EQ(pulses.size(), 1u);
    EXPECT_TRUE(host.deck->GetLevel()); // the edge still changed the level
    EXPECT_EQ(host.deck->edgesLeft, 9);
}

} // namespace
