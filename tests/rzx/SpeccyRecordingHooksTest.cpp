// The Spectrum's side of input recordings with a stand-in recorder: where a recorded frame starts
// when the frame ends, port reads and accepted interrupts handed to the recorder, and nothing of it
// while the recorder is idle.

#include <gtest/gtest.h>

#include "RZXTestKit.h"
#include "config/Config.h"
#include "machine/InputRecorder.h"
#include "models/Speccy.h"
#include "snapshots/SnapshotReader.h"
#include "support/LogCapture.h"

namespace
{

// Drives a 48K Spectrum with a recorder that counts frame starts and keeps the port values it is
// given, so the tests can see what the machine reports and when. A table of CPU states is run
// through AssertInterrupt to show whether a frame start is reported at once or left until the
// interrupt is accepted. A second test performs a port read and an accepted interrupt by hand. The
// last one swaps the recorder for a playing recording and checks that the machine then leaves the
// INT line alone. The recorder has to be attached before the machine acts and detached before it
// goes out of scope.
class FakeRecorder : public InputRecorder
{
public:
    bool IsRecording() const override { return recording; }
    void OnFrameStart() override { ++frameStarts; }
    void AddPortRead(uint8_t value) override { reads.push_back(value); }
    // A fixed number, so the log line that quotes the frame can be compared as a whole; it appears
    // there as #7.
    uint32_t GetRecordedFrameCount() const override { return 7; }

    bool recording = true;
    int frameStarts = 0;
    std::vector<uint8_t> reads;
};

// The fields up to logLevel set up the machine, and the remaining ones are what is expected after
// the interrupt has been asserted.
struct FrameEndCase
{
    const char* name;
    bool recording;
    bool iff1;
    bool postEI;
    uint8_t next; // the opcode at PC
    int32_t logLevel;
    uint16_t pcAfter;
    int frameStarts;  // at the frame end itself
    const char* line; // logged, or null for nothing from the machine
};

constexpr const char* kRemains =
    "[SPEC] Z80 remains in post-EI state after executing a clearing instruction. PC=$8000, "
    "R-Countdown: $FFFFFFFF, at time     4 (total ts 4)";

// A frame start is reported at the frame end when no interrupt can be accepted, either because
// IFF1 is off or because another EI (0xFB) keeps the CPU in its post-EI state. With a NOP (0x00)
// the extra instruction clears that state, PC moves to 0x8001 and the count stays 0, as the report
// waits for the interrupt. The idle case uses log level 3, at which a recording machine does
// trace, to show that no line is written.
const FrameEndCase kFrameEndCases[] = {
    {"idle recorder in post-EI", false, true, true, 0x00, 3, 0x8000, 0, nullptr},
    {"post-EI runs one more instruction", true, true, true, 0x00, 0, 0x8001, 0, nullptr},
    {"EI after EI stays blocked", true, true, true, 0xFB, 0, 0x8001, 1, kRemains},
    {"interrupts disabled", true, false, false, 0x00, 0, 0x8000, 1, nullptr},
    {"interrupt accepted later", true, true, false, 0x00, 0, 0x8000, 0, nullptr},
    {"post-EI traced", true, true, true, 0x00, 2, 0x8001, 0,
     "[SPEC] Z80 is in post-EI state at the start of RZX frame. Executing extra instruction to "
     "clear this. PC=$0000, R-Countdown: $00000000, at time     0 (total ts 0), RZX frame #7"},
    {"frame start traced", true, true, false, 0x00, 3, 0x8000, 0,
     "[SPEC] RZX Start frame is being called. PC=$0000, R-Countdown: $00000000, at time     0 "
     "(total ts 0)"},
};

TEST(SpeccyRecordingHooksTest, FrameEnd)
{
    for (const FrameEndCase& c : kFrameEndCases)
    {
        SCOPED_TRACE(c.name);
        rzxtest::PlayRig rig;
        rig.config.EventLogLevel = c.logLevel;
        rig.host.ApplyConfiguration(rig.config);
        FakeRecorder recorder;
        recorder.recording = c.recording;
        rig.host.GetRecorder().SetInputRecorder(&recorder);
        auto* speccy = dynamic_cast<Speccy*>(rig.host.CreateMachine(MachineModel::spectrum48));
        ASSERT_NE(speccy, nullptr);
        speccy->WriteByte(0x8000, c.next);
        tolz80::Z80& cpu = speccy->GetZ80();
        cpu.PC = 0x8000;
        cpu.IFF1 = cpu.IFF2 = c.iff1;
        // Set directly instead of executing an EI, so that PC still points at the opcode under
        // test.
        cpu.postEI = c.postEI;
        testsupport::LogCapture log;
        speccy->AssertInterrupt();
        // The line is active low, and it is pulled to 0 in every case, whether or not the recorder
        // is idle or interrupts are enabled.
        EXPECT_EQ(cpu.IntLine(), 0);
        EXPECT_EQ(cpu.PC, c.pcAfter);
        EXPECT_EQ(recorder.frameStarts, c.frameStarts);
        const std::vector<std::string> lines = log.StartingWith("[SPEC] ");
        if (c.line == nullptr)
        {
            // GoogleTest evaluates the streamed part only on failure, that is when there is at
            // least one line, so front() is not called on an empty list.
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        else
        {
            EXPECT_TRUE(std::find(lines.begin(), lines.end(), c.line) != lines.end())
                << (lines.empty() ? std::string("no line") : lines.front());
        }
        // The recorder is declared after the rig and therefore destroyed first; the host must not
        // be left with its address.
        rig.host.GetRecorder().SetInputRecorder(nullptr);
    }
}

TEST(SpeccyRecordingHooksTest, PortReadsAndAcceptedInterruptsGoToTheRecorder)
{
    for (const bool recording : {true, false})
    {
        SCOPED_TRACE(recording ? "recording" : "idle");
        rzxtest::PlayRig rig;
        FakeRecorder recorder;
        recorder.recording = recording;
        rig.host.GetRecorder().SetInputRecorder(&recorder);
        auto* speccy = dynamic_cast<Speccy*>(rig.host.CreateMachine(MachineModel::spectrum48));
        ASSERT_NE(speccy, nullptr);
        // The value is taken from the read itself, so the test depends on the recorder getting
        // what the CPU got and not on what this port returns.
        const uint8_t value = speccy->GetCPU().ReadPort(0x7FFE);
        speccy->GetCPU().IFF1 = true;
        speccy->GetCPU().SetIntLine(0);
        // The interrupt is accepted in both rounds. What differs is the report: one frame start
        // while recording, none while idle.
        ASSERT_TRUE(speccy->GetCPU().HandleInterrupts());
        EXPECT_EQ(recorder.reads, recording ? std::vector<uint8_t>{value} : std::vector<uint8_t>{});
        EXPECT_EQ(recorder.frameStarts, recording ? 1 : 0);
        rig.host.GetRecorder().SetInputRecorder(nullptr);
    }
}

// While a recording plays, the machine leaves its INT line to the player and reads nothing from
// its own ports.
TEST(SpeccyRecordingHooksTest, APlayingRecordingOwnsTheINTLineAndThePorts)
{
    rzxtest::PlayRig rig;
    ASSERT_EQ(rig.Load(rzxtest::RZXBuilder()
                           .Snapshot(rzxtest::LoopSNA())
                           .Recording(rzxtest::LoopFrames(3, 1, 0x77))
                           .Bytes()),
              TQError::ok);
    ASSERT_TRUE(rig.host.GetMedia().IsPlayingRZX());
    auto* speccy = dynamic_cast<Speccy*>(rig.host.GetMachine());
    ASSERT_NE(speccy, nullptr);
    // Moves the player on to a frame first, so that there is recorded input for the port read at
    // the end.
    ASSERT_TRUE(rig.host.GetMedia().GetActivePlayer()->NextFrame());
    // Both checks start from the opposite level, 1 before asserting and 0 before releasing, so a
    // machine that still drove the line would show up.
    speccy->GetCPU().SetIntLine(1);
    speccy->AssertInterrupt();
    EXPECT_EQ(speccy->GetCPU().IntLine(), 1);
    speccy->GetCPU().SetIntLine(0);
    speccy->SetINTLineHigh();
    EXPECT_EQ(speccy->GetCPU().IntLine(), 0);
    // 0x77 is the byte given to LoopFrames above, so the read was answered from the recording.
    EXPECT_EQ(speccy->ReadPort(0xFEFE), 0x77);
}

} // namespace
