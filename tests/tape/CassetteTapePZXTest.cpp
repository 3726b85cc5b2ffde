// The .pzx parser through the deck: hand-built images for the loop, every block kind's fields and
// failure texts, and the real converted files against the other tool's text dumps of them.

#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TapeTestKit.h"
#include "tape/CassetteTapePZX.h"

using namespace tapetest;
using namespace CassetteBlock;
using namespace std::string_literals;

namespace CassetteBlock
{

// The operator stands in the namespace of its type because the vector comparison inside EXPECT_EQ
// finds it by argument-dependent lookup. In the unnamed namespace below it would not be found.
bool operator==(const PZXPulseEntry& a, const PZXPulseEntry& b)
{
    return a.repeatCount == b.repeatCount && a.duration == b.duration;
}

// gtest uses this to print entries when a comparison fails; it is found by lookup through the
// type's namespace in the same way.
std::ostream& operator<<(std::ostream& out, const PZXPulseEntry& e)
{
    return out << e.repeatCount << " x " << e.duration;
}

} // namespace CassetteBlock

namespace
{

// Each word is stored low byte first. The order of the words is the caller's, which matters for
// long durations: their high word comes before the low one.
std::vector<uint8_t> Words(const std::vector<uint16_t>& words)
{
    std::vector<uint8_t> out;
    for (uint16_t w : words)
        Append(out, LittleEndian(w, 2));
    return out;
}

// One block: the tag, the body's size and the body.
std::vector<uint8_t> Block(const std::string& tag, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out = TextBytes(tag);
    // The size counts the body alone, so a block takes 8 bytes more than it states.
    Append(out, LittleEndian(body.size(), 4));
    Append(out, body);
    return out;
}

// The smallest valid tape: version 1.0 without any text, 10 bytes in all. Images that begin with
// it have their next block at offset 10, and the reader numbers that block 1.
const std::vector<uint8_t> kHeader = Block("PZXT", {1, 0});

class PZXTest : public DeckFixture<>
{
protected:
    // This overload hides the base class's Load, hence the qualified call. Tests give just the
    // bytes, and the file name stays the same throughout.
    TQError Load(const std::vector<uint8_t>& bytes) { return DeckFixture::Load("t.pzx", bytes); }

    // The reader's lines without the version line every header gives.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const auto& line : log.Lines())
        {
            // Lines are chosen by the reader's prefix and not by severity, so information such as
            // the title counts too, while messages of other components are left out. The
            // unsupported-version warning has a different beginning from the version line and is
            // kept.
            if (line.text.rfind("[PZXC] ", 0) == 0 && line.text.rfind("[PZXC] PZX version", 0) != 0)
                lines.push_back(line.text);
        }
        return lines;
    }

    std::vector<TapeBlockId> Ids() const
    {
        std::vector<TapeBlockId> ids;
        for (const TapeBlock& block : host.deck->GetBlocks())
            ids.push_back(block.GetId());
        return ids;
    }

    // The caller has to name the record type that belongs to the block's kind. The reference
    // points into the deck, so it should not be held across another load.
    template <typename Record> const Record& Payload(size_t index) const
    {
        return host.deck->GetBlocks().at(index).GetPayload<Record>();
    }
};

// The lines are compared for each case, whereas the ids are looked at just when the load succeeds.
struct PZXImageCase
{
    const char* name;
    std::vector<uint8_t> image;
    TQError result;
    std::vector<TapeBlockId> ids;
    std::vector<std::string> lines;
};

TEST_F(PZXTest, TheLoopReadsBlocksOrStopsWithItsMessage)
{
    using Id = TapeBlockId;
    // The header is block 0, so the faulty block placed right after it is reported as number 1.
    const std::string kError1 = "[PZXC] Error parsing PZX block # 1";
    // Two kinds of damage end differently. A size that passes the end of the file stops the loop
    // with a warning and keeps the blocks already read, as with the PAUS that claims 8 bytes and
    // has 4. A block that lies inside the file but has bad contents refuses the whole tape. In the
    // short DATA case 9 bits need 2 bytes, and 8 fixed bytes plus four words of pulses make 16, so
    // the stream would end at 18 in a body of 17.
    const std::vector<PZXImageCase> cases = {
        {"3 bytes",
         {'P', 'Z', 'X'},
         TQError::bad_snapshot,
         {},
         {"[PZXC] The .pzx file is too small to be a valid tape file"}},
        {"lower-case signature",
         Block("pzxt", {1, 0}),
         TQError::bad_snapshot,
         {},
         {"[PZXC] Incorrect .pzx file signature"}},
        {"header alone", kHeader, TQError::ok, {Id::pzx_header}, {}},
        {"every kind",
         Joined({kHeader, Block("BRWS", TextBytes("x\0y"s)), Block("PULS", Words({100})),
                 Block("DATA", Joined({LittleEndian(0x80000008, 4),
                                       LittleEndian(945, 2),
                                       {1, 1},
                                       Words({855, 1710}),
                                       {0xA5}})),
                 Block("PAUS", LittleEndian(3500, 4)), Block("STOP", LittleEndian(1, 2))}),
         TQError::ok,
         {Id::pzx_header, Id::pzx_browse, Id::pzx_pulses, Id::pzx_data, Id::pzx_pause,
          Id::pzx_stop},
         {}},
        {"a body past the end keeps the blocks before",
         Joined({kHeader, Block("PULS", Words({100})), TextBytes("PAUS"), LittleEndian(8, 4),
                 LittleEndian(1, 4)}),
         TQError::ok,
         {Id::pzx_header, Id::pzx_pulses},
         {"[PZXC] Warning - block goes off the end of the file"}},
        {"a final empty body is not read",
         Joined({kHeader, Block("PULS", Words({100})), Block("BRWS", {})}),
         TQError::ok,
         {Id::pzx_header, Id::pzx_pulses},
         {}},
        {"unrecognised tag",
         Joined({kHeader, Block("LIST", {1, 2})}),
         TQError::bad_snapshot,
         {},
         {"[PZXC] Unrecognised PZX block name: LIST", kError1}},
        {"repeat count without its duration",
         Joined({kHeader, Block("PULS", Words({0x8003}))}),
         TQError::bad_snapshot,
         {},
         {"[PZXC] Insufficent bytes PULS. Duration > 0x8000", kError1}},
        {"long duration without its low word",
         Joined({kHeader, Block("PULS", Words({0x8000}))}),
         TQError::bad_snapshot,
         {},
         {"[PZXC] Insufficent bytes PULS. Duration >= 0x8000", kError1}},
        {"PULS of one byte",
         Joined({kHeader, Block("PULS", {7})}),
         TQError::bad_snapshot,
         {},
         {"[PZXC] No PULSs", kError1}},
        {"DATA one byte short",
         Joined({kHeader, Block("DATA", Joined({LittleEndian(9, 4),
                                                LittleEndian(0, 2),
                                                {2, 2},
                                                Words({1, 2, 3, 4}),
                                                {0xFF}}))}),
         TQError::bad_snapshot,
         {},
         {"[PZXC] Size of DATA block stream (2 bytes) exceeds block size 17", kError1}},
        {"PZXT below 2 bytes",
         Joined({kHeader, Block("PZXT", {1})}),
         TQError::bad_snapshot,
         {},
         {"[PZXC] The PZXT block of 1 bytes is too small for its 2 bytes of fixed fields",
          kError1}},
        {"DATA below 8 bytes",
         Joined({kHeader, Block("DATA", {0, 0, 0, 0, 0, 0, 0})}),
         TQError::bad_snapshot,
         {},
         {"[PZXC] The DATA block of 7 bytes is too small for its 8 bytes of fixed fields",
          kError1}},
        {"PAUS below 4 bytes",
         Joined({kHeader, Block("PAUS", {1, 2, 3})}),
         TQError::bad_snapshot,
         {},
         {"[PZXC] The PAUS block of 3 bytes is too small for its 4 bytes of fixed fields",
          kError1}},
        {"STOP below 2 bytes",
         Joined({kHeader, Block("STOP", {1})}),
         TQError::bad_snapshot,
         {},
         {"[PZXC] The STOP block of 1 bytes is too small for its 2 bytes of fixed fields",
          kError1}},
        {"version 2.0 is read on",
         Block("PZXT", {2, 0}),
         TQError::ok,
         {Id::pzx_header},
         {"[PZXC] Unsupported version of PZX file"}},
    };
    for (const PZXImageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.image), c.result);
        EXPECT_EQ(Lines(), c.lines);
        // A load that succeeds is checked for its blocks in file order; one that fails must leave
        // the deck without a tape.
        if (c.result == TQError::ok)
            EXPECT_EQ(Ids(), c.ids);
        else
            EXPECT_FALSE(host.deck->IsLoaded());
    }
}

// The offset points at the body, after the 8 bytes of tag and size. The header's body is therefore
// at 8, and the pulses' body at 10 + 8 = 18. The lengths are the body sizes, 2 and 4.
TEST_F(PZXTest, BlocksKeepTheirOffsetAndBodySize)
{
    ASSERT_EQ(Load(Joined({kHeader, Block("PULS", Words({100, 200}))})), TQError::ok);
    ASSERT_EQ(host.deck->GetBlockCount(), 2u);
    EXPECT_EQ(host.deck->GetBlocks()[0].GetFileOffset(), 8u);
    EXPECT_EQ(host.deck->GetBlocks()[0].GetLength(), 2u);
    EXPECT_EQ(host.deck->GetBlocks()[1].GetFileOffset(), 18u);
    EXPECT_EQ(host.deck->GetBlocks()[1].GetLength(), 4u);
}

struct HeaderCase
{
    const char* name;
    // The texts contain zero bytes, so they are written as std::string literals with the s suffix;
    // a plain literal would end at the first zero.
    std::string texts; // after the version bytes
    std::string title;
    std::vector<std::pair<std::string, std::string>> pairs;
};

TEST_F(PZXTest, HeaderTextsAreTheTitleThenPairs)
{
    // The texts are split at their zeros: the first is the title, and then keys and values
    // alternate. A missing final zero matters by position: an unfinished title or key is dropped,
    // an unfinished value is kept. Some literals are split in two after a zero, because "\01982"
    // would be read as the octal escape \01 followed by 982.
    const std::vector<HeaderCase> cases = {
        {"no texts", "", "", {}},
        {"title and a pair", "Title\0Author\0Name\0"s, "Title", {{"Author", "Name"}}},
        {"a key without its zero is dropped",
         "Title\0Author\0Name\0Year"s,
         "Title",
         {{"Author", "Name"}}},
        {"a closed key gets an empty value",
         "Title\0Author\0Name\0Year\0"s,
         "Title",
         {{"Author", "Name"}, {"Year", ""}}},
        {"a value without its zero is kept",
         "Title\0Year\0"
         "1982"s,
         "Title",
         {{"Year", "1982"}}},
        {"a title without its zero is dropped", "Title", "", {}},
        {"empty texts count", "\0\0v\0"s, "", {{"", "v"}}},
    };
    for (const HeaderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> body{1, 0};
        Append(body, TextBytes(c.texts));
        // A PZXT block is a complete file by itself, so no further block is needed.
        ASSERT_EQ(Load(Block("PZXT", body)), TQError::ok);
        const auto& record = Payload<PZXPZXTBlock>(0);
        EXPECT_EQ(record.majorVersion, 1);
        EXPECT_EQ(record.title, c.title);
        EXPECT_EQ(record.information, c.pairs);
    }
    ASSERT_EQ(Load(Block("PZXT", Joined({{1, 0},
                                         TextBytes("T\0Year\0"
                                                   "1982\0"s)}))),
              TQError::ok);
    // The title and each pair are also logged, with the same indentation. The version line is
    // checked separately because Lines() filters it out.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[PZXC]   Title: T", "[PZXC]   Year: 1982"}));
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[PZXC] PZX version 1.0"));
}

struct PulsesCase
{
    const char* name;
    // Raw bytes rather than words, so that a case can have an odd length.
    std::vector<uint8_t> body;
    std::vector<PZXPulseEntry> entries;
};

TEST_F(PZXTest, PulseWordsDecode)
{
    // The two words are a repeat count of 0x9000 - 0x8000 = 4096 and a duration of 0x0100 = 256.
    // The fifth byte is half a word and must not become another entry.
    std::vector<uint8_t> odd = Words({0x9000, 0x0100});
    odd.push_back(0x55);
    // A word above 0x8000 is a repeat count in its low 15 bits, and the word after it is the
    // duration. A duration word of 0x8000 or more holds the upper 15 bits, with the lower 16 in
    // the next word. So 0x8001, 0x8000, 0x0001 is one pulse of length 1, and three words of 0xFFFF
    // give the largest count and the largest duration. Exactly 0x8000 in first place is no count;
    // it starts a long duration that is played once.
    const std::vector<PulsesCase> cases = {
        {"repeat count", Words({0x8003, 0x0300}), {{3, 768}}},
        {"0x8000 opens a long duration", Words({0x8000, 0x1234}), {{1, 0x1234}}},
        {"repeat count then a long duration", Words({0x8001, 0x8000, 0x0001}), {{1, 1}}},
        {"an odd last byte is ignored", odd, {{4096, 256}}},
        {"long durations take 31 bits", Words({0xFFFF, 0xFFFF, 0xFFFF}), {{0x7FFF, 0x7FFFFFFF}}},
        {"plain durations", Words({0, 0x7FFF}), {{1, 0}, {1, 0x7FFF}}},
    };
    for (const PulsesCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(Joined({kHeader, Block("PULS", c.body)})), TQError::ok);
        EXPECT_EQ(Payload<PZXPULSBlock>(1).entries, c.entries);
    }
}

// The top bit of the 32-bit field is a level in both DATA and PAUS, and the other bits are the
// number. So 9 means nine bits starting low, and 0x80000064 means a pause of 100 at a high level.
TEST_F(PZXTest, DataPauseAndStopFields)
{
    ASSERT_EQ(Load(Joined({kHeader,
                           Block("DATA", Joined({LittleEndian(9, 4),
                                                 LittleEndian(945, 2),
                                                 {2, 1},
                                                 Words({1, 2, 3}),
                                                 {0xAB, 0x80, 0xEE}})),
                           Block("PAUS", LittleEndian(0x80000064, 4)),
                           Block("STOP", LittleEndian(1, 2))})),
              TQError::ok);
    const auto& data = Payload<PZXDATABlock>(1);
    EXPECT_EQ(data.bitCount, 9u);
    EXPECT_EQ(data.initialLevel, 0);
    EXPECT_EQ(data.tailPulse, 945);
    // The two bytes 2 and 1 in the body say how many words belong to a zero bit and to a one bit.
    // Unequal numbers show that the lists are divided at the right word.
    EXPECT_EQ(data.zeroBitPulses, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(data.oneBitPulses, (std::vector<uint16_t>{3}));
    // Nine bits round up to two bytes.
    EXPECT_EQ(data.data, (std::vector<uint8_t>{0xAB, 0x80})); // the bytes after the stream stay out
    EXPECT_EQ(Payload<PZXPAUSBlock>(2).duration, 100u);
    EXPECT_EQ(Payload<PZXPAUSBlock>(2).level, 1);
    EXPECT_EQ(Payload<PZXSTOPBlock>(3).flags, 1);
}

TEST_F(PZXTest, VerboseInformationNamesEachBlock)
{
    // The setting has to be on before the load, since the lines are written while the blocks are
    // parsed.
    host.settings.logging.verbose = true;
    ASSERT_EQ(Load(Joined({kHeader, Block("PULS", Words({100}))})), TQError::ok);
    // The header in this image carries no texts, so one line for each block is all that may
    // appear.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[PZXC] Parsing PZX block # 0, type PZXT",
                                                 "[PZXC] Parsing PZX block # 1, type PULS"}));
}

// --- The real files against the other tool's dumps -----------------------------------------------

// The records of one file in the dump's terms: one text per block, the pulses of a PULSES block
// written out as runs of equal durations (the dump merges them where the file may not).
std::vector<std::string> DumpOfRecords(const std::vector<TapeBlock>& blocks)
{
    std::vector<std::string> out;
    for (const TapeBlock& block : blocks)
    {
        std::ostringstream text;
        switch (block.GetId())
        {
        case TapeBlockId::pzx_header:
        {
            const auto& r = block.GetPayload<PZXPZXTBlock>();
            // The version numbers go through int because a stream would print a uint8_t as a
            // character. The levels and data bytes below are converted for the same reason.
            text << "PZX " << int{r.majorVersion} << "." << int{r.minorVersion};
            // An empty title is left out altogether, so a header without texts becomes the bare
            // "PZX 1.0".
            if (!r.title.empty())
                text << " INFO \"" << r.title << "\"";
            for (const auto& [key, value] : r.information)
                text << " INFO \"" << key << "\" \"" << value << "\"";
            break;
        }
        case TapeBlockId::pzx_browse:
            text << "BROWSE \"" << block.GetPayload<PZXBRWSBlock>().text << "\"";
            break;
        case TapeBlockId::pzx_pulses:
        {
            text << "PULSES";
            // Each run is a duration and its total count. The count has 64 bits because merging
            // adds up the repeat counts of several entries.
            std::vector<std::pair<uint32_t, uint64_t>> runs;
            for (const PZXPulseEntry& e : block.GetPayload<PZXPULSBlock>().entries)
            {
                // Just neighbouring entries are merged: 2 x 200 followed by 3 x 200 becomes
                // "200x5", while the same duration after a different one starts a new run.
                if (!runs.empty() && runs.back().first == e.duration)
                    runs.back().second += e.repeatCount;
                else
                    runs.emplace_back(e.duration, e.repeatCount);
            }
            for (const auto& [duration, count] : runs)
                text << " " << duration << "x" << count;
            break;
        }
        case TapeBlockId::pzx_data:
        {
            const auto& r = block.GetPayload<PZXDATABlock>();
            text << "DATA " << int{r.initialLevel} << " bits " << r.bitCount << " tail "
                 << r.tailPulse << " bit0";
            for (uint16_t p : r.zeroBitPulses)
                text << " " << p;
            text << " bit1";
            for (uint16_t p : r.oneBitPulses)
                text << " " << p;
            // Hexadecimal mode stays on until the stream is gone, so the decimal numbers have to
            // be written before this point. The next block gets a new stream and starts in decimal
            // again.
            text << " body " << std::hex << std::uppercase << std::setfill('0');
            for (uint8_t b : r.data)
                text << std::setw(2) << int{b};
            break;
        }
        case TapeBlockId::pzx_pause:
            text << "PAUSE " << block.GetPayload<PZXPAUSBlock>().duration << " "
                 << int{block.GetPayload<PZXPAUSBlock>().level};
            break;
        case TapeBlockId::pzx_stop:
            text << "STOP " << block.GetPayload<PZXSTOPBlock>().flags;
            break;
        default:
            // This text equals no line of a dump, so a foreign block shows up as a difference at
            // its own index.
            text << "unexpected block";
        }
        out.push_back(text.str());
    }
    return out;
}

// The dump read into the same texts. Its data blocks give SIZE in whole bytes and BITS for the bits
// of a last byte that is not whole.
std::vector<std::string> DumpOfFile(std::istream& in)
{
    std::vector<std::string> out;
    std::vector<std::string> block; // the lines of the block being read
    // Turns the collected lines into one text and empties the list for the next block. The wording
    // must match DumpOfRecords character by character, since the two results are compared as
    // strings.
    const auto finish = [&]
    {
        // Allows several blank lines in a row, and the final call after a dump that already ends
        // in one.
        if (block.empty())
            return;
        std::istringstream first(block[0]);
        std::string keyword;
        first >> keyword;
        std::ostringstream text;
        if (keyword == "PZX")
        {
            // The INFO lines follow the version line separated by single spaces, which is the form
            // DumpOfRecords writes.
            text << block[0];
            for (size_t i = 1; i < block.size(); ++i)
                text << " " << block[i];
        }
        else if (keyword == "PULSES")
        {
            text << "PULSES";
            // Merged by the same rule as in DumpOfRecords. Both sides end up with the same runs
            // even if the dump and the file split them differently.
            std::vector<std::pair<uint64_t, uint64_t>> runs;
            for (size_t i = 1; i < block.size(); ++i)
            {
                std::istringstream line(block[i]);
                std::string word;
                uint64_t duration = 0;
                // A line without a count leaves this at 1: the stream is already at its end, so
                // the extraction fails before it touches the variable.
                uint64_t count = 1;
                line >> word >> duration >> count;
                if (!runs.empty() && runs.back().first == duration)
                    runs.back().second += count;
                else
                    runs.emplace_back(duration, count);
            }
            for (const auto& [duration, count] : runs)
                text << " " << duration << "x" << count;
        }
        else if (keyword == "DATA")
        {
            int level = 0;
            // The level stands on the same line as the keyword, so it is read from the stream that
            // gave the keyword.
            first >> level;
            uint64_t size = 0;
            uint64_t bits = 0; // beyond the whole bytes
            std::string tail, bit0, bit1, body;
            for (size_t i = 1; i < block.size(); ++i)
            {
                std::istringstream line(block[i]);
                std::string word;
                line >> word;
                std::string rest;
                // The rest of the line keeps its leading space. The tail and bit texts are
                // appended with it, which is why their labels below have no space after them; the
                // numbers are unaffected because stoull skips it.
                std::getline(line, rest);
                if (word == "SIZE")
                    size = std::stoull(rest);
                else if (word == "BITS")
                    bits = std::stoull(rest);
                else if (word == "TAIL")
                    tail = rest;
                else if (word == "BIT0")
                    bit0 = rest;
                else if (word == "BIT1")
                    bit1 = rest;
                else if (word == "BODY")
                    body += rest.substr(1);
            }
            // A stream of nine bits is given as SIZE 1 and BITS 1, which makes 1 * 8 + 1 = 9, the
            // bit count held in our record.
            text << "DATA " << level << " bits " << size * 8 + bits << " tail" << tail << " bit0"
                 << bit0 << " bit1" << bit1 << " body " << body;
        }
        else
        {
            // The remaining kinds are a single line that DumpOfRecords reproduces word for word,
            // so the line is taken as it is.
            text << block[0];
        }
        out.push_back(text.str());
        block.clear();
    };
    for (std::string line; std::getline(in, line);)
    {
        if (line.empty())
            finish();
        else
            block.push_back(line);
    }
    // The last block need not be followed by a blank line, so it is finished here.
    finish();
    return out;
}

// Joins the deck and log helpers of PZXTest with a file path as the test parameter.
class PZXDumpTest : public PZXTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(PZXDumpTest, RecordsEqualTheDump)
{
    const std::string relative = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, relative);
    // The dump lies beside the tape under the same name with ".txt" added, so a new file in the
    // list below needs both.
    TOLCLI_REQUIRE_TESTDATA(dump_path, relative + ".txt");
    auto source = std::make_shared<DataSource>();
    source->SetPath(path.string());
    ASSERT_EQ(host.deck->LoadTape(source, false), TQError::ok);
    std::ifstream dump(dump_path);
    std::vector<std::string> expected = DumpOfFile(dump);
    // A header whose only text lacks its closing zero: the other tool takes it as the title, ours
    // drops the unfinished text.
    if (relative.ends_with("libspectrum-complete-tzx.pzx") && expected.size() > 15)
    {
        // The known difference is checked before it is replaced. Should the dump change, or
        // another block move to this place, the test fails here instead of hiding it.
        EXPECT_EQ(expected[15], "PZX 1.0 INFO \"Full title\"");
        expected[15] = "PZX 1.0";
    }
    const std::vector<std::string> ours = DumpOfRecords(host.deck->GetBlocks());
    // Equal sizes are needed before indexing. The loop then uses EXPECT, so one run reports each
    // block that differs.
    ASSERT_EQ(ours.size(), expected.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], expected[i]) << "block " << i;
}

// The names of the single tests come from the generator in the last argument; gtest requires them
// to be unique, so two paths must not lead to the same name.
INSTANTIATE_TEST_SUITE_P(Files, PZXDumpTest,
                         ::testing::Values("formats/derived-pzxtools/libspectrum-complete-tzx.pzx",
                                           "formats/derived-pzxtools/testtape-from-tzx-csw.pzx",
                                           "formats/derived-pzxtools/testtape-tap.pzx",
                                           "formats/derived-pzxtools/testtape-tzx.pzx"),
                         FileCaseName);

// What the other program's listing shows of these two files (oracles/tzxlist).
TEST_F(PZXTest, LibraryTestFilesMatchTheOtherProgramsListing)
{
    TOLCLI_REQUIRE_TESTDATA(zero_tail, "formats/libspectrum-test/zero-tail.pzx");
    auto source = std::make_shared<DataSource>();
    source->SetPath(zero_tail.string());
    ASSERT_EQ(host.deck->LoadTape(source, false), TQError::ok);
    // The ids are asserted first because the payloads below are fetched by index and type.
    ASSERT_EQ(Ids(), (std::vector<TapeBlockId>{TapeBlockId::pzx_header, TapeBlockId::pzx_data,
                                               TapeBlockId::pzx_pulses}));
    const auto& data = Payload<PZXDATABlock>(1);
    EXPECT_EQ(data.initialLevel, 1);
    EXPECT_EQ(data.zeroBitPulses, (std::vector<uint16_t>{855, 855}));
    EXPECT_EQ(data.oneBitPulses, (std::vector<uint16_t>{1710, 1710}));
    EXPECT_EQ(data.bitCount, 1u);
    // A single bit still occupies a whole byte of the stream.
    EXPECT_EQ(data.data.size(), 1u);
    EXPECT_EQ(data.tailPulse, 0);
    // A pulse of zero length is kept as an entry of its own and not dropped or merged with the
    // next.
    EXPECT_EQ(Payload<PZXPULSBlock>(2).entries, (std::vector<PZXPulseEntry>{{1, 0}, {2, 200}}));

    TOLCLI_REQUIRE_TESTDATA(tags, "formats/libspectrum-test/pzx-archive-info-tags.pzx");
    // The second file gets a new source object, and loading it replaces the first tape, so index 0
    // now means the new header.
    source = std::make_shared<DataSource>();
    source->SetPath(tags.string());
    ASSERT_EQ(host.deck->LoadTape(source, false), TQError::ok);
    EXPECT_EQ(Payload<PZXPZXTBlock>(0).title, "Test Game");
    EXPECT_EQ(Payload<PZXPZXTBlock>(0).information,
              (std::vector<std::pair<std::string, std::string>>{{"Author", "Joe Bloggs"}}));
    EXPECT_EQ(Payload<PZXPULSBlock>(1).entries, (std::vector<PZXPulseEntry>{{1, 3500}}));
}

} // namespace
