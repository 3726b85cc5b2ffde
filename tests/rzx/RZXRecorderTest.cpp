// The RZX recorder in a host running small programs on a 48K (no ROM needed): recordings saved and
// played back by a fresh host, read by Debian's rzxdump and snapdump, and the recorder's edge
// cases: refusals, empty frames, rollback points and rollbacks, loads while recording.

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RZXTestKit.h"
#include "config/Config.h"
#include "foundation/DataSource.h"
#include "machine/Machine.h"
#include "rzx/RZXRecorder.h"
#include "snapshots/SnapshotReader.h"
#include "support/PeerTool.h"

namespace
{

namespace fs = std::filesystem;
using rzxtest::PlayRig;
using testsupport::RunCommand;
using testsupport::ShellQuoted;

// A 48K SNA whose stack holds $8000 as the PC, with the code at $8000 and the bytes at their
// addresses.
std::vector<uint8_t> MakeSNA(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& bytes)
{
    std::vector<uint8_t> sna(27 + 49152, 0);
    sna[23] = 0x00; // SP = $FF00
    sna[24] = 0xFF;
    sna[25] = 1; // IM 1
    sna[26] = 7;
    const auto put = [&](uint16_t address, uint8_t value) { sna[27 + address - 0x4000] = value; };
    put(0xFF00, 0x00);
    put(0xFF01, 0x80);
    for (const auto& [address, code] : bytes)
        for (size_t i = 0; i < code.size(); ++i)
            put(static_cast<uint16_t>(address + i), code[i]);
    return sna;
}

// Interrupts off: DI, then IN A,($FE) / LD ($5800),A / JR back. Every frame boundary is the
// interrupt's assertion at the frame end.
std::vector<uint8_t> PollingSNA()
{
    return rzxtest::LoopSNA();
}

// IM 2 through a table at $9000 to EI / RET at $9191; the loop HALTs, then reads the floating bus
// (port $FF) into $5800 and the keyboard port. Every frame boundary is an accepted interrupt.
std::vector<uint8_t> HaltingSNA()
{
    const std::vector<uint8_t> code = {
        0xF3,             // DI
        0xED, 0x5E,       // IM 2
        0x3E, 0x90,       // LD A,$90
        0xED, 0x47,       // LD I,A
        0xFB,             // EI
        0x76,             // loop: HALT
        0xDB, 0xFF,       // IN A,($FF)
        0x32, 0x00, 0x58, // LD ($5800),A
        0xDB, 0xFE,       // IN A,($FE)
        0x18, 0xF6,       // JR loop
    };
    return MakeSNA(
        {{0x8000, code}, {0x9000, std::vector<uint8_t>(257, 0x91)}, {0x9191, {0xFB, 0xC9}}});
}

class RZXRecorderTest : public ::testing::Test
{
protected:
    // Recordings without compression, last-frame optimisation or automatic rollbacks.
    RZXRecorderTest()
    {
        m_rig.config.CompressRZXPlaybackData = false;
        m_rig.config.RZXLastFrameOptimisation = false;
        m_rig.config.RZXAutoRollbacks = false;
        m_rig.host.ApplyConfiguration(m_rig.config);
    }

    RZXRecorder& Recorder() { return m_rig.host.GetRecorder().GetRZXRecorder(); }

    void LoadProgram(const std::vector<uint8_t>& sna, const std::string& name = "prog.sna")
    {
        ASSERT_EQ(m_rig.Load(sna, name), TQError::ok);
    }

    void RunFrames(uint32_t frames)
    {
        for (uint32_t i = 0; i < frames; ++i)
            ASSERT_TRUE(m_rig.host.Tick(0));
    }

    fs::path SaveFile(const std::string& name = "out.rzx")
    {
        const fs::path path = m_dir.Path() / name;
        EXPECT_EQ(Recorder().Save(path), TQError::ok);
        return path;
    }

    // Saves the recording and plays it back on the player's fresh host, to its end.
    void PlayBackSaved(PlayRig& player)
    {
        ASSERT_EQ(player.LoadFile(SaveFile()), TQError::ok);
        player.Play();
        ASSERT_NE(player.host.GetMedia().GetActivePlayer(), nullptr);
        EXPECT_TRUE(player.host.GetMedia().GetActivePlayer()->IsFinished());
    }

    std::vector<RZXFrameRecord> AllFrames()
    {
        std::vector<RZXFrameRecord> frames;
        for (const RZXPart& part : Recorder().GetParts())
            frames.insert(frames.end(), part.frames.begin(), part.frames.end());
        return frames;
    }

    // "SRSR..." for the parts: S start snapshot, s rollback or final snapshot, I input part.
    std::string Shape()
    {
        std::string shape;
        for (const RZXPart& part : Recorder().GetParts())
            shape += part.kind == RZXPart::input                    ? 'I'
                     : part.snapshotKind == RZXPart::start_snapshot ? 'S'
                                                                    : 's';
        return shape;
    }

    PlayRig m_rig;
    testsupport::TempDir m_dir;
};

struct RoundTripCase
{
    const char* name;
    std::vector<uint8_t> (*program)();
};

// The two ways a recording's frames begin: at the frame ends, or at the accepted interrupts.
const RoundTripCase kFrameStarts[] = {{"interrupts off", PollingSNA},
                                      {"accepted interrupts", HaltingSNA}};

TEST_F(RZXRecorderTest, RoundTripThroughAFreshHostAndTheDump)
{
    constexpr uint32_t kBefore = 30;
    constexpr uint32_t kAfter = 25;
    for (const RoundTripCase& c : kFrameStarts)
    {
        SCOPED_TRACE(c.name);
        LoadProgram(c.program());
        Recorder().Clear();
        ASSERT_EQ(Recorder().Start(), TQError::ok);
        EXPECT_EQ(Recorder().GetState(), RZXRecorder::snapshot_pending);
        RunFrames(kBefore);
        EXPECT_EQ(Recorder().GetState(), RZXRecorder::recording);
        ASSERT_EQ(Recorder().AddRollback(), TQError::ok);
        RunFrames(kAfter);
        Recorder().Stop();
        EXPECT_EQ(Shape(), "SIsIs");
        const std::vector<RZXFrameRecord> frames = AllFrames();
        // One frame per boundary after the start snapshot; with interrupts off the boundaries are
        // the frame ends, the frame run before the rollback point ends with an empty frame.
        EXPECT_GE(frames.size(), kBefore + kAfter - 2);
        for (const RZXFrameRecord& frame : frames)
            EXPECT_GT(frame.fetches, 0);
        const uint8_t stored = m_rig.Peek(rzxtest::kStoreAddress);
        const fs::path path = SaveFile();

        // A fresh host plays it to its end into the same state.
        PlayRig player;
        ASSERT_EQ(player.LoadFile(path), TQError::ok);
        player.Play();
        const SnapshotReader* reader = player.host.GetMedia().GetActivePlayer();
        ASSERT_NE(reader, nullptr);
        EXPECT_TRUE(reader->IsFinished()) << player.TakeMessages().size();
        EXPECT_EQ(reader->GetFramesPlayed(), frames.size() + 1);
        EXPECT_EQ(player.Peek(rzxtest::kStoreAddress), stored);
        EXPECT_EQ(reader->GetCreator().rfind("Tolquin 2.0.6", 0), 0u) << reader->GetCreator();

        if (!testsupport::HasTool("rzxdump"))
        {
            std::cout << "[  SKIPPED ] rzxdump is not installed (fuse-emulator-utils)\n";
            continue;
        }
        const std::optional<std::string> dump = RunCommand("rzxdump " + ShellQuoted(path));
        ASSERT_TRUE(dump.has_value());
        EXPECT_NE(dump->find("Creator: `Tolquin 2.0.6'\n  Creator major version: 2\n  "
                             "Creator minor version: 0\n"),
                  std::string::npos)
            << *dump;
        EXPECT_NE(dump->find("Snapshot extension: `szx'"), std::string::npos) << *dump;
        const std::regex block("Found ([a-z ]+) block");
        std::string blocks;
        for (auto it = std::sregex_iterator(dump->begin(), dump->end(), block);
             it != std::sregex_iterator(); ++it)
            blocks += (*it)[1].str() + ";";
        EXPECT_EQ(blocks, "a creator;a snapshot;an input recording;");
        EXPECT_NE(dump->find("Frame count: " + std::to_string(frames.size()) + "\n"),
                  std::string::npos);
        // Every frame's fetches and reads, as recorded.
        std::string expected;
        for (size_t i = 0; i < frames.size(); ++i)
            expected += "Examining frame " + std::to_string(i) +
                        "\n  Instruction count: " + std::to_string(frames[i].fetches) +
                        "\n  IN count: " + std::to_string(frames[i].inputs.size()) + "\n";
        std::string actual;
        const std::regex frame("Examining frame [0-9]+\n  Instruction count: [0-9]+\n  IN count: "
                               "[0-9]+\n");
        for (auto it = std::sregex_iterator(dump->begin(), dump->end(), frame);
             it != std::sregex_iterator(); ++it)
            actual += it->str();
        EXPECT_EQ(actual, expected);

        // The snapshot it holds, taken out by the dump, is read by snapdump.
        if (!testsupport::HasTool("snapdump"))
            continue;
        const fs::path folder = m_dir.Path() / c.name;
        fs::create_directories(folder);
        ASSERT_TRUE(RunCommand("cd " + ShellQuoted(folder) + " && rzxdump -s " + ShellQuoted(path) +
                               " >/dev/null")
                        .has_value());
        std::vector<fs::path> taken;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            taken.push_back(entry.path());
        ASSERT_EQ(taken.size(), 1u);
        const std::optional<std::string> snap = RunCommand("snapdump " + ShellQuoted(taken[0]));
        ASSERT_TRUE(snap.has_value());
        EXPECT_NE(snap->find("machine: Spectrum 48K"), std::string::npos) << *snap;
    }
}

// Where in the bytes of a saved recording (blocks uncompressed) the start snapshot's dwCyclesStart
// and the Recording block's start T-state lie.
struct TStateFields
{
    size_t snapshot = 0;
    size_t recording = 0;
};

TStateFields FindTStateFields(const std::vector<uint8_t>& file)
{
    TStateFields fields;
    if (const size_t recording = rzxtest::FirstBlock(file, 0x80); recording != 0)
        fields.recording = recording + 10;
    if (const size_t snapshot = rzxtest::FirstBlock(file, 0x30); snapshot != 0)
    {
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(snapshot);
        const auto end = begin + static_cast<std::ptrdiff_t>(rzxtest::GetDword(file, snapshot + 1));
        const std::string tag = "Z80R";
        const auto at = std::search(begin, end, tag.begin(), tag.end());
        if (at != end)
            fields.snapshot = static_cast<size_t>(at - file.begin()) + 8 + 29;
    }
    return fields;
}

// A recording starts at a frame boundary: with interrupts off the frame end, which the last
// instruction may have run past, otherwise the accepted interrupt. Its snapshot and its Recording
// block hold the T-state within the frame, which other players count the first frame from. A
// recording of ours from before, which stored a frame end past the frame length as it was, still
// plays.
TEST_F(RZXRecorderTest, TheRecordingStartsWithinTheFrame)
{
    constexpr uint32_t kFrameLength = 69888;
    for (const RoundTripCase& c : kFrameStarts)
    {
        SCOPED_TRACE(c.name);
        LoadProgram(c.program());
        Recorder().Clear();
        ASSERT_EQ(Recorder().Start(), TQError::ok);
        RunFrames(12);
        Recorder().Stop();
        ASSERT_EQ(Shape(), "SIs");
        EXPECT_LT(Recorder().GetParts()[1].startTState, kFrameLength);
        const uint8_t stored = m_rig.Peek(rzxtest::kStoreAddress);
        const fs::path path = SaveFile();
        std::vector<uint8_t> file = testsupport::ReadBytes(path);
        const TStateFields fields = FindTStateFields(file);
        ASSERT_NE(fields.snapshot, 0u);
        ASSERT_NE(fields.recording, 0u);
        const uint32_t start = rzxtest::GetDword(file, fields.snapshot);
        EXPECT_LT(start, kFrameLength);
        EXPECT_EQ(rzxtest::GetDword(file, fields.recording), start);

        // The same recording as we used to store it: the frame end as the CPU's counter had it.
        if (std::string(c.name) != "interrupts off")
            continue;
        for (const size_t at : {fields.snapshot, fields.recording})
        {
            const uint32_t old = start + kFrameLength;
            for (size_t i = 0; i < 4; ++i)
                file[at + i] = static_cast<uint8_t>(old >> (8 * i));
        }
        PlayRig player;
        ASSERT_EQ(player.Load(file, "older.rzx"), TQError::ok);
        player.Play();
        ASSERT_NE(player.host.GetMedia().GetActivePlayer(), nullptr);
        EXPECT_TRUE(player.host.GetMedia().GetActivePlayer()->IsFinished());
        EXPECT_EQ(player.Peek(rzxtest::kStoreAddress), stored);
    }
}

TEST_F(RZXRecorderTest, Refusals)
{
    // Nothing to record on a ZX81.
    ASSERT_NE(m_rig.host.CreateMachine(MachineModel::zx81), nullptr);
    EXPECT_EQ(Recorder().Start(), TQError::unsupported_by_snapshot);
    EXPECT_EQ(Recorder().GetState(), RZXRecorder::idle);
    EXPECT_EQ(Recorder().AddRollback(), TQError::not_recording);
    EXPECT_EQ(Recorder().Rollback(-1), TQError::not_recording);
    EXPECT_EQ(Recorder().Save(m_dir.Path() / "none.rzx"), TQError::not_recording);
    EXPECT_FALSE(fs::exists(m_dir.Path() / "none.rzx"));
    EXPECT_EQ(Recorder().StartFromSnapshot(m_dir.Path() / "x.rzx"), TQError::nested_rzx);
    EXPECT_EQ(Recorder().StartFromSnapshot(m_dir.Path() / "x.unknown"), TQError::unknown_snapshot);
    EXPECT_EQ(Recorder().StartFromSnapshot(m_dir.Path() / "missing.sna"),
              TQError::error_opening_file);

    LoadProgram(PollingSNA());
    ASSERT_EQ(Recorder().Start(), TQError::ok);
    EXPECT_EQ(Recorder().Start(), TQError::recording_in_progress);
    // No machine may be made while recording; the recording goes on.
    EXPECT_EQ(m_rig.host.CreateMachine(MachineModel::spectrum128), nullptr);
    EXPECT_EQ(m_rig.host.GetMachine()->GetModel(), MachineModel::spectrum48);
    RunFrames(3);
    ASSERT_EQ(Recorder().AddRollback(), TQError::ok);
    EXPECT_EQ(Recorder().AddRollback(), TQError::prohibited);
}

TEST_F(RZXRecorderTest, EmptyFramesAndReadsBeforeTheStartSnapshotAreNotKept)
{
    LoadProgram(PollingSNA());
    ASSERT_EQ(Recorder().Start(), TQError::ok);
    // Pending: a read is not recorded.
    Recorder().AddPortRead(0x12);
    EXPECT_TRUE(Recorder().GetParts().empty());
    Recorder().OnFrameStart();
    Recorder().AddPortRead(0x34);
    // No fetch since the last boundary: the frame is dropped, its read with it.
    Recorder().OnFrameStart();
    EXPECT_EQ(Shape(), "SI");
    ASSERT_EQ(Recorder().GetParts()[1].frames.size(), 1u);
    EXPECT_TRUE(Recorder().GetParts()[1].frames[0].inputs.empty());
    EXPECT_EQ(Recorder().GetClosedFrames(), 0u);
    RunFrames(2);
    Recorder().Stop();
    EXPECT_EQ(Recorder().GetParts()[1].frames.size(), 2u);
    for (const RZXFrameRecord& frame : Recorder().GetParts()[1].frames)
        EXPECT_GT(frame.fetches, 0);
}

TEST_F(RZXRecorderTest, Rollbacks)
{
    LoadProgram(HaltingSNA());
    // [start, input, A, input, B, input, final]
    const auto record = [this]
    {
        Recorder().Clear();
        ASSERT_EQ(Recorder().Start(), TQError::ok);
        RunFrames(4);
        ASSERT_EQ(Recorder().AddRollback(), TQError::ok);
        RunFrames(4);
        ASSERT_EQ(Recorder().AddRollback(), TQError::ok);
        RunFrames(4);
        Recorder().Stop();
        ASSERT_EQ(Shape(), "SIsIsIs");
    };
    struct Case
    {
        int32_t n;
        TQError result;
        const char* shapeAfter;
    };
    const Case cases[] = {
        {-1, TQError::ok, "SIsIsIsI"},      {-2, TQError::ok, "SIsIsI"},
        {-3, TQError::ok, "SIsI"},          {-4, TQError::not_found, "SIsIsIs"},
        {2, TQError::ok, "SIsI"},           {3, TQError::ok, "SIsIsI"},
        {4, TQError::ok, "SIsIsIsI"},       {5, TQError::not_found, "SIsIsIs"},
        {0, TQError::bad_param, "SIsIsIs"}, {1, TQError::bad_param, "SIsIsIs"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("Rollback(" + std::to_string(c.n) + ")");
        record();
        const TQError result = Recorder().Rollback(c.n);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Shape(), c.shapeAfter);
        // A rollback records on from the chosen point, in a new input part; a refused one leaves
        // the recorder stopped.
        EXPECT_EQ(Recorder().GetState(),
                  result == TQError::ok ? RZXRecorder::recording : RZXRecorder::idle);
        if (result != TQError::ok)
            continue;
        RunFrames(3);
        Recorder().Stop();
        // However often it was rolled back and resumed: one snapshot and one recording block,
        // played to its end.
        const fs::path path = SaveFile();
        PlayRig player;
        ASSERT_EQ(player.LoadFile(path), TQError::ok);
        EXPECT_EQ(player.host.GetMedia().GetActivePlayer()->GetSnapshotCount(), 1u);
        player.Play();
        EXPECT_TRUE(player.host.GetMedia().GetActivePlayer()->IsFinished());
        EXPECT_EQ(player.host.GetMedia().GetActivePlayer()->GetFramesPlayed(),
                  AllFrames().size() + 1);
    }
}

TEST_F(RZXRecorderTest, StopThenStartContinuesTheRecording)
{
    for (const RoundTripCase& c : kFrameStarts)
    {
        SCOPED_TRACE(c.name);
        LoadProgram(c.program());
        Recorder().Clear();
        ASSERT_EQ(Recorder().Start(), TQError::ok);
        RunFrames(5);
        Recorder().Stop();
        EXPECT_EQ(Recorder().GetState(), RZXRecorder::idle);
        ASSERT_EQ(Recorder().Start(), TQError::ok);
        EXPECT_EQ(Recorder().GetState(), RZXRecorder::recording);
        RunFrames(5);
        Recorder().Stop();
        EXPECT_EQ(Shape(), "SIsIs");
        PlayRig player;
        ASSERT_NO_FATAL_FAILURE(PlayBackSaved(player));
        EXPECT_EQ(player.host.GetMedia().GetActivePlayer()->GetFramesPlayed(),
                  AllFrames().size() + 1);
        EXPECT_EQ(player.Peek(rzxtest::kStoreAddress), m_rig.Peek(rzxtest::kStoreAddress));
    }
}

// On a late ULA, after an instruction that ended at the frame end with a cycle other than a fetch,
// the INT line goes low a T-state into the next frame. A stop point taken between those frames
// keeps the interrupt as asserted: recording resumed from it takes that frame's interrupt, and
// plays back as it was recorded. The handler counts the interrupts at $6000.
TEST_F(RZXRecorderTest, AStopPointBeforeALateULALowersTheLineKeepsTheInterrupt)
{
    m_rig.config.LateTimings = true;
    m_rig.host.ApplyConfiguration(m_rig.config);
    const std::vector<uint8_t> code = {
        0xF3,       // DI
        0xED, 0x5E, // IM 2
        0x3E, 0x90, // LD A,$90
        0xED, 0x47, // LD I,A
        0xFB,       // EI
        0x7E,       // loop: LD A,(HL)
        0x18, 0xFD, // JR loop
    };
    const std::vector<uint8_t> handler = {
        0xF5,             // PUSH AF
        0x3A, 0x00, 0x60, // LD A,($6000)
        0x3C,             // INC A
        0x32, 0x00, 0x60, // LD ($6000),A
        0xF1,             // POP AF
        0xFB,             // EI
        0xC9,             // RET
    };
    LoadProgram(MakeSNA({{0x8000, code},
                         {0x9000, std::vector<uint8_t>(257, 0x91)},
                         {0x9191, handler},
                         {0x6000, {0}}}));
    Recorder().Clear();
    ASSERT_EQ(Recorder().Start(), TQError::ok);
    RunFrames(3);
    // LD A,(HL) ends exactly at the frame end: the line is still high between the frames.
    Machine& machine = *m_rig.host.GetMachine();
    machine.GetZ80().PC = 0x8008;
    machine.SetFrameTStates(machine.GetTimings().frameLength - 7);
    RunFrames(1);
    ASSERT_EQ(machine.GetZ80().IntLine(), 1);
    const uint8_t before = m_rig.Peek(0x6000);
    Recorder().Stop();
    ASSERT_EQ(Recorder().Start(), TQError::ok);
    RunFrames(6);
    Recorder().Stop();
    EXPECT_EQ(m_rig.Peek(0x6000), before + 6);
    PlayRig player;
    ASSERT_NO_FATAL_FAILURE(PlayBackSaved(player));
    EXPECT_EQ(player.Peek(0x6000), m_rig.Peek(0x6000));
}

TEST_F(RZXRecorderTest, ANewMachineRestartsFromItsOwnSnapshot)
{
    const fs::path other = m_dir.Path() / "other.sna";
    {
        const std::vector<uint8_t> sna = PollingSNA();
        std::ofstream(other, std::ios::binary)
            .write(reinterpret_cast<const char*>(sna.data()),
                   static_cast<std::streamsize>(sna.size()));
    }
    struct Case
    {
        const char* name;
        bool fromRecorder;
    };
    for (const Case c : {Case{"a load by the user", false}, Case{"StartFromSnapshot", true}})
    {
        SCOPED_TRACE(c.name);
        LoadProgram(HaltingSNA());
        Recorder().Clear();
        ASSERT_EQ(Recorder().Start(), TQError::ok);
        RunFrames(6);
        if (c.fromRecorder)
            ASSERT_EQ(Recorder().StartFromSnapshot(other), TQError::ok);
        else
            ASSERT_EQ(m_rig.LoadFile(other), TQError::ok);
        EXPECT_EQ(Recorder().GetState(), RZXRecorder::snapshot_pending);
        RunFrames(6);
        Recorder().Stop();
        EXPECT_EQ(Shape(), "SISIs");

        PlayRig player;
        ASSERT_NO_FATAL_FAILURE(PlayBackSaved(player));
        EXPECT_EQ(player.host.GetMedia().GetActivePlayer()->GetSnapshotCount(), 2u);
        EXPECT_EQ(player.Peek(rzxtest::kStoreAddress), m_rig.Peek(rzxtest::kStoreAddress));
    }
}

TEST_F(RZXRecorderTest, AutomaticRollbacksNeverComeMoreOftenThanEveryMinute)
{
    m_rig.config.RZXAutoRollbacks = true;
    for (const int32_t minutes : {0, -5, 1})
    {
        SCOPED_TRACE(minutes);
        m_rig.config.RZXAutoRollbackMinutes = minutes;
        m_rig.host.ApplyConfiguration(m_rig.config);
        LoadProgram(PollingSNA());
        Recorder().Clear();
        ASSERT_EQ(Recorder().Start(), TQError::ok);
        RunFrames(160);
        EXPECT_GE(Recorder().GetClosedFrames(), 150u);
        EXPECT_EQ(Shape(), "SI");
    }
}

} // namespace
