// ZX80 and ZX81 program files (.80, .o, .81, .p, .p81) through the deck: the size limits, the
// program size the image's E_LINE reports, the name in front of a .p81 image, the block each file
// becomes, and the real .p files.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TapeTestKit.h"
#include "tape/CassetteTape80.h"
#include "tape/CassetteTape81.h"

using namespace tapetest;

namespace
{

// A memory image of the size whose E_LINE word (at the offset) holds the value; the other bytes
// are counted up so a shifted copy shows.
std::vector<uint8_t> Image(size_t size, size_t e_line_offset, uint16_t e_line)
{
    std::vector<uint8_t> bytes(size);
    // The mask keeps bit 7 clear, so filler is never mistaken for the marked last character of a
    // name.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i & 0x7F);
    // Each half of the word is written only if it lies inside the image, so a file can end before
    // E_LINE or in the middle of it: 11 bytes with offset 10 take the low byte alone.
    if (e_line_offset < size)
        bytes[e_line_offset] = static_cast<uint8_t>(e_line);
    if (e_line_offset + 1 < size)
        bytes[e_line_offset + 1] = static_cast<uint8_t>(e_line >> 8);
    return bytes;
}

// Offset 10 is address 0x400A, as the ZX80 image starts at 0x4000. An E_LINE of 0x4000 + 300
// therefore reports 300 bytes.
std::vector<uint8_t> ZX80File(size_t size, uint16_t e_line)
{
    return Image(size, 10, e_line);
}

// The ZX81 image starts at 0x4009, so offset 11 is address 0x4014 and an E_LINE of 0x4009 + 40
// reports 40 bytes.
std::vector<uint8_t> ZX81Image(size_t size, uint16_t e_line)
{
    return Image(size, 11, e_line);
}

// A .p81 name: the codes, the last with bit 7 set.
std::vector<uint8_t> Name(std::vector<uint8_t> codes)
{
    // The list must not be empty, since back() needs an element. The parameter is a copy, so the
    // caller's codes stay unmarked; {0x1C} returns as {0x9C}.
    codes.back() |= 0x80;
    return codes;
}

struct ZX8xFileCase
{
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;
    TQError result;
    // Every message as the file-information lines keep it; the log has each after the tag.
    std::vector<std::string> messages;
    // Paired with the messages by index, so both lists must have the same length; Check compares
    // only the message count with the log.
    std::vector<int32_t> severities;
    std::vector<uint8_t> image; // the block's bytes when loaded
    // Compared for ZX81 files only.
    std::string blockName;
};

class ZX8xFileTest : public DeckFixture<>
{
protected:
    // The file-information lines without the deck's own count of blocks.
    std::vector<std::string> ParserLines() const
    {
        // Only the deck's own line is dropped. Any other line stays, so an unexpected message
        // makes the comparison fail.
        std::vector<std::string> lines;
        for (const std::string& line : host.fileInfo.GetLines())
            if (!line.starts_with("The tape image contains"))
                lines.push_back(line);
        return lines;
    }

    // Loads one case and compares the result, the messages in both places, and then the block. A
    // failed ASSERT leaves this function only, so the calling loop still goes on to the next case.
    void Check(const ZX8xFileCase& c)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(c.file, c.bytes), c.result);
        EXPECT_EQ(ParserLines(), c.messages);
        const std::string file = c.file;
        // The file's extension decides which parser is expected to speak: .80 and .o belong to the
        // ZX80 one, while .p, .81 and .p81 fall to the ZX81 one.
        const std::string tag =
            file.ends_with(".80") || file.ends_with(".o") ? "[80C ] " : "[81C ] ";
        std::vector<LogCapture::Line> tagged;
        for (const auto& line : log.Lines())
            if (line.text.starts_with(tag))
                tagged.push_back(line);
        // Must hold before the loop, which indexes the expected lists by the position in the log.
        ASSERT_EQ(tagged.size(), c.messages.size());
        for (size_t i = 0; i < tagged.size(); ++i)
        {
            EXPECT_EQ(tagged[i].text, tag + c.messages[i]);
            EXPECT_EQ(static_cast<int32_t>(tagged[i].severity), c.severities[i]);
        }
        // A refused file must leave no block behind, and the case's image and name are not looked
        // at.
        if (c.result != TQError::ok)
        {
            EXPECT_EQ(host.deck->GetBlockCount(), 0u);
            return;
        }
        ASSERT_EQ(host.deck->GetBlockCount(), 1u);
        const TapeBlock& block = host.deck->GetBlocks()[0];
        EXPECT_EQ(block.GetFileOffset(), 0u);
        // For a .p81 file the name is not counted: the one called NEOF has 44 bytes, yet its block
        // has length 40, and the offset is still 0.
        EXPECT_EQ(block.GetLength(), c.image.size());
        if (tag == "[80C ] ")
        {
            EXPECT_EQ(block.GetId(), TapeBlockId::zx80_program);
            EXPECT_EQ(block.GetPayload<CassetteBlock::ZX80Block>().program, c.image);
        }
        else
        {
            EXPECT_EQ(block.GetId(), TapeBlockId::zx81_program);
            EXPECT_EQ(block.GetPayload<CassetteBlock::ZX81Block>().program, c.image);
            EXPECT_EQ(block.GetPayload<CassetteBlock::ZX81Block>().name, c.blockName);
        }
    }
};

// The limits are tried from both sides: 10 bytes are refused and 11 accepted, 32767 accepted and
// 32768 refused. Between them, a size that disagrees with E_LINE only adds a message of severity
// 1, and the whole file is still kept as the program. The reported size is a 16-bit difference, so
// 0x3FFF - 0x4000 comes out as 65535.
TEST_F(ZX8xFileTest, ZX80FilesAndTheirReportedSize)
{
    const std::string kSmaller = "The snapshot is smaller than expected at ";
    const std::string kLarger = "The snapshot is larger than expected at ";
    const std::vector<ZX8xFileCase> cases = {
        {"10 bytes",
         "a.80",
         ZX80File(10, 0),
         TQError::snapshot_bad_size,
         {kSmaller + "10 bytes in size."},
         {2},
         {},
         ""},
        // E_LINE's high byte lies past the end and reads as 0: 0x000A - 0x4000 in 16 bits.
        {"11 bytes",
         "a.o",
         ZX80File(11, 0x0A),
         TQError::ok,
         {"Program size: 49162 bytes", "Image size (11) is smaller than reported program size"},
         {0, 1},
         ZX80File(11, 0x0A),
         ""},
        {"exact",
         "a.80",
         ZX80File(300, 0x4000 + 300),
         TQError::ok,
         {"Program size: 300 bytes"},
         {0},
         ZX80File(300, 0x4000 + 300),
         ""},
        {"one byte more",
         "a.80",
         ZX80File(301, 0x4000 + 300),
         TQError::ok,
         {"Program size: 300 bytes", "Image size (301) is larger than reported program size"},
         {0, 1},
         ZX80File(301, 0x4000 + 300),
         ""},
        {"one byte less",
         "a.o",
         ZX80File(299, 0x4000 + 300),
         TQError::ok,
         {"Program size: 300 bytes", "Image size (299) is smaller than reported program size"},
         {0, 1},
         ZX80File(299, 0x4000 + 300),
         ""},
        {"E_LINE below 0x4000 wraps",
         "a.80",
         ZX80File(32767, 0x3FFF),
         TQError::ok,
         {"Program size: 65535 bytes", "Image size (32767) is smaller than reported program size"},
         {0, 1},
         ZX80File(32767, 0x3FFF),
         ""},
        {"32 KB",
         "a.80",
         ZX80File(32768, 0xC000),
         TQError::snapshot_bad_size,
         {kLarger + "32768 bytes in size."},
         {2},
         {},
         ""},
    };
    for (const ZX8xFileCase& c : cases)
        Check(c);
}

// Unlike the ZX80 size, the reported size here is signed: 0x4000 - 0x4009 gives -9, and an E_LINE
// of 0 gives -16393. It is reported without a second message when it disagrees with the image, and
// the file loads all the same.
TEST_F(ZX8xFileTest, ZX81FilesAndTheirNames)
{
    const std::string kSmaller = "The snapshot is smaller than expected at ";
    const std::string kPrefix = "The filename prefix is longer than 128 characters (";
    const std::vector<uint8_t> image = ZX81Image(40, 0x4009 + 40);
    std::vector<uint8_t> bit7_image = image;
    // This is the code 0x26 with bit 7 set, which at the head of a .p81 file would be a complete
    // one-letter name, "A". In a .81 file it has to stay the first byte of the program.
    bit7_image[0] = 0xA6;
    // Names of 128 and 129 characters: 127 or 128 unmarked codes, then the marked one.
    const std::vector<uint8_t> name128 = Name(std::vector<uint8_t>(128, 0x26));
    // One character over the limit, so the prefix is refused although its end is marked.
    const std::vector<uint8_t> name129 = Name(std::vector<uint8_t>(129, 0x26));
    // Letters run upwards from 0x26 for 'A', so 0x33, 0x2A, 0x34, 0x2B spell NEOF, and 0x1C is
    // '0'. The last code counts as a character once its mark is removed. A name that never ends
    // gives the same error as one that is too long, and three unmarked codes are reported as 4.
    // The smallest size applies to what follows the name: 2 + 10 bytes are refused as 10.
    const std::vector<ZX8xFileCase> cases = {
        {".p", "a.p", image, TQError::ok, {"Reported program size: 40 bytes"}, {0}, image, ""},
        {".81 whose first byte has bit 7 set: no name",
         "a.81",
         bit7_image,
         TQError::ok,
         {"Reported program size: 40 bytes"},
         {0},
         bit7_image,
         ""},
        {"E_LINE below VERSN",
         "a.p",
         ZX81Image(20, 0x4000),
         TQError::ok,
         {"Reported program size: -9 bytes"},
         {0},
         ZX81Image(20, 0x4000),
         ""},
        // The image ends inside E_LINE: its missing high byte reads as 0.
        {"11-byte image",
         "a.p",
         ZX81Image(11, 0),
         TQError::ok,
         {"Reported program size: -16393 bytes"},
         {0},
         ZX81Image(11, 0),
         ""},
        {"10-byte image",
         "a.p",
         ZX81Image(10, 0),
         TQError::snapshot_bad_size,
         {kSmaller + "10 bytes in size."},
         {2},
         {},
         ""},
        {".p81 with a four-letter name",
         "a.p81",
         Joined({Name({0x33, 0x2A, 0x34, 0x2B}), image}),
         TQError::ok,
         {"Reported program size: 40 bytes"},
         {0},
         image,
         "NEOF"},
        {".p81 with a one-character name",
         "a.p81",
         Joined({Name({0x1C}), image}),
         TQError::ok,
         {"Reported program size: 40 bytes"},
         {0},
         image,
         "0"},
        {".p81 with a 128-character name",
         "a.p81",
         Joined({name128, image}),
         TQError::ok,
         {"Reported program size: 40 bytes"},
         {0},
         image,
         std::string(128, 'A')},
        {".p81 with a 129-character name",
         "a.p81",
         Joined({name129, image}),
         TQError::bad_snapshot,
         {kPrefix + "129)"},
         {2},
         {},
         ""},
        {".p81 whose name never ends",
         "a.p81",
         {0x26, 0x27, 0x28},
         TQError::bad_snapshot,
         {kPrefix + "4)"},
         {2},
         {},
         ""},
        {".p81: the limits apply to the image after the name",
         "a.p81",
         Joined({Name({0x26, 0x27}), ZX81Image(10, 0)}),
         TQError::snapshot_bad_size,
         {kSmaller + "10 bytes in size."},
         {2},
         {},
         ""},
    };
    for (const ZX8xFileCase& c : cases)
        Check(c);
}

TEST_F(ZX8xFileTest, TheSuggestedModelNeedsNoParse)
{
    // Five bytes are below the smallest image, so no parse could succeed; the model has to come
    // from the kind of file alone.
    const std::vector<uint8_t> refused(5, 0xFF);
    CassetteTape80 zx80(*host.deck, MemorySource("a.80", refused));
    // The file type is passed in because this class also serves ZX81 files that have no name in
    // front.
    CassetteTape81 zx81(*host.deck, MemorySource("a.p81", refused), FileType::zx81_p81);
    EXPECT_EQ(zx80.GetSuggestedModel(), MachineModel::zx80);
    EXPECT_EQ(zx81.GetSuggestedModel(), MachineModel::zx81);
    // The same answer is wanted from objects made by the factory, which picks the class by file
    // type.
    EXPECT_EQ(CassetteTape::Create(FileType::zx80_o, *host.deck, MemorySource("a.o", refused))
                  ->GetSuggestedModel(),
              MachineModel::zx80);
    EXPECT_EQ(CassetteTape::Create(FileType::zx81_81, *host.deck, MemorySource("a.81", refused))
                  ->GetSuggestedModel(),
              MachineModel::zx81);
}

TEST_F(ZX8xFileTest, RealProgramsLoadAsOneBlockOfTheirBytes)
{
    for (const char* name : {"tetris1k.p", "mine81.p", "pipepanic.p", "aydemo.p", "saverom.p"})
    {
        SCOPED_TRACE(name);
        TOLCLI_REQUIRE_TESTDATA(path, std::string("formats/zx80-zx81/sz81-games/") + name);
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators take each byte as it is; formatted reading would skip those that
        // look like white space.
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(Load(name, bytes), TQError::ok);
        // Makes sure the block exists before it is indexed.
        ASSERT_EQ(host.deck->GetBlockCount(), 1u);
        const auto& block = host.deck->GetBlocks()[0].GetPayload<CassetteBlock::ZX81Block>();
        EXPECT_EQ(block.program, bytes);
        EXPECT_TRUE(block.name.empty());
        // The low byte comes first: 0x31 and 0x40 make 0x4031, which is 40 bytes above 0x4009.
        // Held in an int so that the difference can go below zero, as the reported size can.
        const int e_line = bytes[11] | (bytes[12] << 8);
        // The size line must be the only one, so these files have to load without any further
        // message.
        EXPECT_EQ(ParserLines(),
                  std::vector<std::string>{
                      "Reported program size: " + std::to_string(e_line - 0x4009) + " bytes"});
    }
}

} // namespace
