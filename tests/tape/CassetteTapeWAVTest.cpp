// WAV images through the deck: the RIFF walk and its size checks, the format and INFO chunks, the
// conversions to 8-bit mono (16-bit, A-law, two channels averaged as the sample kind asks), the
// samples' timing, and the real recordings against the level changes of the other program's.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TapeTestKit.h"
#include "support/PeerTool.h"
#include "tape/WAVParser.h"

using namespace tapetest;
using namespace CassetteBlock;
using namespace std::string_literals;

namespace
{

// Builds one RIFF chunk: the ID, the body's length as four little-endian bytes, the body, and a
// zero pad byte after an odd body. The ID has to be four characters. Chunk("data", {9}) gives 64
// 61 74 61, 01 00 00 00, 09 and the pad 00, ten bytes in all.
std::vector<uint8_t> Chunk(const std::string& id, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out(id.begin(), id.end());
    // The length leaves the pad byte out, as RIFF asks. A reader must skip the pad itself to find
    // the next chunk.
    Append(out, LittleEndian(body.size(), 4));
    Append(out, body);
    if (body.size() % 2 != 0)
        out.push_back(0);
    return out;
}

// The 16-byte PCM form of the format chunk, 24 bytes with its header. The byte rate and frame size
// are derived from the arguments: two channels of 16 bits at 44100 Hz give 176400 and 4.
std::vector<uint8_t> Format(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> body = LittleEndian(format, 2);
    Append(body, LittleEndian(channels, 2));
    Append(body, LittleEndian(rate, 4));
    Append(body, LittleEndian(rate * channels * bits / 8, 4));
    Append(body, LittleEndian(channels * bits / 8, 2));
    Append(body, LittleEndian(bits, 2));
    return Chunk("fmt ", body);
}

std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
    for (const auto& chunk : chunks)
        Append(body, chunk);
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    // The size counts "WAVE" and the chunks but not the eight bytes of ID and size, so a 48-byte
    // file says 40.
    Append(out, LittleEndian(body.size(), 4));
    Append(out, body);
    return out;
}

class WAVTest : public DeckFixture<>
{
protected:
    // This overload hides the base class's Load, so the call has to be qualified.
    TQError Load(const std::vector<uint8_t>& bytes) { return DeckFixture::Load("t.wav", bytes); }

    // The parser's messages in log order, each as severity, space and text; the seven characters
    // cut off are the tag with its space. The table tests compare the whole list after each load,
    // so messages of an earlier case must be gone by then.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const auto& line : log.Lines())
        {
            if (line.text.rfind("[WAVC] ", 0) == 0)
                lines.push_back(std::to_string(static_cast<int32_t>(line.severity)) + " " +
                                line.text.substr(7));
        }
        return lines;
    }

    // The reference leads into the deck's block, so ask for it again after each load. at() checks
    // that there is a block at all.
    const WAVBlock& Record() const { return host.deck->GetBlocks().at(0).GetPayload<WAVBlock>(); }
};

struct WAVFileCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    TQError result;
    std::vector<std::string> lines; // severity and text
};

TEST_F(WAVTest, HeadersAndChunksAreCheckedAgainstTheirSizes)
{
    const std::vector<uint8_t> data = Chunk("data", {0x80, 0x00, 0xFF, 0x10});
    const std::vector<uint8_t> good = Riff({Format(1, 1, 22050, 8), data});
    std::vector<uint8_t> riff_too_big = good;
    // The good file has 48 bytes, so this size of 49 is more than the whole file. Changing the low
    // byte is enough because the size fits in it.
    riff_too_big[4] = static_cast<uint8_t>(good.size() + 1);
    std::vector<uint8_t> not_riff = good;
    // A control character, which the expected message shows as '?'.
    not_riff[0] = 0x1B;
    std::vector<uint8_t> not_wave = good;
    not_wave[8] = 'w';
    std::vector<uint8_t> past_the_end = Riff({Format(1, 1, 22050, 8), data});
    past_the_end.resize(past_the_end.size() - 2); // the data chunk's body cut short
    // The RIFF size is corrected to 38 for the 46 bytes left, so that check passes and the walk
    // reaches the data chunk, which claims four bytes where two remain.
    past_the_end[4] = static_cast<uint8_t>(past_the_end.size() - 8);
    const std::string kSummary = "0 WAV file is 1 channel, 8-bit PCM, sampled at 22050 Hz";
    // The summary line marks how far a file got. Cases without it are refused during the walk,
    // such as 49 Hz; those with it fail later, such as 4000000 Hz, where a sample would last less
    // than one T-state. The junk chunk in "no format chunk" lifts the file from 24 bytes to 52,
    // past the minimum size. INFO texts are expected as creator, artist, comment whatever their
    // order in the file, with IXYZ left out and control characters shown as '?'.
    const std::vector<WAVFileCase> cases = {
        {"43 bytes",
         std::vector<uint8_t>(43, 0),
         TQError::bad_snapshot,
         {"2 Too small to be a valid WAV file (43 bytes)"}},
        {"no RIFF", not_riff, TQError::bad_snapshot, {"2 Expected RIFF signature, got \"?IFF\""}},
        {"RIFF size beyond the file",
         riff_too_big,
         TQError::bad_snapshot,
         {"2 Invalid ChunkSize (" + std::to_string(good.size() + 1) + " bytes)"}},
        {"no WAVE",
         not_wave,
         TQError::unknown_snapshot,
         {"2 Only WAVE format supported. Not \"wAVE\""}},
        {"chunk larger than the RIFF size",
         Riff({Format(1, 1, 22050, 8), TextBytes("data"), LittleEndian(1000, 4),
               std::vector<uint8_t>(4, 0)}),
         TQError::bad_snapshot,
         {"2 WAVE sub-chunk \"data\" size exceeds size of WAVE chunk"}},
        {"chunk past the end of the file",
         past_the_end,
         TQError::bad_snapshot,
         {"2 WAVE sub-chunk \"data\" runs past the end of the file"}},
        {"format 3",
         Riff({Format(3, 1, 22050, 32), data}),
         TQError::not_supported,
         {"2 Only PCM and A-law audio formats supported (actual audio format = 3)"}},
        {"49 Hz",
         Riff({Format(1, 1, 49, 8), data}),
         TQError::not_supported,
         {"2 Invalid sample rate of 49 Hz"}},
        {"rate above the clock",
         Riff({Format(1, 1, 4000000, 8), data}),
         TQError::bad_snapshot,
         {"0 WAV file is 1 channel, 8-bit PCM, sampled at 4000000 Hz",
          "2 Invalid sample rate of 4000000"}},
        {"no format chunk",
         Riff({data, Chunk("junk", std::vector<uint8_t>(20, 0))}),
         TQError::unknown_snapshot,
         {"0 WAV file is 0 channel, 0-bit <WAVAudioFormat #0>, sampled at 0 Hz",
          "2 Unexpected number of channels: 0"}},
        {"three channels",
         Riff({Format(1, 3, 22050, 8), data}),
         TQError::unknown_snapshot,
         {"0 WAV file is 3 channel, 8-bit PCM, sampled at 22050 Hz",
          "2 Unexpected number of channels: 3"}},
        {"24 bits",
         Riff({Format(1, 1, 22050, 24), data}),
         TQError::unknown_snapshot,
         {"0 WAV file is 1 channel, 24-bit PCM, sampled at 22050 Hz",
          "2 Only 8-bit and 16-bit WAV files are supported"}},
        {"empty data chunk",
         Riff({Format(1, 1, 22050, 8), Chunk("data", {}), Chunk("pad!", {0, 0, 0, 0})}),
         TQError::not_found,
         {kSummary, "2 Unable to copy samples from the WAV parser"}},
        {"LIST of another type",
         Riff({Format(1, 1, 22050, 8), Chunk("LIST", TextBytes("adtlxxxx")), data}),
         TQError::ok,
         {"0 Skipping LIST sub-block \"adtl\"", kSummary}},
        {"INFO text past the LIST end",
         Riff(
             {Format(1, 1, 22050, 8),
              Chunk("LIST", Joined({TextBytes("INFOISFT"), LittleEndian(50, 4), TextBytes("abc")})),
              data}),
         TQError::bad_snapshot,
         {"0 LIST -> INFO sub-block \"ISFT\" exceeds size of LIST block"}},
        {"INFO texts",
         Riff({Format(1, 1, 22050, 8),
               Chunk("LIST",
                     Joined({TextBytes("INFO"), Chunk("ICMT", TextBytes("note\0"s)),
                             Chunk("ISFT", TextBytes("maker")), Chunk("IART", TextBytes("me\x1B")),
                             Chunk("IXYZ", TextBytes("other"))})),
               data}),
         TQError::ok,
         {kSummary, "0     Creator: maker", "0      Artist: me?", "0     Comment: note?"}},
    };
    for (const WAVFileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.bytes), c.result);
        EXPECT_EQ(Lines(), c.lines);
        // A refused file must leave nothing loaded, even when the case before it loaded.
        EXPECT_EQ(host.deck->IsLoaded(), c.result == TQError::ok);
    }
}

struct SampleCase
{
    const char* name;
    std::vector<uint8_t> format;
    // May end in an incomplete frame, which yields no sample: five bytes of 8-bit stereo make two
    // samples.
    std::vector<uint8_t> data;
    // 8-bit PCM stays unsigned, while 16-bit and A-law samples are expected as signed bytes, so
    // 0xC0 stands for -64 there.
    std::vector<uint8_t> samples;
    // The T-states per sample, rounded down. The values fit a clock of 3.5 MHz: 3500000 / 22050 =
    // 158.7 gives 158, 44100 Hz gives 79 and 8000 Hz gives 437.
    uint32_t tStates;
    const char* formatName;
};

// Worked means: unsigned, (0xFF + 0x80) / 2 = 191 = 0xBF; signed, 0x80 and 0x00 are -128 and 0,
// giving -64 = 0xC0. Signed means round down, after each channel has been cut to its upper byte:
// in A-law 0xAA becomes -16 and 0xD5 becomes -1, and half of -17 is -9 = 0xF7. Rounding towards
// zero would give 0xF8.
TEST_F(WAVTest, SamplesBecomeEightBitMono)
{
    // A-law: 0xD5 and 0x55 are the smallest magnitudes (+1 and -1 in 13-bit units), 0xAA and 0x2A
    // the largest (4032 and -4032); bit 7 set gives the negative value.
    const std::vector<SampleCase> cases = {
        {"8-bit mono unchanged",
         Format(1, 1, 22050, 8),
         {0x00, 0x7F, 0x80, 0xFF},
         {0x00, 0x7F, 0x80, 0xFF},
         158,
         "PCM"},
        {"8-bit stereo: unsigned mean",
         Format(1, 2, 22050, 8),
         {0xFF, 0x80, 0x00, 0x80, 0x01},
         {0xBF, 0x40},
         158,
         "PCM"},
        {"16-bit mono: upper bytes, the odd byte dropped",
         Format(1, 1, 44100, 16),
         {0x34, 0x12, 0xFF, 0x80, 0x77},
         {0x12, 0x80},
         79,
         "PCM"},
        {"16-bit stereo: signed mean of the upper bytes",
         Format(1, 2, 44100, 16),
         {0x00, 0x80, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x10},
         {0xC0, 0x3F, 0x00},
         79,
         "PCM"},
        {"A-law mono",
         Format(6, 1, 8000, 8),
         {0xD5, 0x55, 0xAA, 0x2A},
         {0xFF, 0x00, 0xF0, 0x0F},
         437,
         "A-law"},
        {"A-law stereo beside silence stays negative",
         Format(6, 2, 8000, 8),
         {0xAA, 0xD5, 0x2A, 0x55},
         {0xF7, 0x07},
         437,
         "A-law"},
        {"16-bit mono of one byte: no sample", Format(1, 1, 44100, 16), {0x12}, {}, 79, "PCM"},
    };
    for (const SampleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = Riff({c.format, Chunk("data", c.data)});
        // Record() needs a block, so a failed load ends the test here. The one-byte 16-bit case
        // must load too, with no samples, whereas an empty data chunk is refused with not_found.
        ASSERT_EQ(Load(image), TQError::ok);
        EXPECT_EQ(Record().samples, c.samples);
        EXPECT_EQ(Record().tStatesPerSample, c.tStates);
        EXPECT_EQ(Record().audioFormat, c.formatName);
        EXPECT_EQ(host.deck->GetBlocks()[0].GetId(), TapeBlockId::wav_samples);
        // The block's length is that of the whole file with headers and padding, not the number of
        // samples.
        EXPECT_EQ(host.deck->GetBlocks()[0].GetLength(), image.size());
    }
}

TEST_F(WAVTest, TheLastDataChunkCounts)
{
    // The later chunk replaces the earlier samples instead of adding to them. The first body is
    // odd, so the second chunk is found only if the pad byte is skipped.
    ASSERT_EQ(Load(Riff({Format(1, 1, 22050, 8), Chunk("data", {1, 2, 3}), Chunk("data", {9})})),
              TQError::ok);
    EXPECT_EQ(Record().samples, std::vector<uint8_t>{9});
}

// Each sample is one pulse: a run of equal levels is one long pulse between two edges.
TEST_F(WAVTest, SamplesPlayAsLevelsOfFixedLength)
{
    // The bytes lie on both sides of 0x80: 0x90 and 0xF0 must play high, 0x10 and 0x20 low.
    ASSERT_EQ(Load(Riff({Format(1, 1, 22050, 8), Chunk("data", {0x90, 0x10, 0x20, 0xF0})})),
              TQError::ok);
    host.deck->Play();
    const std::vector<Pulse> pulses = PlayEdges(*host.machine, *host.deck, 10);
    // Guards the indexing below; what follows the fourth pulse is left open.
    ASSERT_GE(pulses.size(), 4u);
    EXPECT_EQ(pulses[0], (Pulse{158, true}));
    EXPECT_EQ(pulses[1], (Pulse{158, false}));
    // Two low samples in a row come back as two pulses, so the list has to be searched for level
    // changes, as the next test does.
    EXPECT_EQ(pulses[2], (Pulse{158, false}));
    EXPECT_EQ(pulses[3], (Pulse{158, true}));
}

// The level changes of ours and of the other program's pulses for the same file: the times at
// which the level flips, in T-states from the start.
TEST_F(WAVTest, LevelChangesMatchTheOtherProgram)
{
    if (!testsupport::HasTool("tape2pulses"))
        GTEST_SKIP() << "tape2pulses not installed (Debian package fuse-emulator-utils)";
    TOLCLI_REQUIRE_TESTDATA(path, "formats/wav/maxduino-SNAKE1K.tap.wav");
    const auto listing =
        testsupport::RunCommand("tape2pulses " + testsupport::ShellQuoted(path) + " -");
    ASSERT_TRUE(listing);
    std::vector<uint64_t> theirs;
    uint64_t at = 0;
    for (const Pulse& pulse : PeerPulses(*listing))
    {
        at += pulse.length;
        // Added after the sum, so each entry is the end of a pulse: lengths 100 and 50 give 100
        // and 150.
        theirs.push_back(at);
    }

    auto source = std::make_shared<DataSource>();
    source->SetPath(path.string());
    ASSERT_EQ(host.deck->LoadTape(source, false), TQError::ok);
    host.deck->Play();
    std::vector<uint64_t> ours;
    at = 0;
    bool level = false;
    for (const Pulse& pulse : PlayEdges(*host.machine, *host.deck, 1000000))
    {
        // Only the first pulse has a start time of 0 with no flip recorded yet. It is passed over
        // because its level is where the tape begins, not a change.
        if (!ours.empty() || at != 0)
            if (pulse.level != level)
                ours.push_back(at);
        level = pulse.level;
        // Advanced after the comparison, so a flip is recorded at the start of its pulse: low,
        // low, high at 158 T-states each gives one flip at 316.
        at += pulse.length;
    }
    // Without this, a deck that played no change would pass the first check below with 0 equal to
    // 0.
    ASSERT_FALSE(ours.empty());
    // Ours flips at a sample's start, theirs at the end of the run before it: the same instants.
    size_t matched = 0;
    // Walks both ascending lists together and moves past the smaller time until two are equal.
    // Ours {316, 632} against theirs {316, 500, 632} gives two matches.
    for (size_t i = 0, j = 0; i < ours.size() && j < theirs.size();)
    {
        if (ours[i] == theirs[j])
        {
            ++matched;
            ++i;
            ++j;
        }
        else if (ours[i] < theirs[j])
            ++i;
        else
            ++j;
    }
    // Each of our flips must occur in their list at exactly the same T-state; there is no
    // tolerance.
    EXPECT_EQ(matched, ours.size());
    EXPECT_GE(matched + 2, theirs.size()); // their last pulse or two may end the recording
}

} // namespace
