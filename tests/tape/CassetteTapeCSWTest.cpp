// CSW pulse data through the deck: .csw files of both header versions and the TZX CSW recording
// block on hand-built images (sizes, header fields, run-length decoding, the pulse-count warnings,
// a zlib bomb), and the real converted files against the other program's pulses.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TapeTestKit.h"
#include "foundation/Compression.h"
#include "support/PeerTool.h"
#include "tape/CassetteTapeCSW.h"

using namespace tapetest;
using namespace CassetteBlock;

namespace
{

// The signature text comes from the reader's own constant, so images and reader agree on it. The
// 0x1A end marker follows as a separate byte at index 22, which is the one the bad-marker case
// overwrites.
std::vector<uint8_t> Signature()
{
    std::vector<uint8_t> bytes(CassetteTapeCSW::Signature.begin(),
                               CassetteTapeCSW::Signature.end());
    bytes.push_back(0x1A);
    return bytes;
}

// A version 1 file: major, minor, 16-bit rate, compression, flags, three unread bytes, the data.
std::vector<uint8_t> Version1(uint8_t major, uint16_t rate, uint8_t compression, uint8_t flags,
                              const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> file = Signature();
    // The minor version is fixed at 1, which is why the version line checked further down reads
    // 1.1 for a major version of 1.
    Append(file, {major, 1});
    Append(file, LittleEndian(rate, 2));
    // These five bytes bring the header to 32: 23 for signature and marker, 2 for the version, 2
    // for the rate and 5 here. The size cases below depend on that total.
    Append(file, {compression, flags, 0, 0, 0});
    Append(file, data);
    return file;
}

// The defaults describe a well-formed run-length file, so a case names just the fields it changes.
// Designated initialisers must follow the declaration order, so reordering members here breaks the
// cases that set several.
struct Version2Header
{
    uint8_t major = 2;
    uint32_t rate = 44100;
    uint32_t pulses = 0;
    uint8_t compression = 1;
    uint8_t flags = 0;
    std::string application = "tests";
    // Its size is stored in one header byte, so an extension longer than 255 bytes would be
    // written with a wrong length.
    std::vector<uint8_t> extension{};
};

// Without an extension the header is 52 bytes: 23 for signature and marker, 2 version, 4 rate, 4
// pulse count, 3 single bytes and 16 for the application name. The pulse count is written as given
// and not derived from the data, which lets a case promise a wrong number.
std::vector<uint8_t> Version2(const Version2Header& h, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> file = Signature();
    Append(file, {h.major, 0});
    Append(file, LittleEndian(h.rate, 4));
    Append(file, LittleEndian(h.pulses, 4));
    Append(file, {h.compression, h.flags, static_cast<uint8_t>(h.extension.size())});
    std::string application = h.application;
    // The field has a fixed width: a shorter name is padded with zeros, a longer one is cut, and
    // one of exactly 16 characters is stored without a closing zero.
    application.resize(16, '\0');
    Append(file, std::vector<uint8_t>(application.begin(), application.end()));
    // The extension sits between the fixed header and the data, so the data starts at 52 plus its
    // size.
    Append(file, h.extension);
    Append(file, data);
    return file;
}

template <typename T> std::vector<T> Repeated(const std::vector<T>& items, size_t times)
{
    std::vector<T> out;
    for (size_t i = 0; i < times; ++i)
        out.insert(out.end(), items.begin(), items.end());
    return out;
}

// Packed by our own writer; only inputs that pack smaller come out as a stream.
std::vector<uint8_t> Deflated(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> packed;
    // gtest's ASSERT macros need a function returning void, so a failed packing is recorded here
    // and the caller still goes on with whatever is in the vector.
    EXPECT_TRUE(utils::Deflate(packed, data.data(), data.size()));
    return packed;
}

// A TZX image of the blocks given as id and body.
std::vector<uint8_t> TZX(const std::vector<std::vector<uint8_t>>& blocks)
{
    // The TZX header is 10 bytes long and ends in version 1.20. The first block's id therefore
    // lies at offset 10, the number the skip messages below quote.
    std::vector<uint8_t> file{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    for (const auto& block : blocks)
        Append(file, block);
    return file;
}

// A CSW recording block 0x18 with the length field L given.
std::vector<uint8_t> CSWRecording(uint32_t length_field, uint32_t rate, uint8_t compression,
                                  uint32_t pulses, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> block{0x18};
    // The length is the caller's, so a case can give a false one. It counts what follows the
    // field: 10 bytes of pause, rate, compression and pulse count, plus the data. A truthful value
    // is thus 10 + data.size().
    Append(block, LittleEndian(length_field, 4));
    Append(block, LittleEndian(500, 2)); // pause
    // The rate takes three bytes in this block, against two in a version 1 file and four in a
    // version 2 file.
    Append(block, LittleEndian(rate, 3));
    block.push_back(compression);
    Append(block, LittleEndian(pulses, 4));
    Append(block, data);
    return block;
}

class CSWTest : public DeckFixture<>
{
protected:
    // The warnings and errors of the readers and the deck, the deck's own refusal of an empty tape
    // left out.
    std::vector<std::string> Problems() const
    {
        std::vector<std::string> lines;
        for (const auto& line : log.Lines())
        {
            // The left-out message is matched by its full text. If the deck's wording changes, the
            // line turns up in the result of each case that ends with an empty tape.
            if (line.severity >= LogSeverity::warning &&
                line.text != "[CASS] The tape image doesn't appear to contain any valid blocks")
                lines.push_back(line.text);
        }
        return lines;
    }

    // The reference points into the deck's block list, so it must be fetched again after another
    // load. An index past the end throws, which gtest reports as a failure of the running test.
    const CSWBlock& Record(size_t index = 0) const
    {
        return host.deck->GetBlocks().at(index).GetPayload<CSWBlock>();
    }
};

// One image and the outcome expected of it. The problems must match in number, order and text, so
// an empty list also states that the load gives no warning.
struct CSWFileCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    TQError result;
    std::vector<uint32_t> pulses; // when loaded
    std::vector<std::string> problems;
};

// A nonzero byte in a run-length list is one pulse of that length, and a zero byte announces a
// four-byte little-endian length. So 5, 0, 1 0 0 0, 7 gives the pulses 5, 1 and 7. The long form
// may hold any value, even 0 or one that would have fitted in a single byte, but a zero with just
// three bytes behind it fails the load.
TEST_F(CSWTest, FilesLoadOrFailWithTheirMessage)
{
    const std::string kTooSmall = "[CSWC] The .csw file is too small (";
    std::vector<uint8_t> bad_marker = Version1(1, 44100, 1, 0, {5});
    // Index 22 is the byte after the signature text, so this image has the right text and a wrong
    // marker.
    bad_marker[22] = 0x1B;
    std::vector<uint8_t> bad_signature = Version1(1, 44100, 1, 0, {5});
    bad_signature[0] = 'c';
    const std::vector<uint8_t> v1_empty = Version1(1, 44100, 1, 0, {});
    const std::vector<uint8_t> v2 = Version2({}, {});
    // The full image has 52 + 3 = 55 bytes. The case below cuts two of them, leaving 53 and a
    // single byte of the three that the header announces.
    const std::vector<uint8_t> v2_extended = Version2({.extension = {1, 2, 3}}, {});
    // The second count warning appears when the shortfall is explained by a writer that counted
    // each long entry as five pulses, that is four too many. Ten promised and 2 decoded differ by
    // 8 = 2 x 4, so both warnings come; eleven promised leave 9, so just the first does. In the
    // compressed case 0x10, 0x27, 0, 0 is 10000, and three pulses repeated 20 times match the
    // promised 60. A wrong count alone never fails one of these loads.
    const std::vector<CSWFileCase> cases = {
        {"31 bytes",
         std::vector<uint8_t>(v1_empty.begin(), v1_empty.end() - 1),
         TQError::bad_snapshot,
         {},
         {kTooSmall + "31 bytes) to be valid"}},
        {"version 1 of 32 bytes: a block without pulses", v1_empty, TQError::ok, {}, {}},
        {"bad marker",
         bad_marker,
         TQError::bad_snapshot,
         {},
         {"[CSWC] Incorrect .csw file signature"}},
        {"bad signature",
         bad_signature,
         TQError::bad_snapshot,
         {},
         {"[CSWC] Incorrect .csw file signature"}},
        {"version 2 of 51 bytes",
         std::vector<uint8_t>(v2.begin(), v2.end() - 1),
         TQError::bad_snapshot,
         {},
         {kTooSmall + "51 bytes) to be a valid CSW v2 file"}},
        {"version 2 extension past the end",
         std::vector<uint8_t>(v2_extended.begin(), v2_extended.end() - 2),
         TQError::bad_snapshot,
         {},
         {kTooSmall + "53 bytes) to hold its header extension of 3 bytes"}},
        {"major 0 reads as version 1", Version1(0, 44100, 1, 0, {3, 4}), TQError::ok, {3, 4}, {}},
        {"compression 0",
         Version1(1, 44100, 0, 0, {3}),
         TQError::bad_snapshot,
         {},
         {"[CASS] Unrecognised .csw compression type of 0"}},
        {"sample rate 0",
         Version1(1, 0, 1, 0, {3}),
         TQError::bad_snapshot,
         {},
         {"[CASS] Invalid .csw sample rate of 0"}},
        {"run-length list with a long entry",
         Version1(1, 44100, 1, 0, {5, 0, 1, 0, 0, 0, 7}),
         TQError::ok,
         {5, 1, 7},
         {}},
        {"long entries of any value",
         Version1(1, 44100, 1, 0, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
         TQError::ok,
         {0, 0xFFFFFFFF},
         {}},
        {"long entry cut short",
         Version1(1, 44100, 1, 0, {5, 0, 1, 0, 0}),
         TQError::bad_snapshot,
         {},
         {"[CASS] 5 byte sequence would go off the end of the file"}},
        {"compressed run-length list",
         Version2({.pulses = 60, .compression = 2},
                  Deflated(Repeated<uint8_t>({9, 0, 0x10, 0x27, 0, 0, 200}, 20))),
         TQError::ok,
         Repeated<uint32_t>({9, 10000, 200}, 20),
         {}},
        {"compressed payload damaged",
         Version2({.compression = 2}, {0x78, 0x9C, 1, 2, 3}),
         TQError::compression_error,
         {},
         {"[CASS] Unable to decompress the CSW payload"}},
        {"ten promised, two long entries: both warnings",
         Version2({.pulses = 10}, {0, 1, 0, 0, 0, 0, 2, 0, 0, 0}),
         TQError::ok,
         {1, 2},
         {"[CASS] Expected 10 pulses after decompression, but got 2",
          "[CASS]   This may be due to presence of 2, 5-byte pulse entries"}},
        {"eleven promised: the first warning alone",
         Version2({.pulses = 11}, {0, 1, 0, 0, 0, 0, 2, 0, 0, 0}),
         TQError::ok,
         {1, 2},
         {"[CASS] Expected 11 pulses after decompression, but got 2"}},
        {"fewer promised than decoded",
         Version2({.pulses = 1}, {4, 4}),
         TQError::ok,
         {4, 4},
         {"[CASS] Expected 1 pulses after decompression, but got 2"}},
    };
    for (const CSWFileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Problems() is compared for each case without clearing the log here, so the loop relies
        // on the fixture's Load starting from an empty one.
        const TQError result = Load("t.csw", c.bytes);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Problems(), c.problems);
        if (c.result == TQError::ok)
        {
            // This has to be an ASSERT, because the next lines index the first block.
            ASSERT_EQ(host.deck->GetBlockCount(), 1u);
            EXPECT_EQ(host.deck->GetBlocks()[0].GetId(), TapeBlockId::csw_recording);
            EXPECT_EQ(Record().pulses, c.pulses);
        }
        else
        {
            // A refused file must leave no tape in the deck, not even the one a previous case
            // loaded.
            EXPECT_FALSE(host.deck->IsLoaded());
        }
    }
}

// The flag bytes are chosen to isolate the lowest bit: 0xFF sets it and gives a high initial
// level, while 0xFE sets the other seven and still gives a low one. Major version 3 shows that
// higher versions are read with the version 2 layout.
TEST_F(CSWTest, HeadersFillTheRecord)
{
    Version2Header header{.major = 3, .rate = 96000, .pulses = 2, .compression = 1, .flags = 0xFF};
    header.application = "0123456789ABCDEF"; // all 16 bytes, no zero
    header.extension = {0xAA, 0xBB};
    ASSERT_EQ(Load("t.csw", Version2(header, {7, 8})), TQError::ok);
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[CSWC] CSW Version 3.0"));
    const CSWBlock& v2 = Record();
    EXPECT_EQ(v2.encodingApplication, "0123456789ABCDEF");
    EXPECT_EQ(v2.headerExtension, (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(v2.expectedPulseCount, 2u);
    EXPECT_EQ(v2.sampleRate, 96000u);
    EXPECT_EQ(v2.majorVersion, 3);
    EXPECT_EQ(v2.compression, 1);
    EXPECT_TRUE(v2.initialLevel);
    // The file header has no pause field, so the record holds 0 here; the TZX recording block
    // further down brings its own.
    EXPECT_EQ(v2.pause, 0);
    // A .csw file becomes one block at offset 0, although its data starts at 52 + 2 = 54. The
    // length, in contrast, covers the two data bytes and leaves the header out.
    EXPECT_EQ(host.deck->GetBlocks()[0].GetFileOffset(), 0u);
    EXPECT_EQ(host.deck->GetBlocks()[0].GetLength(), 2u);

    // Sixteen zero bytes must come back as an empty string and not as a string of 16 zeros.
    header.application = "";
    ASSERT_EQ(Load("t.csw", Version2(header, {7, 8})), TQError::ok);
    EXPECT_EQ(Record().encodingApplication, "");

    ASSERT_EQ(Load("t.csw", Version1(1, 22050, 1, 0xFE, {7})), TQError::ok);
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[CSWC] CSW Version 1.1"));
    const CSWBlock& v1 = Record();
    EXPECT_EQ(v1.sampleRate, 22050u);
    // Version 1 stores no pulse count. The field stays unset rather than 0, so there is no promise
    // to compare the decoded pulses with.
    EXPECT_FALSE(v1.expectedPulseCount.has_value());
    EXPECT_FALSE(v1.initialLevel);
    EXPECT_TRUE(v1.encodingApplication.empty());
    EXPECT_TRUE(v1.headerExtension.empty());
}

// A compressed payload that would inflate past the cap stops there instead of filling memory.
TEST_F(CSWTest, AZlibBombStopsAtTheCap)
{
    // One byte more than the inflate limit is the smallest input that has to be refused.
    const std::vector<uint8_t> bomb =
        Deflated(std::vector<uint8_t>(utils::kDefaultInflateLimit + 1, 0x01));
    // Proves that the packed data is small, so the refusal that follows comes from the inflated
    // size and not from the size of the file.
    ASSERT_LT(bomb.size(), 100000u);
    EXPECT_EQ(Load("bomb.csw", Version2({.compression = 2}, bomb)), TQError::compression_error);
    EXPECT_EQ(Problems(), std::vector<std::string>{"[CASS] Unable to decompress the CSW payload"});
    EXPECT_FALSE(host.deck->IsLoaded());
}

// Packed CSW blocks repeated: each within the inflate cap, together past what a tape may hold.
// The tape's budget refuses the block that would pass it.
TEST_F(CSWTest, ATapesCSWPulsesAreBoundedAcrossItsBlocks)
{
    // Each byte 0x05 is one pulse, so a block brings 16777216 pulses and two of them reach the
    // limit of 33554432 exactly. That tape still loads: the limit itself is allowed, and the third
    // block is the first to pass it.
    const uint32_t half = CassetteDeck::kMaxCSWPulses / 2;
    const std::vector<uint8_t> packed = Deflated(std::vector<uint8_t>(half, 0x05));
    const std::vector<uint8_t> block =
        CSWRecording(static_cast<uint32_t>(10 + packed.size()), 44100, 2, half, packed);
    ASSERT_EQ(Load("two.tzx", TZX({block, block})), TQError::ok);
    EXPECT_EQ(host.deck->GetBlockCount(), 2u);
    // Going over the budget refuses the whole tape; the two blocks that fitted are not kept.
    EXPECT_EQ(Load("three.tzx", TZX({block, block, block})), TQError::bad_snapshot);
    EXPECT_TRUE(log.Contains(LogSeverity::error,
                             "[CASS] The CSW pulses of the tape would be more than 33554432"));
    EXPECT_FALSE(host.deck->IsLoaded());
}

struct BlockCase
{
    const char* name;
    std::vector<uint8_t> block;
    TQError result;
    std::vector<std::string> problems;
};

// A refused block whose length field lies inside the file is stepped over by it; one whose length
// is shorter than its own header, or passes the end, ends the reading.
TEST_F(CSWTest, TZXRecordingBlocksCheckTheirLength)
{
    const std::string kInsufficient = "[TZXC] Insufficient bytes remaining in file for a CSW Block";
    const std::string kError = "[TZXC] Error parsing TZX block # 0";
    // The length in this message is that of the whole block: one id byte, four bytes of length
    // field and L. For L = 10 that is 15, for L = 11 it is 16. The invalid-length message counts
    // from the length field instead, so L = 5 appears there as 9.
    const auto skipped = [](int length)
    {
        return "[TZXC] Skipping TZX block # 0 (id 0x18 at offset 10, length " +
               std::to_string(length) + "): the blocks after it are read";
    };
    // These 15 bytes hold a complete header and no data. At the very end of a file the reader
    // refuses that, while the next test has the same L accepted because other blocks follow.
    std::vector<uint8_t> short_block = CSWRecording(10, 44100, 1, 0, {});
    const std::vector<BlockCase> cases = {
        {"L = 10 ending at the end of the file",
         short_block,
         TQError::bad_snapshot,
         {kInsufficient, kError, skipped(15)}},
        {"L = 5",
         CSWRecording(5, 44100, 1, 0, {0}),
         TQError::bad_snapshot,
         {"[TZXC] Invalid CSW block length of 9", kError}},
        {"L = 9",
         CSWRecording(9, 44100, 1, 0, {0}),
         TQError::bad_snapshot,
         {"[TZXC] Invalid CSW block length of 13", kError}},
        {"L past the end",
         CSWRecording(12, 44100, 1, 0, {1}),
         TQError::bad_snapshot,
         {kInsufficient, kError}},
        {"compressed empty data",
         CSWRecording(10, 44100, 2, 0, {}),
         TQError::ok,
         {"[CASS] Unable to decompress the CSW payload", kError, skipped(15)}},
        {"rate 0",
         CSWRecording(11, 0, 1, 1, {3}),
         TQError::bad_snapshot,
         {"[CASS] Invalid .csw sample rate of 0", kError, skipped(16)}},
    };
    for (const BlockCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = TZX({c.block});
        // The case is picked by its name, so renaming it in the table also means renaming it here.
        // Without the extra bytes the block would be refused by the size check, as in the first
        // case, and never reach decompression.
        if (std::string(c.name) == "compressed empty data")
            Append(image, {0x20, 0x64, 0x00}); // a pause after it, and 15 bytes remain
        EXPECT_EQ(Load("t.tzx", image), c.result);
        EXPECT_EQ(Problems(), c.problems);
        // The one block in the successful case is the appended pause; the recording before it was
        // skipped and adds nothing.
        EXPECT_EQ(host.deck->GetBlockCount(), c.result == TQError::ok ? 1u : 0u);
    }
}

// An empty run-length list is a block without pulses; the loop goes on at L + 4 while the block
// keeps the length of its inflated data.
TEST_F(CSWTest, TZXRecordingBlocksAddOneBlockAndTheLoopGoesOn)
{
    const std::vector<uint8_t> packed = Deflated(std::vector<uint8_t>(40, 3));
    // The closing block is a pure tone of two pulses of 0x0878 = 2168 T-states. It is there to
    // show where the loop lands after the compressed block: a step by the 40 inflated bytes
    // instead of L + 4 would miss its id.
    const std::vector<uint8_t> image =
        TZX({CSWRecording(10, 44100, 1, 3, {}),
             CSWRecording(static_cast<uint32_t>(10 + packed.size()), 22050, 2, 40, packed),
             {0x12, 0x78, 0x08, 0x02, 0x00}});
    ASSERT_EQ(Load("t.tzx", image), TQError::ok);
    EXPECT_EQ(Problems(),
              std::vector<std::string>{"[CASS] Expected 3 pulses after decompression, but got 0"});
    ASSERT_EQ(host.deck->GetBlockCount(), 3u);
    EXPECT_TRUE(Record(0).pulses.empty());
    EXPECT_EQ(Record(0).pause, 500);
    EXPECT_EQ(Record(0).expectedPulseCount, 3u);
    // The offset is that of the byte after the block's id: 10 for the file header plus 1.
    EXPECT_EQ(host.deck->GetBlocks()[0].GetFileOffset(), 11u);
    EXPECT_EQ(host.deck->GetBlocks()[0].GetLength(), 0u);
    EXPECT_EQ(Record(1).pulses, std::vector<uint32_t>(40, 3));
    EXPECT_EQ(Record(1).sampleRate, 22050u);
    // A recording block has no version field, so the record keeps 0, unlike the ones made from
    // .csw files.
    EXPECT_EQ(Record(1).majorVersion, 0);
    // The first block takes 14 bytes after its id, 4 of length field and 10 of header, and one
    // more byte is the second block's id.
    EXPECT_EQ(host.deck->GetBlocks()[1].GetFileOffset(), 11u + 14u + 1u);
    EXPECT_EQ(host.deck->GetBlocks()[1].GetLength(), 40u);
    EXPECT_EQ(host.deck->GetBlocks()[2].GetId(), TapeBlockId::pure_tone);
}

// The converter behind these files counts each five-byte entry as five pulses.
TEST_F(CSWTest, RealFilesLoadWithTheirCountWarning)
{
    for (const char* relative : {"formats/derived-fuse-utils/testtape-from-tap.csw",
                                 "formats/derived-fuse-utils/testtape-from-tzx.csw"})
    {
        SCOPED_TRACE(relative);
        TOLCLI_REQUIRE_TESTDATA(path, relative);
        auto source = std::make_shared<DataSource>();
        source->SetPath(path.string());
        // LoadTape is called directly here, without the fixture's Load, so the log has to be
        // emptied by hand. Otherwise the second file would also show the warnings of the first.
        log.Clear();
        ASSERT_EQ(host.deck->LoadTape(source, false), TQError::ok);
        // The gap of 86640 - 86608 = 32 pulses is 8 x 4, which is the condition for the second
        // warning.
        EXPECT_EQ(Problems(),
                  (std::vector<std::string>{
                      "[CASS] Expected 86640 pulses after decompression, but got 86608",
                      "[CASS]   This may be due to presence of 8, 5-byte pulse entries"}));
        EXPECT_EQ(Record().sampleRate, 44100u);
        EXPECT_EQ(Record().compression, 2);
    }
}

// An empty payload marked as compressed is no valid zlib stream, so the load reports a compression
// error instead of giving a block without pulses.
TEST_F(CSWTest, AnEmptyCompressedFileFails)
{
    TOLCLI_REQUIRE_TESTDATA(path, "formats/libspectrum-test/empty.csw");
    auto source = std::make_shared<DataSource>();
    source->SetPath(path.string());
    EXPECT_EQ(host.deck->LoadTape(source, false), TQError::compression_error);
    EXPECT_EQ(Problems(), std::vector<std::string>{"[CASS] Unable to decompress the CSW payload"});
}

// The other program plays the same samples at 79 T-states each (3.5 MHz / 44.1 kHz), as ours. It
// starts this file's signal high although its header's polarity bit says low, where ours follows
// the bit: the lengths are compared, and the levels after that one inversion.
TEST_F(CSWTest, PulsesEqualTheOtherProgramsPulses)
{
    if (!testsupport::HasTool("tape2pulses"))
        GTEST_SKIP() << "tape2pulses not installed (Debian package fuse-emulator-utils)";
    TOLCLI_REQUIRE_TESTDATA(path, "formats/derived-fuse-utils/testtape-from-tap.csw");
    const auto listing =
        testsupport::RunCommand("tape2pulses " + testsupport::ShellQuoted(path) + " -");
    // The listing is dereferenced on the next line, so a command that gave no result has to end
    // the test here.
    ASSERT_TRUE(listing);
    std::vector<Pulse> expected = PeerPulses(*listing);
    for (Pulse& pulse : expected)
        pulse.level = !pulse.level;

    auto source = std::make_shared<DataSource>();
    source->SetPath(path.string());
    ASSERT_EQ(host.deck->LoadTape(source, false), TQError::ok);
    // Confirms the reason for the inversion above: if our record started high, flipping the other
    // program's levels would be wrong.
    EXPECT_FALSE(Record().initialLevel);
    host.deck->Play();
    const std::vector<Pulse> ours = PlayEdges(*host.machine, *host.deck, 200000);
    // The loop indexes both lists by the same counter, so the sizes must agree first. Inside it an
    // ASSERT ends the test at the first difference, since one shifted pulse would otherwise report
    // thousands more.
    ASSERT_EQ(ours.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(ours[i], expected[i]) << "pulse " << i;
}

} // namespace
