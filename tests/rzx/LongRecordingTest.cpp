// A recording of half an hour of emulated time made by our own recorder, a program reading the
// floating bus about 520 times a frame (more than 32 MiB of frame data), plays to its end in sync
// through --playrecording and --playrzxfolder.

#include <gtest/gtest.h>

#include "RZXTestKit.h"
#include "cli/ProgramFixture.h"
#include "config/Config.h"
#include "rzx/RZXRecorder.h"

namespace
{

namespace fs = std::filesystem;

// DI / LD HL,$4000, then loop: IN A,($FF) / LD A,R / LD (HL),A / INC HL / RES 4,H / LD B,6 /
// DJNZ $ / JR loop, 133 T-states a pass. The screen bytes it writes change what the floating bus
// reads, so that no frame repeats the values of the one before.
std::vector<uint8_t> ReadingSNA()
{
    std::vector<uint8_t> sna(27 + 49152, 0);
    sna[23] = 0x00; // SP = $FF00, holding $8000 as the PC
    sna[24] = 0xFF;
    sna[25] = 1;
    const std::vector<uint8_t> code = {0xF3, 0x21, 0x00, 0x40, 0xDB, 0xFF, 0xED, 0x5F, 0x77,
                                       0x23, 0xCB, 0xA4, 0x06, 0x06, 0x10, 0xFE, 0x18, 0xF2};
    std::copy(code.begin(), code.end(), sna.begin() + 27 + 0x8000 - 0x4000);
    sna[27 + 0xFF01 - 0x4000] = 0x80;
    return sna;
}

class LongRecordingTest : public clitest::ProgramFixture
{
};

TEST_F(LongRecordingTest, HalfAnHourOfManyReadsAFramePlaysToItsEnd)
{
    constexpr uint32_t kFrames = 30 * 60 * 50;
    const fs::path folder = m_work / "long";
    fs::create_directories(folder);
    const fs::path path = folder / "long.rzx";
    {
        rzxtest::PlayRig rig;
        rig.config.CompressRZXPlaybackData = true;
        rig.config.RZXAutoRollbacks = false;
        rig.host.ApplyConfiguration(rig.config);
        ASSERT_EQ(rig.Load(ReadingSNA(), "reading.sna"), TQError::ok);
        RZXRecorder& recorder = rig.host.GetRecorder().GetRZXRecorder();
        recorder.Clear();
        ASSERT_EQ(recorder.Start(), TQError::ok);
        for (uint32_t i = 0; i < kFrames; ++i)
            ASSERT_TRUE(rig.host.Tick(0));
        recorder.Stop();
        // The frame data as written: a frame with the values of the one before is written
        // without them.
        uint64_t frame_data = 0;
        const std::vector<uint8_t>* previous = nullptr;
        for (const RZXPart& part : recorder.GetParts())
        {
            for (const RZXFrameRecord& frame : part.frames)
            {
                const bool repeats = previous != nullptr && *previous == frame.inputs;
                frame_data += 4 + (repeats ? 0 : frame.inputs.size());
                previous = &frame.inputs;
            }
        }
        EXPECT_GT(frame_data, 33554432u);
        ASSERT_EQ(recorder.Save(path), TQError::ok);
    }

    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* line;
    } cases[] = {
        {"--playrecording", {path.string(), "--playrecording"}, "Recording playback successful: "},
        {"--playrzxfolder", {"--playrzxfolder", folder.string()}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--noloadconfig"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const clitest::ProgramResult result = Run(arguments);
        EXPECT_EQ(result.status, 0) << result.out.substr(0, 4000) << result.err;
        EXPECT_EQ(result.out.find("lost sync"), std::string::npos) << result.out.substr(0, 4000);
        if (c.line != nullptr)
        {
            EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out.substr(0, 4000);
        }
    }
}

} // namespace
