// The RZX writer over parts made by hand: which blocks it writes in which order, the creator
// block, the frame records with and without the last-frame optimisation, and packing.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RZXTestKit.h"
#include "config/Config.h"
#include "foundation/Compression.h"
#include "foundation/DataSource.h"
#include "foundation/MemView.h"
#include "foundation/NameTables.h"
#include "rzx/SnapshotWriterRZX.h"

namespace
{

// Builds RZX parts by hand, runs the writer over them and takes the resulting bytes apart again.
// Snapshot, Input and Frames make the parts; the fixture's Write applies the settings and joins
// the writer's blocks into one byte vector, which Blocks splits again at the lengths stored in the
// block heads. Ids turns the split list into a short string such as CSR, so a test can assert the
// block order before it indexes into a block. Settings alters a configuration that takes effect at
// the next Write, so it has to be called first.
struct Block
{
    uint8_t id = 0;
    std::vector<uint8_t> bytes; // the whole block, its 5-byte head included
};

// Reads four bytes, lowest first. The top byte is cast before its shift because a uint8_t is
// promoted to int, and 0x80 << 24 does not fit a 32-bit int. Nothing checks bounds here, so the
// caller makes sure that at + 3 lies inside the vector.
uint32_t Dword(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The blocks after the file header; fails the test on a length that leaves the file.
std::vector<Block> Blocks(const std::vector<uint8_t>& file)
{
    std::vector<Block> blocks;
    EXPECT_GE(file.size(), 10u);
    // EXPECT_GE records a failure and carries on, so this return is what keeps the header reads
    // below inside the vector.
    if (file.size() < 10)
        return blocks;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RZX!");
    EXPECT_EQ(file[4], 0);
    EXPECT_EQ(file[5], 13);
    EXPECT_EQ(Dword(file, 6), 0u);
    // Four signature bytes, two single bytes and one dword make up the header, which puts the
    // first block at offset 10.
    size_t at = 10;
    // A head needs five bytes, the id and a dword length. One to four stray bytes at the end stop
    // the loop and are caught by the comparison after it.
    while (at + 5 <= file.size())
    {
        const uint32_t length = Dword(file, at + 1);
        EXPECT_GE(length, 5u);
        EXPECT_LE(at + length, file.size());
        // The length counts the head itself, so anything below 5 is wrong, and 0 would leave the
        // position unchanged and loop forever. The EXPECT lines above only report, hence the
        // explicit break.
        if (length < 5 || at + length > file.size())
            break;
        blocks.push_back({file[at], {file.begin() + at, file.begin() + at + length}});
        at += length;
    }
    EXPECT_EQ(at, file.size());
    return blocks;
}

// An id outside the three known ones becomes a question mark, so an unexpected block spoils the
// comparison instead of vanishing from it.
std::string Ids(const std::vector<Block>& blocks)
{
    std::string ids;
    for (const Block& block : blocks)
        ids += block.id == 0x10 ? "C" : block.id == 0x30 ? "S" : block.id == 0x80 ? "R" : "?";
    return ids;
}

// The source name and the file type both say szx, the extension a test later reads back from the
// snapshot block. The id is part of the name, so parts with different ids get different names.
RZXPart Snapshot(uint32_t id, RZXPart::SnapshotKind kind, std::vector<uint8_t> image)
{
    RZXPart part(RZXPart::snapshot, id);
    part.snapshotData->SetInMemoryData(memview(image), "rzxpart-" + std::to_string(id) + ".szx");
    part.snapshotData->SetFileType(FileType::szx);
    part.snapshotKind = kind;
    return part;
}

RZXPart Input(uint32_t id, std::vector<RZXFrameRecord> frames, uint32_t start = 0)
{
    RZXPart part(RZXPart::input, id);
    part.frames = std::move(frames);
    part.startTState = start;
    return part;
}

// Every record holds a single value, counting up from first and wrapping at 256: Frames(50, 60,
// 100) gives the values 100 to 149 with 60 fetches each. Written in full, such a record takes 5
// bytes: fetches, count and the value.
std::vector<RZXFrameRecord> Frames(uint32_t count, uint16_t fetches, uint8_t first)
{
    std::vector<RZXFrameRecord> frames(count);
    for (uint32_t i = 0; i < count; ++i)
        frames[i] = {{static_cast<uint8_t>(first + i)}, fetches};
    return frames;
}

class SnapshotWriterRZXTest : public ::testing::Test
{
protected:
    // The writer's two switches, in the rig's configuration.
    void Settings(bool compress, bool last_frame)
    {
        m_rig.config.CompressRZXPlaybackData = compress;
        m_rig.config.RZXLastFrameOptimisation = last_frame;
    }

    // Uses EXPECT_EQ since the ASSERT macros return without a value and so cannot be used in a
    // function that returns one. After a failed write the caller still gets whatever blocks the
    // writer holds.
    std::vector<uint8_t> Write(const std::vector<RZXPart>& parts)
    {
        // The writer reads the host's copy of the settings, taken as it applies them.
        m_rig.host.ApplyConfiguration(m_rig.config);
        SnapshotWriterRZX writer(m_rig.host.GetMedia(), parts);
        EXPECT_EQ(writer.Write(), TQError::ok);
        std::vector<uint8_t> file;
        for (const std::vector<uint8_t>& block : writer.GetBlocks())
            file.insert(file.end(), block.begin(), block.end());
        return file;
    }

    // GoogleTest builds a new fixture for each test, so settings do not leak from one test to
    // another, though the cases looped over inside one test share this rig.
    rzxtest::PlayRig m_rig;
};

// The two rollback snapshots leave no block of their own, and the input parts on either side of
// the first one are merged. The recording keeps the start T-state of the first input part, 17, and
// drops the 99 of the second.
TEST_F(SnapshotWriterRZXTest, RollbackPointsAndResumptionsJoinOneRecordingBlock)
{
    Settings(false, false);
    const std::vector<uint8_t> image(300, 0xAB);
    const std::vector<RZXPart> parts = {
        Snapshot(1, RZXPart::start_snapshot, image),        Input(2, Frames(100, 50, 0), 17),
        Snapshot(3, RZXPart::rollback_snapshot, {1, 2, 3}), Input(4, Frames(50, 60, 100), 99),
        Snapshot(5, RZXPart::rollback_snapshot, {4, 5, 6}),
    };
    const std::vector<Block> blocks = Blocks(Write(parts));
    ASSERT_EQ(Ids(blocks), "CSR");

    const std::vector<uint8_t>& snapshot = blocks[1].bytes;
    // The image starts at offset 17: a head of 5, then flags, extension and unpacked length at 4
    // bytes each. With 300 image bytes the block length is 317.
    EXPECT_EQ(Dword(snapshot, 1), 17u + 300u);
    EXPECT_EQ(Dword(snapshot, 5), 0u);
    // The explicit length of 4 keeps the closing zero byte in the expected string; without it the
    // literal would end after three letters.
    EXPECT_EQ(std::string(snapshot.begin() + 9, snapshot.begin() + 13), std::string("szx\0", 4));
    EXPECT_EQ(Dword(snapshot, 13), 300u);
    EXPECT_EQ(std::vector<uint8_t>(snapshot.begin() + 17, snapshot.end()), image);

    const std::vector<uint8_t>& recording = blocks[2].bytes;
    EXPECT_EQ(Dword(recording, 5), 150u);
    EXPECT_EQ(recording[9], 0);
    EXPECT_EQ(Dword(recording, 10), 17u);
    EXPECT_EQ(Dword(recording, 14), 0u);
    // The records follow 18 bytes of block fields, so the size is 18 + 750 = 768. This has to be
    // an ASSERT, as the lines below index into the records.
    ASSERT_EQ(recording.size(), 18u + 150u * 5u);
    // Record 99 is the last of the first part and record 100 the first of the second, so the fetch
    // count changes from 50 to 60 exactly at the join.
    EXPECT_EQ(Word(recording, 18 + 99 * 5), 50);
    EXPECT_EQ(Word(recording, 18 + 100 * 5), 60);
    EXPECT_EQ(Word(recording, 18 + 100 * 5 + 2), 1);
    EXPECT_EQ(recording[18 + 100 * 5 + 4], 100);
}

// A start snapshot closes the running recording and opens another. The rollback snapshot just
// before it is dropped, which leaves five blocks from six parts, one of them the creator.
TEST_F(SnapshotWriterRZXTest, EachStartSnapshotBeginsAPair)
{
    Settings(false, false);
    const std::vector<RZXPart> parts = {
        Snapshot(1, RZXPart::start_snapshot, {1}),
        Input(2, Frames(3, 10, 0), 5),
        Snapshot(3, RZXPart::rollback_snapshot, {2}),
        Snapshot(4, RZXPart::start_snapshot, {3}),
        // An input part without records neither adds frames nor sets the start T-state.
        Input(5, {}, 1000),
        Input(6, Frames(2, 10, 0), 2000),
    };
    const std::vector<Block> blocks = Blocks(Write(parts));
    ASSERT_EQ(Ids(blocks), "CSRSR");
    EXPECT_EQ(Dword(blocks[2].bytes, 5), 3u);
    EXPECT_EQ(Dword(blocks[2].bytes, 10), 5u);
    EXPECT_EQ(Dword(blocks[4].bytes, 5), 2u);
    // The value comes from part 6. Part 5 has no records, so its 1000 is passed over although it
    // stands first after the snapshot.
    EXPECT_EQ(Dword(blocks[4].bytes, 10), 2000u);
}

TEST_F(SnapshotWriterRZXTest, CreatorBlock)
{
    Settings(false, false);
    struct Case
    {
        const char* name;
        std::vector<RZXPart> parts;
        std::string first;
        std::string last;
        std::string ids;
    };
    RZXPart first = Input(2, Frames(1, 10, 0));
    first.recordedAt = "2026-01-02T03:04:05";
    RZXPart last = Input(4, Frames(1, 10, 0));
    last.recordedAt = "2026-12-31T23:59:59";
    const Case cases[] = {
        {"no input part", {Snapshot(1, RZXPart::start_snapshot, {1})}, "", "", "CS"},
        {"first and last input parts",
         {Snapshot(1, RZXPart::start_snapshot, {1}), first,
          Snapshot(3, RZXPart::rollback_snapshot, {1}), last},
         "2026-01-02T03:04:05",
         "2026-12-31T23:59:59",
         "CSR"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Block> blocks = Blocks(Write(c.parts));
        ASSERT_EQ(Ids(blocks), c.ids);
        const std::vector<uint8_t>& creator = blocks[0].bytes;
        // 5 bytes of head, 20 of name and two words come before the document, so a shorter block
        // would make the iterators below run past the end.
        ASSERT_GE(creator.size(), 29u);
        // The name is 13 characters long and is filled up with 7 zero bytes to the fixed width of
        // 20.
        EXPECT_EQ(std::string(creator.begin() + 5, creator.begin() + 25),
                  std::string("Tolquin 2.0.6\0\0\0\0\0\0\0", 20));
        EXPECT_EQ(Word(creator, 25), 2);
        EXPECT_EQ(Word(creator, 27), 0);
        const std::string document(creator.begin() + 29, creator.end());
        // Searching backwards from position 0 can match only at the very start, which makes rfind
        // a test for a prefix.
        EXPECT_EQ(document.rfind("<?xml", 0), 0u) << document;
        EXPECT_NE(document.find("<Recording>\n  <Producer>Tolquin</Producer>\n  "
                                "<Version>2.0.6</Version>\n  <ManifestVersion>"),
                  std::string::npos)
            << document;
        EXPECT_NE(document.find("  <FirstPartRecordedAt>" + c.first +
                                "</FirstPartRecordedAt>\n  <FinalPartRecordedAt>" + c.last +
                                "</FinalPartRecordedAt>\n</Recording>\n"),
                  std::string::npos)
            << document;
        // The string was built from iterators and so keeps embedded zeros; a terminator written
        // along with the text would be found here.
        EXPECT_EQ(document.find('\0'), std::string::npos);
    }
}

// A count of 0xFFFF says that the values equal those of the record before, and no value bytes
// follow it. In the last case {1, 2} is written in full again at the end because {3} came in
// between, so the counts are 2, 0xFFFF, 0xFFFF, 1, 2.
TEST_F(SnapshotWriterRZXTest, LastFrameOptimisation)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<uint8_t>> inputs;
        bool optimise;
        std::vector<uint16_t> counts;
    };
    const Case cases[] = {
        {"on", {{0x1F}, {0x1F}, {0xBF}}, true, {1, 0xFFFF, 1}},
        {"off", {{0x1F}, {0x1F}, {0xBF}}, false, {1, 1, 1}},
        {"no values", {{}, {}}, true, {0, 0xFFFF}},
        {"a repeat of the last record in full",
         {{1, 2}, {1, 2}, {1, 2}, {3}, {1, 2}},
         true,
         {2, 0xFFFF, 0xFFFF, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<RZXFrameRecord> frames;
        for (const std::vector<uint8_t>& values : c.inputs)
            frames.push_back({values, 7});
        std::vector<uint8_t> data;
        EXPECT_FALSE(SnapshotWriterRZX::WriteFrameData(frames, false, c.optimise, data));
        std::vector<uint16_t> counts;
        size_t at = 0;
        while (at + 4 <= data.size())
        {
            EXPECT_EQ(Word(data, at), 7);
            const uint16_t count = Word(data, at + 2);
            counts.push_back(count);
            // The marker is not a length: a repeated record is 4 bytes long, while one with two
            // values takes 6. Reading 0xFFFF as a size would throw the walk off the end.
            at += 4 + (count == 0xFFFF ? 0 : count);
        }
        EXPECT_EQ(at, data.size());
        EXPECT_EQ(counts, c.counts);
    }

    // The first record of every block is written in full, whatever the block before held.
    Settings(false, true);
    const std::vector<RZXPart> parts = {
        Snapshot(1, RZXPart::start_snapshot, {1}), Input(2, {{{0x1F}, 7}}),
        Snapshot(3, RZXPart::start_snapshot, {1}), Input(4, {{{0x1F}, 7}})};
    const std::vector<Block> blocks = Blocks(Write(parts));
    ASSERT_EQ(Ids(blocks), "CSRSR");
    // Offset 18 is the first record and 2 more skip its fetch count. Had the repeat check carried
    // over from the first recording, this would read 0xFFFF.
    EXPECT_EQ(Word(blocks[4].bytes, 18 + 2), 1);
}

TEST_F(SnapshotWriterRZXTest, PackedOnlyWhenShorter)
{
    // Bytes that zlib cannot shrink.
    std::vector<uint8_t> noise(4000);
    // The fixed seed gives the same bytes on every run. The unsigned product wraps by definition,
    // and the top byte is taken because the low bits of such a generator repeat after short
    // periods.
    uint32_t seed = 12345;
    for (uint8_t& byte : noise)
    {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    const std::vector<uint8_t> zeros(4000, 0);
    // One record with all 4000 values, so the frame data is nearly pure noise too and is expected
    // to stay unpacked just like the image.
    std::vector<RZXFrameRecord> noisy(1, {noise, 100});
    struct Case
    {
        const char* name;
        bool compress;
        std::vector<uint8_t> image;
        std::vector<RZXFrameRecord> frames;
        // Expected in both the snapshot and the recording block: 2 when the data is packed, 0 when
        // it is stored as it is.
        uint32_t flags;
    };
    const Case cases[] = {
        {"off", false, zeros, Frames(200, 10, 0), 0},
        {"on, shrinking", true, zeros, Frames(200, 10, 0), 2},
        {"on, not shrinking", true, noise, noisy, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Settings(c.compress, false);
        const std::vector<Block> blocks =
            Blocks(Write({Snapshot(1, RZXPart::start_snapshot, c.image), Input(2, c.frames)}));
        ASSERT_EQ(Ids(blocks), "CSR");
        const std::vector<uint8_t>& snapshot = blocks[1].bytes;
        const std::vector<uint8_t>& recording = blocks[2].bytes;
        EXPECT_EQ(Dword(snapshot, 5), c.flags);
        EXPECT_EQ(Dword(recording, 14), c.flags);
        // This field holds the size before packing, so it is 4000 whichever way the image was
        // stored.
        EXPECT_EQ(Dword(snapshot, 13), c.image.size());
        std::vector<uint8_t> image(snapshot.begin() + 17, snapshot.end());
        std::vector<uint8_t> data(recording.begin() + 18, recording.end());
        if (c.flags == 2)
        {
            std::vector<uint8_t> unpacked;
            ASSERT_EQ(utils::Inflate(image.data(), image.size(), unpacked), TQError::ok);
            image = unpacked;
            ASSERT_EQ(utils::Inflate(data.data(), data.size(), unpacked), TQError::ok);
            data = unpacked;
        }
        EXPECT_EQ(image, c.image);
        // The reference is the writer's own unoptimised, unpacked output, so this comparison
        // covers packing and not the record layout.
        std::vector<uint8_t> plain;
        SnapshotWriterRZX::WriteFrameData(c.frames, false, false, plain);
        EXPECT_EQ(data, plain);
    }
}

// Calls the writer directly, because the fixture's Write expects success.
TEST_F(SnapshotWriterRZXTest, NoPartsIsAnError)
{
    const std::vector<RZXPart> parts;
    SnapshotWriterRZX writer(m_rig.host.GetMedia(), parts);
    EXPECT_EQ(writer.Write(), TQError::error_generating_snapshot);
    EXPECT_TRUE(writer.GetBlocks().empty());
}

} // namespace
