// Tape blocks and their payload records: typed payload access, value copies, the data view of each
// kind, Spectrum header decoding and the descriptions built once.

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "tape/TapeBlock.h"

namespace
{

using namespace CassetteBlock;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A 19-byte Spectrum header: flag 0, type, name padded to 10, length, parameters, checksum.
std::vector<uint8_t> Header(uint8_t type, const std::string& name, uint16_t parameter1)
{
    std::vector<uint8_t> bytes{0x00, type};
    std::string padded = name;
    padded.resize(10, ' ');
    bytes.insert(bytes.end(), padded.begin(), padded.end());
    bytes.insert(bytes.end(), {0x00, 0x1B, static_cast<uint8_t>(parameter1 & 0xFF),
                               static_cast<uint8_t>(parameter1 >> 8), 0x00, 0x80});
    uint8_t checksum = 0;
    for (uint8_t b : bytes)
        checksum ^= b;
    bytes.push_back(checksum);
    return bytes;
}

TEST(TapeBlockTest, PayloadIsReadOnlyAsItsOwnRecord)
{
    TapeBlock block(TapeBlockId::spectrum_tap, 2, 3, 0, TAPBlock{{1, 2, 3}});
    EXPECT_EQ(block.GetPayload<TAPBlock>().bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_THROW((void)block.GetPayload<JupiterTAPBlock>(), std::bad_cast);
    const TapeBlock& view = block;
    EXPECT_THROW((void)view.GetPayload<TZXPureToneBlock>(), std::bad_cast);
}

TEST(TapeBlockTest, ACopyOwnsItsBytes)
{
    TapeBlock original(TapeBlockId::spectrum_tap, 2, 3, 0, TAPBlock{{1, 2, 3}});
    TapeBlock copy = original;
    copy.GetPayload<TAPBlock>().bytes[0] = 9;
    EXPECT_EQ(original.GetPayload<TAPBlock>().bytes[0], 1);
    EXPECT_NE(copy.GetData(), original.GetData());
}

TEST(TapeBlockTest, DataIsTheBytesOfTheKindsThatCarryThem)
{
    const std::vector<uint8_t> b{7, 8, 9};
    struct Case
    {
        const char* name;
        TapeBlockId id;
        TapePayload payload;
        bool has_data;
    };
    const Case cases[] = {
        {"standard speed", TapeBlockId::standard_speed_data, TZXStandardSpeedDataBlock{1000, b},
         true},
        {"turbo speed", TapeBlockId::turbo_speed_data, TZXTurboSpeedDataBlock{.bytes = b}, true},
        {"pure data", TapeBlockId::pure_data, TZXPureDataBlock{.bytes = b}, true},
        {"generalised", TapeBlockId::generalised_data, TZXGeneralisedDataBlock{.dataStream = b},
         true},
        {"TAP", TapeBlockId::spectrum_tap, TAPBlock{b}, true},
        {"Jupiter", TapeBlockId::jupiter_tap, JupiterTAPBlock{b, 1}, true},
        {"PZX data", TapeBlockId::pzx_data, PZXDATABlock{.data = b}, true},
        {"ZX80", TapeBlockId::zx80_program, ZX80Block{b}, true},
        {"ZX81", TapeBlockId::zx81_program, ZX81Block{b, "name"}, true},
        {"direct recording", TapeBlockId::direct_recording, TZXDirectRecordingBlock{.samples = b},
         false},
        {"WAV", TapeBlockId::wav_samples, WAVBlock{.samples = b}, false},
        {"pure tone", TapeBlockId::pure_tone, TZXPureToneBlock{2168, 10}, false},
        {"custom info", TapeBlockId::custom_info, TZXCustomInfoBlock{"id", b}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TapeBlock block(c.id, 0, 3, 0, c.payload);
        const std::vector<uint8_t>* data = block.GetData();
        if (c.has_data)
        {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(*data, b);
        }
        else
        {
            EXPECT_EQ(data, nullptr);
        }
    }
}

TEST(TapeBlockTest, SpectrumHeaderDecoding)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool is_header;
        int32_t type;
        std::string header_name;
        std::optional<uint16_t> autostart;
        std::optional<uint16_t> code_start;
    };
    std::vector<uint8_t> flagged = Header(0, "HELLO", 10);
    flagged[0] = 0xFF;
    const Case cases[] = {
        {"program with a line", Header(0, "HELLO", 10), true, 0, "HELLO     ", 10, std::nullopt},
        {"program without autostart", Header(0, "HELLO", 32768), true, 0, "HELLO     ",
         std::nullopt, std::nullopt},
        {"bytes", Header(3, "SCREEN", 16384), true, 3, "SCREEN    ", std::nullopt, 16384},
        {"number array", Header(1, "n", 16384), true, 1, "n         ", std::nullopt, std::nullopt},
        {"character array", Header(2, "c", 5), true, 2, "c         ", std::nullopt, std::nullopt},
        {"not a header flag", flagged, false, -7, "<data>", std::nullopt, std::nullopt},
        {"not 19 bytes", std::vector<uint8_t>(18, 0), false, -7, "<data>", std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TapeBlock block(TapeBlockId::spectrum_tap, 0, c.bytes.size(), 0, TAPBlock{c.bytes});
        SpectrumTapeHeader header;
        header.type = -7;
        header.autostart = 1;
        header.codeStart = 1;
        EXPECT_EQ(block.ParseSpectrumHeader(header), c.is_header);
        EXPECT_EQ(header.type, c.type);
        EXPECT_EQ(header.name, c.header_name);
        EXPECT_EQ(header.autostart, c.autostart);
        EXPECT_EQ(header.codeStart, c.code_start);
    }

    // Kinds without bytes are no header either.
    const TapeBlock tone(TapeBlockId::pure_tone, 0, 4, 0, TZXPureToneBlock{});
    SpectrumTapeHeader header;
    EXPECT_FALSE(tone.ParseSpectrumHeader(header));
    EXPECT_EQ(header.name, "<data>");
}

TEST(TapeBlockTest, JupiterFileNameIsTheTenNameBytesOfAHeader)
{
    const std::vector<uint8_t> header = Bytes(std::string("\x00GAME      \x01\x02", 13));
    EXPECT_EQ((JupiterTAPBlock{header, 0}.GetFileName()), "GAME      ");
    EXPECT_EQ((JupiterTAPBlock{header, 1}.GetFileName()), "");
    EXPECT_EQ((JupiterTAPBlock{Bytes(std::string("\x00GAMES", 6)), 0}.GetFileName()), "");
}

TEST(TapeBlockTest, Descriptions)
{
    struct Case
    {
        const char* name;
        TapeBlockId id;
        uint64_t length;
        TapePayload payload;
        const char* text;
    };
    const std::string dict_header = std::string("\x00GAME      ", 11) + std::string(14, '\x01');
    const std::string bytes_header = std::string("\x03") + "TENLETTERS" + std::string(14, '\x01');
    const std::string controls = std::string("\x00G\x1B[31m\xFFok  ", 11);
    const Case cases[] = {
        {"TAP data", TapeBlockId::spectrum_tap, 6914, TAPBlock{std::vector<uint8_t>(6914, 0)},
         "[6914 bytes of data]"},
        {"Jupiter data", TapeBlockId::jupiter_tap, 30, JupiterTAPBlock{Bytes("abc"), 1},
         "[Jupiter ACE Tape Data]"},
        {"Jupiter dictionary", TapeBlockId::jupiter_tap, 25, JupiterTAPBlock{Bytes(dict_header), 0},
         "[Jupiter ACE Tape Header. Dict: GAME]"},
        {"Jupiter bytes, ten letters", TapeBlockId::jupiter_tap, 25,
         JupiterTAPBlock{Bytes(bytes_header), 0}, "[Jupiter ACE Tape Header. Bytes: TENLETTERS]"},
        {"Jupiter header too short for a name", TapeBlockId::jupiter_tap, 5,
         JupiterTAPBlock{std::vector<uint8_t>(5, 0), 0}, "[Jupiter ACE Tape Header. Dict: ]"},
        {"Jupiter header without bytes", TapeBlockId::jupiter_tap, 0, JupiterTAPBlock{{}, 0},
         "[Jupiter ACE Tape Header. <empty>]"},
        {"Jupiter name with control characters", TapeBlockId::jupiter_tap, 11,
         JupiterTAPBlock{Bytes(controls), 0}, "[Jupiter ACE Tape Header. Dict: G?[31m?ok]"},
        {"unknown kind", static_cast<TapeBlockId>(0x4B), 0, DummyBlockData{},
         "[Uknown block type $0000004B]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TapeBlock block(c.id, 0, c.length, 0, c.payload);
        EXPECT_EQ(block.GetDescription(), c.text);
        EXPECT_EQ(block.GetDescription(), c.text); // built once, kept
        EXPECT_TRUE(block.GetExtraDescriptionLines().empty());
    }
}

TEST(TapeBlockTest, HeaderPrefix)
{
    struct Case
    {
        const char* name;
        TapeBlockId id;
        TapePayload payload;
        const char* text;
    };
    const std::vector<uint8_t> hello = Header(0, "HELLO", 10);
    std::vector<uint8_t> not_header = hello;
    not_header[0] = 0xFF;
    const Case cases[] = {
        {"program with a line", TapeBlockId::spectrum_tap, TAPBlock{hello},
         "Program \"HELLO\" (line 10) "},
        {"program without a line", TapeBlockId::spectrum_tap, TAPBlock{Header(0, "HELLO", 32768)},
         "Program \"HELLO\" "},
        {"bytes", TapeBlockId::spectrum_tap, TAPBlock{Header(3, "SCREEN", 16384)},
         "Bytes \"SCREEN\" (addr 16384) "},
        {"number array", TapeBlockId::spectrum_tap, TAPBlock{Header(1, "A", 3)},
         "Number array \"A\" "},
        {"character array", TapeBlockId::spectrum_tap, TAPBlock{Header(2, "B", 3)},
         "Character array \"B\" "},
        {"white space at the end only is dropped", TapeBlockId::spectrum_tap,
         TAPBlock{Header(3, "A B\r\t", 0)}, "Bytes \"A B\" (addr 0) "},
        {"codes through the Spectrum's character set", TapeBlockId::spectrum_tap,
         TAPBlock{Header(3, "\x60\x7F\x90", 1)}, "Bytes \"{UKP}{C}\\A\" (addr 1) "},
        {"flag 0xFF is no header", TapeBlockId::spectrum_tap, TAPBlock{not_header},
         "[19 bytes of data]"},
        {"standard speed data", TapeBlockId::standard_speed_data,
         TZXStandardSpeedDataBlock{1000, hello},
         "Program \"HELLO\" (line 10) [Standard Speed Data Block. Delay =  1000ms]"},
        {"turbo speed data", TapeBlockId::turbo_speed_data,
         TZXTurboSpeedDataBlock{1, 2, 3, 4, 5, 6, 8, 0, hello},
         "Program \"HELLO\" (line 10) [Turbo Speed Data Block. Length = 19]"},
        {"PZX data", TapeBlockId::pzx_data, PZXDATABlock{{}, {}, hello, 152, 0, 0},
         "Program \"HELLO\" (line 10) [DATA 19 bytes. First pulse: low]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TapeBlock block(c.id, 0, 19, 0, c.payload);
        EXPECT_EQ(block.GetDescription(), c.text);
    }
}

TEST(TapeBlockTest, KindTextsAndExtraLines)
{
    struct Case
    {
        const char* name;
        TapeBlockId id;
        int32_t index;
        TapePayload payload;
        const char* text;
        std::vector<std::string> lines;
    };
    TZXGeneralisedDataBlock generalised;
    generalised.totd = 77;
    PZXPZXTBlock pzx_header{1, 0, "Title", {{"Author", "Me"}, {"Year", "1984"}}};
    WAVBlock wav{std::vector<uint8_t>(5, 0x80), "PCM", 44100, 79};
    CSWBlock csw;
    csw.pulses = {1, 2, 3};
    const Case cases[] = {
        {"standard speed",
         TapeBlockId::standard_speed_data,
         0,
         TZXStandardSpeedDataBlock{954, {0xFF, 1}},
         "[Standard Speed Data Block. Delay =  954ms]",
         {}},
        {"turbo with a pause",
         TapeBlockId::turbo_speed_data,
         0,
         TZXTurboSpeedDataBlock{1, 2, 3, 4, 5, 6, 8, 987, {1, 2, 3, 4}},
         "[Turbo Speed Data Block. Length = 4. Pause 987ms]",
         {}},
        {"pure tone",
         TapeBlockId::pure_tone,
         0,
         TZXPureToneBlock{535, 666},
         "[Pure Tone 666 @ 535ts]",
         {}},
        {"pulse sequence",
         TapeBlockId::pulse_sequence,
         0,
         TZXPulseSequenceBlock{{1, 2, 3}},
         "[Pulse Sequence x 3]",
         {}},
        {"pure data of 8 bits, no pause",
         TapeBlockId::pure_data,
         0,
         TZXPureDataBlock{1, 2, 8, 0, {1, 2}},
         "[Pure Data Block x 2 bytes]",
         {}},
        {"pure data of 6 bits and a pause",
         TapeBlockId::pure_data,
         0,
         TZXPureDataBlock{1, 2, 6, 554, {1, 2, 3}},
         "[Pure Data Block x 3 bytes. 6 bits in final. Pause 554ms]",
         {}},
        {"direct recording",
         TapeBlockId::direct_recording,
         0,
         TZXDirectRecordingBlock{79, 0, 8, {1, 2, 3}},
         "[Direct Recording: 3 sample bytes]",
         {}},
        {"CSW", TapeBlockId::csw_recording, 0, csw, "[CSW 3 pulses]", {}},
        {"generalised",
         TapeBlockId::generalised_data,
         0,
         generalised,
         "[Gen. Data Block,  77 symbols]",
         {}},
        {"pause",
         TapeBlockId::pause_or_stop,
         0,
         TZXPauseCommandBlock{618},
         "[Pause for 618ms]",
         {}},
        {"group start",
         TapeBlockId::group_start,
         0,
         TZXGroupStartBlock{"Name"},
         "[Group Start: Name]",
         {}},
        {"group end",
         TapeBlockId::group_end,
         0,
         TZXGroupStartBlock{"Name"},
         "[Group End: Name]",
         {}},
        {"jump back", TapeBlockId::jump_to_block, 4, TZXJumpToBlock{-2}, "[Jump To Block #3]", {}},
        {"jump before the tape",
         TapeBlockId::jump_to_block,
         0,
         TZXJumpToBlock{-2},
         "[Jump To Block #4294967295]",
         {}},
        {"loop start", TapeBlockId::loop_start, 0, TZXLoopStartBlock{3}, "[Loop Start x 3]", {}},
        {"loop end", TapeBlockId::loop_end, 0, DummyBlockData{}, "[Loop End]", {}},
        {"call sequence",
         TapeBlockId::call_sequence,
         0,
         TZXCallSequence{{1}},
         "[Call Sequence]",
         {}},
        {"return",
         TapeBlockId::return_from_sequence,
         0,
         TZXReturnFromSequence{},
         "[Return From Sequence]",
         {}},
        {"select",
         TapeBlockId::select_block,
         3,
         TZXSelectBlock{{{0, "First"}, {5, "Second"}}},
         "[Select Block 2 choices]",
         {"First -> block #1", "Second -> block #6"}},
        {"stop if 48K", TapeBlockId::stop_if_48k, 0, DummyBlockData{}, "[Stop Tape If 48K]", {}},
        {"set signal level has no text of its own",
         TapeBlockId::set_signal_level,
         0,
         DummyBlockData{},
         "[Uknown block type $0000002B]",
         {}},
        {"description",
         TapeBlockId::text_description,
         0,
         TZXDescriptionBlock{"Comment here"},
         "[Description: Comment here]",
         {}},
        {"message",
         TapeBlockId::message,
         0,
         TZXMessageBlock{{"One", "", "Two"}, 10},
         "[Message Block 10 Seconds]",
         {"One", "", "Two"}},
        {"archive information",
         TapeBlockId::archive_info,
         0,
         TZXArchiveInfoBlock{{{0, "Full title"}, {9, "a\r\nb"}}},
         "[Archive Info 2 entries]",
         {"Title: Full title", "<Unknown info type #9>: a\r\nb"}},
        {"hardware type",
         TapeBlockId::hardware_type,
         0,
         TZXHardwareTypeBlock{{{0, 1, 0}}},
         "[Hardware Type 1 entries]",
         {"type 0 (Computers), id 1 (ZX Spectrum 48k, Plus) runs on this machine"}},
        {"custom information",
         TapeBlockId::custom_info,
         0,
         TZXCustomInfoBlock{"Complete TZX", {}},
         "[Custom Info Block: Complete TZX]",
         {}},
        {"glue", TapeBlockId::glue, 0, TZXGlueBlock{}, "[GlueBlock]", {}},
        {"PZX header",
         TapeBlockId::pzx_header,
         0,
         pzx_header,
         "[PZXT Title]",
         {"Author: Me", "Year: 1984"}},
        {"PZX browse point",
         TapeBlockId::pzx_browse,
         0,
         PZXBRWSBlock{"Level 2"},
         "[BRWS Level 2]",
         {}},
        {"PZX pulses",
         TapeBlockId::pzx_pulses,
         0,
         PZXPULSBlock{{{1, 2}, {3, 4}}},
         "[PULS 2 entries]",
         {}},
        {"PZX data with bits and a tail",
         TapeBlockId::pzx_data,
         0,
         PZXDATABlock{{}, {}, std::vector<uint8_t>(20, 0), 155, 945, 1},
         "[DATA 19 bytes + 3 bits. Tail: 945ts. First pulse: high]",
         {}},
        {"PZX pause",
         TapeBlockId::pzx_pause,
         0,
         PZXPAUSBlock{3500, 0},
         "[PAUS 3500ts. First pulse: low]",
         {}},
        {"PZX stop only on a 48K",
         TapeBlockId::pzx_stop,
         0,
         PZXSTOPBlock{1},
         "[STOP only if 48K]",
         {}},
        {"PZX stop", TapeBlockId::pzx_stop, 0, PZXSTOPBlock{0}, "[STOP]", {}},
        {"WAV", TapeBlockId::wav_samples, 0, wav, "[WAV PCM 5 samples @ 44100 Hz]", {}},
        {"ZX80", TapeBlockId::zx80_program, 0, ZX80Block{{1, 2}}, "[ZX80 Tape]", {}},
        {"ZX81 with a name",
         TapeBlockId::zx81_program,
         0,
         ZX81Block{{1}, "GAME"},
         "[ZX81 Tape Filename: GAME]",
         {}},
        {"ZX81 without a name",
         TapeBlockId::zx81_program,
         0,
         ZX81Block{{1}, ""},
         "[ZX81 Tape]",
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TapeBlock block(c.id, 0, 1, c.index, c.payload);
        EXPECT_EQ(block.GetDescription(), c.text);
        EXPECT_EQ(block.GetDescription(), c.text);
        // Built once: the second description adds no lines.
        EXPECT_EQ(block.GetExtraDescriptionLines(), c.lines);
    }
}

TEST(CassetteBlockTest, GeneralisedSymbolWidthFollowsTheAlphabet)
{
    const std::pair<uint16_t, uint8_t> cases[] = {{1, 0}, {2, 1},   {3, 2},   {4, 2},
                                                  {5, 3}, {128, 7}, {129, 8}, {0, 8}};
    for (const auto& [alphabet, bits] : cases)
    {
        SCOPED_TRACE(alphabet);
        EXPECT_EQ(TZXGeneralisedDataBlock::BitsPerSymbol(alphabet), bits);
    }
}

TEST(CassetteBlockTest, MessageLinesSplitAtEveryCarriageReturn)
{
    EXPECT_EQ(TZXMessageBlock::SplitLines("a\r\rb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(TZXMessageBlock::SplitLines("one"), (std::vector<std::string>{"one"}));
    EXPECT_EQ(TZXMessageBlock::SplitLines("end\r"), (std::vector<std::string>{"end", ""}));
    EXPECT_EQ(TZXMessageBlock::SplitLines(""), (std::vector<std::string>{""}));
}

} // namespace
