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
