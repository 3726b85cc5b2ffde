// Loading recordings: the header, the block walk and its failures, the Creator, Security and
// Snapshot blocks, as the host loads them.

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "RZXTestKit.h"
#include "machine/Machine.h"
#include "rzx/SnapshotReaderRZX.h"
#include "support/LogCapture.h"
#include "support/ZipTestArchive.h"

namespace
{

using rzxtest::Frame;
using rzxtest::LoopFrames;
using rzxtest::LoopSNA;
using rzxtest::RZXBuilder;

// Null when nothing is active or the active player is of another kind. The pointer is borrowed
// from the host, so the rig must outlive its use.
const SnapshotReaderRZX* Player(const MachineHost& host)
{
    return dynamic_cast<const SnapshotReaderRZX*>(host.GetMedia().GetActivePlayer());
}

// Gives a braced list a type, since a lambda without a declared return type cannot deduce one from
// the braces alone.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes)
{
    return bytes;
}

// A block of the id whose length field says `length` while `payload` follows.
std::vector<uint8_t> RawBlock(uint8_t id, uint32_t length, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out{id};
    rzxtest::PutDword(out, length);
    return rzxtest::Cat(out, payload);
}

// By default two frames of two passes: 7 and 6 fetches, reading the values 1 to 4.
std::vector<uint8_t> PlainRZX(uint32_t frames = 2)
{
    return RZXBuilder().Snapshot(LoopSNA()).Recording(LoopFrames(frames, 2)).Bytes();
}

// One file and what loading it must give. A row that fails has both finished and playing false; a
// row that loads has exactly one of them true, finished when the file holds no playable recording
// and playing when one is open.
struct WalkCase
{
    const char* name;
    // A function rather than the bytes, so that a file is built only when its case runs.
    std::function<std::vector<uint8_t>()> bytes;
    TQError result;
    bool finished;
    bool playing;
    // A line the log must hold (after the tag), with its severity.
    int32_t severity;
    const char* line;
};

const WalkCase kWalkCases[] = {
    {"nine bytes",
     [] {
         // One byte short of the 10-byte header.
         return Bytes({'R', 'Z', 'X', '!', 0, 13, 0, 0, 0});
     },
     TQError::bad_snapshot, false, false, 2,
     "[RZXR] The file is too small to be a valid RZX file (9 bytes)"},
    {"no signature",
     [] {
         // Ten bytes, so the size check passes and only the fourth character is wrong.
         return Bytes({'R', 'Z', 'X', '?', 0, 13, 0, 0, 0, 0});
     },
     TQError::bad_snapshot, false, false, 2, "[RZXR] Missing signature at start of file"},
    {"header only", [] { return RZXBuilder().Bytes(); }, TQError::ok, true, false, 0,
     "[RZXR] RZX version 0.13. Flags = 0"},
    {"versions and flags shown",
     [] {
         // The flags are little-endian, EF BE 00 00 for $0000BEEF, and the minor version is padded
         // to two places, hence "3. 5".
         return Bytes({'R', 'Z', 'X', '!', 3, 5, 0xEF, 0xBE, 0, 0});
     },
     TQError::ok, true, false, 0, "[RZXR] RZX version 3. 5. Flags = beef"},
    {"five trailing bytes ignored",
     [] {
         // The five bytes would make a whole block head with a length far past the end, yet the
         // load succeeds: a block is read only when more than five bytes remain. The next case has
         // six and so reaches the length check.
         return RZXBuilder().Snapshot(LoopSNA()).Raw({0x80, 1, 2, 3, 4}).Bytes();
     },
     TQError::ok, true, false, 3, "[RZXR] End of file (played to end successfully)"},
    {"zero-sized block fails the walk",
     [] { return RZXBuilder().Snapshot(LoopSNA()).Raw(RawBlock(0x80, 0, {0})).Bytes(); },
     TQError::bad_snapshot, false, false, 2,
     "[RZXR] RZX file contains a zero-sized block, which is invalid"},
    {"block past the end fails the walk",
     [] {
         // The block claims 40 bytes but only 8 are there, the head and three of payload.
         return RZXBuilder().Snapshot(LoopSNA()).Raw(RawBlock(0x12, 40, {1, 2, 3})).Bytes();
     },
     TQError::bad_snapshot, false, false, 2,
     "[RZXR] Reported RZX block size of 40 exceeds the remaining file length"},
    {"recording before any snapshot",
     [] { return RZXBuilder().Recording(LoopFrames(1, 1)).Bytes(); }, TQError::incomplete_rzx,
     false, false, 2, "[RZXR] RZX file appears to be missing a snapshot block."},
    {"unknown blocks skipped",
     [] {
         // Three blocks without a handler, one of them with an empty payload (length 5, the
         // smallest valid). The walk has to step over each by its length and still reach the end.
         return RZXBuilder().Block(0x11, {1}).Block(0x12, {}).Block(0x21, {2, 3}).Bytes();
     },
     TQError::ok, true, false, 1, "[RZXR] Warning! Skipping unhandled block type of $21"},
    {"block line",
     [] {
         // The reported size takes in the head: 5 + 2 = 7.
         return RZXBuilder().Block(0x12, {1, 2}).Bytes();
     },
     TQError::ok, true, false, 0, "[RZXR] RZX block type $12 (Comment), size 7"},
    {"creator without custom data", [] { return RZXBuilder().Creator(" Tester ", 1, 2).Bytes(); },
     TQError::ok, true, false, 0, "[RZXR] There is no custom creator data"},
    {"creator name and version", [] { return RZXBuilder().Creator(" Tester ", 1, 2).Bytes(); },
     TQError::ok, true, false, 0, "[RZXR] Playback created by Tester, version 1. 2"},
    {"creator name of twenty characters",
     [] { return RZXBuilder().Creator("ABCDEFGHIJKLMNOPQRST", 10, 11).Bytes(); }, TQError::ok, true,
     false, 0, "[RZXR] Playback created by ABCDEFGHIJKLMNOPQRST, version 10.11"},
    {"creator with one byte of custom data",
     [] { return RZXBuilder().Creator("T", 1, 0, {'x'}).Bytes(); }, TQError::ok, true, false, 0,
     "[RZXR] 1 bytes of custom creator data are present"},
    {"short creator keeps what it has",
     [] {
         // Name and version take 24 bytes but the payload has 5, so the custom size is 5 - 24 =
         // -19, shown as the unsigned 64-bit value 2^64 - 19. This is a warning only and the load
         // goes on.
         return RZXBuilder().Block(0x10, {'S', 'h', 'o', 'r', 't'}).Bytes();
     },
     TQError::ok, true, false, 1,
     "[RZXR] Invalid RZX creator custom data block size: 18446744073709551597"},
    {"short creator name",
     [] {
         // The same block again, now for its name: the five letters are kept and the missing
         // version shows as 0. 0.
         return RZXBuilder().Block(0x10, {'S', 'h', 'o', 'r', 't'}).Bytes();
     },
     TQError::ok, true, false, 0, "[RZXR] Playback created by Short, version 0. 0"},
    {"security",
     [] {
         // Two little-endian words: 78 56 34 12 reads as $12345678, and the week is 7.
         return RZXBuilder().Block(0x20, {0x78, 0x56, 0x34, 0x12, 7, 0, 0, 0}).Bytes();
     },
     TQError::ok, true, false, 0, "[RZXR] Security Information: Key ID = $12345678, week 7"},
    {"short security",
     [] {
         // Seven bytes where the key and week need eight; with the head that makes the 12 of the
         // message.
         return RZXBuilder().Block(0x20, {1, 2, 3, 4, 5, 6, 7}).Bytes();
     },
     TQError::bad_snapshot, false, false, 2,
     "[RZXR] The RZX security block is too short (12 bytes)"},
    {"short snapshot",
     [] {
         // The flags, type and size need 12 bytes and only 6 are there, 11 with the head.
         return RZXBuilder().Block(0x30, {0, 0, 0, 0, 's', 'n'}).Bytes();
     },
     TQError::bad_snapshot, false, false, 2,
     "[RZXR] The RZX snapshot block is too short (11 bytes)"},
    {"short external descriptor",
     [] {
         // The first 12 bytes are complete and flag 1 marks an external descriptor, but only one
         // byte follows, too few for the four-byte checksum. With the head: 5 + 13 = 18.
         return RZXBuilder().Block(0x30, Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9})).Bytes();
     },
     TQError::bad_snapshot, false, false, 2,
     "[RZXR] The RZX external snapshot descriptor is too short (18 bytes)"},
    {"short recording",
     [] {
         // The snapshot comes first, or the load would end with incomplete_rzx before the block's
         // size mattered. The fixed fields need 13 bytes and 6 are there.
         return RZXBuilder().Snapshot(LoopSNA()).Block(0x80, {1, 0, 0, 0, 0, 0}).Bytes();
     },
     TQError::bad_snapshot, false, false, 2,
     "[RZXR] The RZX recording block is too short (11 bytes)"},
    {"tape type has no reader",
     [] {
         // A known type that is not a snapshot gives unknown_snapshot, where an unknown type of
         // the same three bytes gives bad_snapshot.
         return RZXBuilder().Snapshot({1, 2, 3}, "tap").Bytes();
     },
     TQError::unknown_snapshot, false, false, 2,
     "[RZXR] Unable to create snapshot reader for type 10"},
    {"nested recording", [] { return RZXBuilder().Snapshot(RZXBuilder().Bytes(), "rzx").Bytes(); },
     TQError::nested_rzx, false, false, 0, "[RZXR] Decoding embedded snapshot: \"embedded.rzx\""},
    {"unknown type of an SNA's size",
     [] { return RZXBuilder().Snapshot(LoopSNA(), "xyz").Bytes(); }, TQError::ok, true, false, 0,
     "[RZXR] Embedded snapshot #1 is xyz format"},
    {"four-character type", [] { return RZXBuilder().Snapshot(LoopSNA(), "snax").Bytes(); },
     TQError::ok, true, false, 0, "[RZXR] Decoding embedded snapshot: \"embedded.snax\""},
    {"unknown type of another size",
     [] {
         // An unknown type is accepted by its size alone when that is an SNA's, as two cases
         // above; three bytes fit nothing.
         return RZXBuilder().Snapshot({1, 2, 3}, "xyz").Bytes();
     },
     TQError::bad_snapshot, false, false, 2, "[RZXR] Unrecognised embedded snapshot type."},
    {"plain image shorter than its size field",
     []
     {
         // The size field is 13 bytes into the first block, which starts at 10. The block is 5 +
         // 12 + 4 = 21 bytes long, the number in the message.
         std::vector<uint8_t> bytes = RZXBuilder().Snapshot({1, 2, 3, 4}, "sna").Bytes();
         bytes[10 + 13] = 9; // size field 9, four bytes present
         return bytes;
     },
     TQError::bad_snapshot, false, false, 2,
     "[RZXR] The reported size of the RZX snapshot (9) is larger than the snapshot block size of "
     "21"},
    {"plain image longer than its size field",
     []
     {
         // One byte too many gives 49180, or $C01C. The right size is $C01B, so patching the low
         // byte of the field is enough. The surplus byte must not make the load fail.
         std::vector<uint8_t> image = LoopSNA();
         image.push_back(0xEE);
         std::vector<uint8_t> bytes = RZXBuilder().Snapshot(image, "sna").Bytes();
         bytes[10 + 13] = static_cast<uint8_t>(49179 & 0xFF); // the size field says 49179
         return bytes;
     },
     TQError::ok, true, false, 0, "[RZXR] Loading snapshot #1"},
    {"packed image of another size",
     []
     {
         std::vector<uint8_t> bytes = RZXBuilder().Snapshot(LoopSNA(), "sna", true).Bytes();
         // Turns the low byte $1B into $1A, so the field says 49178. For packed data a wrong size
         // is only a warning and the inflated image is used.
         bytes[10 + 13] ^= 1;
         return bytes;
     },
     TQError::ok, true, false, 1,
     "[RZXR] The size of the inflated RZX snapshot (49179) is not the expected value of 49178"},
    {"damaged packed image",
     []
     {
         std::vector<uint8_t> bytes = RZXBuilder().Snapshot(LoopSNA(), "sna", true).Bytes();
         // Cuts the end off the packed data, then corrects the block length to match. Otherwise
         // the walk would stop at a block past the end of the file and inflating would not be
         // tried. The length is below 65536, so its upper two bytes stay zero.
         bytes.resize(bytes.size() - 20);
         bytes[11] = static_cast<uint8_t>(bytes.size() - 10);
         bytes[12] = static_cast<uint8_t>((bytes.size() - 10) >> 8);
         return bytes;
     },
     TQError::compression_error, false, false, 2, "[RZXR] Unable to inflate the RZX snapshot"},
    {"snapshot that fails to decode",
     [] {
         // The type is known, so the image goes to that format's reader, and the reader's own
         // error becomes the result of the load.
         return RZXBuilder().Snapshot({1, 2, 3}, "z80").Bytes();
     },
     TQError::snapshot_bad_size, false, false, 2,
     "[RZXR] Couldn't load embedded snapshot \"embedded.z80\". Error #7 (Snapshot bad size)"},
    {"snapshot and recording open", [] { return PlainRZX(); }, TQError::ok, false, true, 0,
     "[RZXR] Embedded snapshot #1 is sna format"},
};

TEST(SnapshotReaderRZXTest, WalkCases)
{
    for (const WalkCase& c : kWalkCases)
    {
        SCOPED_TRACE(c.name);
        // The capture starts before the rig, so it sees what the host logs while loading. Both are
        // new for each case, which keeps lines and messages of one file out of the next.
        testsupport::LogCapture log;
        rzxtest::PlayRig rig;
        EXPECT_EQ(rig.Load(c.bytes()), c.result);
        const SnapshotReaderRZX* player = Player(rig.host);
        // The player stays active after a failed load too, so its state can be checked for each
        // row.
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->IsFinished(), c.finished);
        EXPECT_EQ(player->IsPlaying(), c.playing);
        // The host has to agree with the player on whether a recording is playing.
        EXPECT_EQ(rig.host.GetMedia().IsPlayingRZX(), c.playing);
        if (c.line != nullptr)
        {
            EXPECT_TRUE(log.Contains(static_cast<LogSeverity>(c.severity), c.line)) << c.line;
        }
        // Only a walk that reached the end of the file tells the user it succeeded.
        const std::vector<std::string> messages = rig.TakeMessages();
        const bool told = std::find(messages.begin(), messages.end(),
                                    "Recording playback successful: synth.rzx") != messages.end();
        EXPECT_EQ(told, c.finished);
    }
}

TEST(SnapshotReaderRZXTest, BlockNames)
{
    // The last two ids stand for the unknown ones: one close to the known values and the highest
    // possible.
    const std::pair<uint8_t, const char*> names[] = {
        {0x10, "Creator"},  {0x11, "Session"},   {0x12, "Comment"},   {0x20, "Security"},
        {0x30, "Snapshot"}, {0x80, "Recording"}, {0x21, "<Unknown>"}, {0xFF, "<Unknown>"}};
    for (const auto& [id, name] : names)
        EXPECT_STREQ(SnapshotReaderRZX::BlockTypeName(id), name);
}

TEST(SnapshotReaderRZXTest, PostEIRuleFollowsTheCreatorVersion)
{
    // The version is taken from the text of the name, since the block's numeric version is 1.0 in
    // each case. 2.0.3 is the last one honoured and 2.0.4 the first that is not; another program's
    // 2.0.3 does not count.
    const std::pair<const char*, bool> creators[] = {
        {"Tolquin 2.0.0", true},  {"Tolquin 2.0.3", true}, {"Tolquin 2.0.4", false},
        {"Tolquin 2.1.0", false}, {"Other 2.0.3", false},
    };
    for (const auto& [name, honoured] : creators)
    {
        SCOPED_TRACE(name);
        testsupport::LogCapture log;
        rzxtest::PlayRig rig;
        // A Creator block alone is enough, because the rule is settled while the file loads.
        ASSERT_EQ(rig.Load(RZXBuilder().Creator(name).Bytes()), TQError::ok);
        EXPECT_EQ(Player(rig.host)->IsPostEIHonoured(), honoured);
        EXPECT_EQ(log.Contains(LogSeverity::info,
                               "[RZXR] RZX playback is honouring the post-EI blocking of "
                               "interrupts"),
                  honoured);
    }
}

TEST(SnapshotReaderRZXTest, TheRecordingsSnapshotBuildsTheMachine)
{
    rzxtest::PlayRig rig;
    ASSERT_EQ(rig.Load(PlainRZX()), TQError::ok);
    const Machine* machine = rig.host.GetMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetModel(), MachineModel::spectrum48);
    // The PC comes from the snapshot's stack. It still points at the DI, so loading has not run an
    // instruction.
    EXPECT_EQ(machine->GetZ80().PC, 0x8000);
    EXPECT_EQ(Player(rig.host)->GetSnapshotCount(), 1u);
    // The countdown marker does not send the bus through the watched paths.
    EXPECT_FALSE(machine->HasEnabledBreakpoints());
    ASSERT_NE(machine->GetBreakpoints(), nullptr);
    // Compared for equality, so a further enabled type would fail the test as well as a missing
    // countdown.
    EXPECT_EQ(machine->GetBreakpoints()->GetEnabledTypes(), uint32_t{kBreakpointRCountdown});
}

// The real file shared with the other program's tests: a recording block with no snapshot before.
TEST(SnapshotReaderRZXTest, SharedInvalidRepeatFrameFile)
{
    TOLCLI_REQUIRE_TESTDATA(path, "formats/libspectrum-test/invalid-repeat-frame.rzx");
    testsupport::LogCapture log;
    rzxtest::PlayRig rig;
    // The same result as the built file with a recording before any snapshot, this time read from
    // disk.
    EXPECT_EQ(rig.LoadFile(path), TQError::incomplete_rzx);
    EXPECT_TRUE(log.Contains(LogSeverity::error,
                             "[RZXR] RZX file appears to be missing a snapshot block."));
    EXPECT_FALSE(rig.host.GetMedia().IsPlayingRZX());
}

// External descriptors: the last element beside the recording first, then the whole name, taken
// from the recording's folder when relative ("{dir}" stands for a folder of its own), as it stands
// when absolute; a regular file, or a member of an archive that is one.
struct ExternalCase
{
    const char* name;
    // "{dir}" is replaced both here and in the expected log line.
    const char* descriptor;
    // Relative to the folder of the recording's folder; null for none. A .zip there holds the
    // snapshot as its member loop.sna.
    const char* snapshotAt;
    TQError result;
    const char* line;
};

// "elsewhere" is not created, so the first case passes only if the last element is looked up
// beside the recording; the subfolder case has to go on to the whole name. The device and the
// folder exist but are not regular files. In "missing member" the archive is there without that
// member, while in "missing archive" there is no file at all. These snapshots report their type
// with a dot, as .sna.
const ExternalCase kExternalCases[] = {
    {"beside the recording", "elsewhere/loop.sna", "rec/loop.sna", TQError::ok,
     "[RZXR] Embedded snapshot #1 is .sna format"},
    {"in a subfolder", "sub/loop.sna", "rec/sub/loop.sna", TQError::ok,
     "[RZXR] Attempting to use the original descriptor: sub/loop.sna"},
    {"backslashes", "sub\\loop.sna", "rec/sub/loop.sna", TQError::ok,
     "[RZXR] Embedded snapshot #1 is .sna format"},
    {"absolute", "{dir}/snaps/loop.sna", "snaps/loop.sna", TQError::ok,
     "[RZXR] Embedded snapshot #1 is .sna format"},
    {"up a folder", "../snaps/loop.sna", "snaps/loop.sna", TQError::ok,
     "[RZXR] Embedded snapshot #1 is .sna format"},
    {"a device", "/dev/null", nullptr, TQError::error_opening_file,
     "[RZXR] Unable to open external RZX snapshot file: \"/dev/null\""},
    {"a folder", "{dir}/snaps", "snaps/loop.sna", TQError::error_opening_file,
     "[RZXR] Unable to open external RZX snapshot file: \"{dir}/snaps\""},
    {"archive member", "pack.zip:loop.sna", "rec/pack.zip", TQError::ok,
     "[RZXR] Embedded snapshot #1 is .sna format"},
    {"archive member up a folder", "../snaps/pack.zip:loop.sna", "snaps/pack.zip", TQError::ok,
     "[RZXR] Attempting to use the original descriptor: ../snaps/pack.zip:loop.sna"},
    {"archive member, absolute", "{dir}/snaps/pack.zip:loop.sna", "snaps/pack.zip", TQError::ok,
     "[RZXR] Embedded snapshot #1 is .sna format"},
    {"missing archive", "pack.zip:loop.sna", nullptr, TQError::error_opening_file,
     "[RZXR] Refusing the external snapshot path (no such file): pack.zip:loop.sna"},
    {"missing member", "pack.zip:gone.sna", "rec/pack.zip", TQError::error_opening_file,
     "[RZXR] Unable to open external RZX snapshot file: \"{dir}/rec/pack.zip:gone.sna\""},
    {"missing", "gone.sna", nullptr, TQError::error_opening_file,
     "[RZXR] Attempting to use the original descriptor: gone.sna"},
    {"folder name only", "sub/", nullptr, TQError::error_opening_file,
     "[RZXR] LoadExternalSnapshot: The filename is empty!"},
};

TEST(SnapshotReaderRZXTest, ExternalDescriptors)
{
    for (const ExternalCase& c : kExternalCases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        // Made for each case, so "sub/" names a folder that exists and fails only because no file
        // name follows the slash.
        std::filesystem::create_directories(dir.Path() / "rec" / "sub");
        if (c.snapshotAt != nullptr)
        {
            const std::filesystem::path at = dir.Path() / c.snapshotAt;
            std::filesystem::create_directories(at.parent_path());
            const std::vector<uint8_t> sna = LoopSNA();
            const std::string bytes(sna.begin(), sna.end());
            // The archive holds the same image under the fixed name loop.sna, so the archive
            // descriptors must ask for that member.
            if (at.extension() == ".zip")
                testsupport::WriteZipArchive(at, {{"loop.sna", bytes}});
            else
                testsupport::WriteWholeFile(at, bytes);
        }
        // Puts the temporary folder, known only at run time, in place of the first "{dir}"; text
        // without one comes back unchanged.
        const auto placed = [&dir](std::string text)
        {
            if (const size_t at = text.find("{dir}"); at != std::string::npos)
                text.replace(at, 5, dir.Path().string());
            return text;
        };
        const std::string descriptor = placed(c.descriptor);
        const std::string line = placed(c.line);
        const std::vector<uint8_t> rzx =
            RZXBuilder().External(descriptor).Recording(LoopFrames(2, 2)).Bytes();
        // The recording lies in rec, so "../snaps" leads to the snaps folder directly below the
        // temporary one.
        const std::filesystem::path path = dir.Path() / "rec" / "ext.rzx";
        {
            // The inner braces close the stream, so the whole file is on disk before the host
            // opens it.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(rzx.data()),
                      static_cast<std::streamsize>(rzx.size()));
        }
        testsupport::LogCapture log;
        rzxtest::PlayRig rig;
        EXPECT_EQ(rig.LoadFile(path), c.result);
        // The table does not say how severe its line is, so any of the three levels will do.
        EXPECT_TRUE(log.Contains(LogSeverity::info, line) ||
                    log.Contains(LogSeverity::warning, line) ||
                    log.Contains(LogSeverity::error, line))
            << line;
        // Only a descriptor whose file name is empty says so.
        EXPECT_EQ(
            log.Contains(LogSeverity::error, "[RZXR] LoadExternalSnapshot: The filename is empty!"),
            std::string(c.descriptor).back() == '/');
        // Playing to the end shows that the right snapshot was loaded: the frames fit only the
        // loop in that image.
        if (c.result == TQError::ok)
        {
            rig.Play();
            EXPECT_TRUE(Player(rig.host)->IsFinished());
        }
    }
}

} // namespace
