// A snapshot saved between two frames resumes as the machine would have gone on: on the real ROMs
// of each model, the interrupt count (FRAMES) and the screen 100 frames after the save are those
// of the run that was never saved, for each format that holds the model.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "HostTestKit.h"
#include "config/Config.h"
#include "machine/Machine.h"

using namespace hosttest;

namespace
{

constexpr uint16_t kFramesVariable = 23672;
constexpr int kResumeBootFrames = 200;
constexpr int kResumeFrames = 100;

struct ResumeCourse
{
    uint32_t frames = 0;
    std::vector<uint8_t> screen;
};

ResumeCourse ObserveCourse(const Machine& machine)
{
    ResumeCourse course;
    course.frames = machine.ReadByte(kFramesVariable) |
                    (machine.ReadByte(kFramesVariable + 1) << 8) |
                    (machine.ReadByte(kFramesVariable + 2) << 16);
    for (uint32_t address = 0x4000; address < 0x5B00; ++address)
        course.screen.push_back(machine.ReadByte(static_cast<uint16_t>(address)));
    return course;
}

TEST(SnapshotResumeTest, ASnapshotSavedBetweenFramesGoesOnAsTheRunThatWasNotSaved)
{
    TOLCLI_REQUIRE_TESTDATA(rom48, "roms/48.rom");
    struct Case
    {
        MachineModel model;
        const char* extension;
    };
    const Case cases[] = {
        {MachineModel::spectrum48, "szx"},  {MachineModel::spectrum48, "z80"},
        {MachineModel::spectrum48, "sna"},  {MachineModel::spectrum128, "szx"},
        {MachineModel::spectrum128, "z80"}, {MachineModel::spectrum128, "sna"},
        {MachineModel::plus3, "szx"},       {MachineModel::plus3, "z80"},
    };
    const std::unique_ptr<ROMCache> cache = speccytest::MakeROMCache(rom48.parent_path());
    const testsupport::TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.model)) + " " + c.extension);
        LogCapture log;
        Config config;
        MachineHost host{config, config.Stores()};
        host.SetROMCache(cache.get());
        ASSERT_NE(host.CreateMachine(c.model), nullptr);
        for (int frame = 0; frame < kResumeBootFrames; ++frame)
            host.RunFrame(0);
        const std::string saved = (dir.Path() / (std::string("resume.") + c.extension)).string();
        ASSERT_EQ(host.GetMedia().Save(saved, false), TQError::ok);
        for (int frame = 0; frame < kResumeFrames; ++frame)
            host.RunFrame(0);
        const ResumeCourse never_saved = ObserveCourse(*host.GetMachine());

        ASSERT_EQ(host.GetMedia().LoadFile(saved, false), TQError::ok);
        for (int frame = 0; frame < kResumeFrames; ++frame)
            host.RunFrame(0);
        const ResumeCourse resumed = ObserveCourse(*host.GetMachine());
        EXPECT_GT(never_saved.frames, static_cast<uint32_t>(kResumeBootFrames));
        EXPECT_EQ(resumed.frames, never_saved.frames);
        EXPECT_EQ(resumed.screen, never_saved.screen);
    }
}

} // namespace
