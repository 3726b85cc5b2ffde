#include "host/AnimatedGIF.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"
#include "machine/Machine.h"
#include "support/PeerTool.h"
#include "support/ZipTestArchive.h"

namespace
{

namespace fs = std::filesystem;
using hosttest::HostRig;
using hosttest::LogCapture;
using hosttest::RecordingListener;

// The facts of a GIF file read from its bytes: the logical screen, how many images it holds and
// whether it carries the looping extension.
struct GIFFacts
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t images = 0;
    bool loops = false;
    bool complete = false; // ends with the trailer byte
};

GIFFacts ReadGIF(const fs::path& path)
{
    const std::string bytes = testsupport::ReadWholeFile(path);
    GIFFacts facts;
    if (bytes.size() < 13 || bytes.compare(0, 6, "GIF89a") != 0)
        return facts;
    const auto at = [&bytes](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    facts.width = at(6) | (at(7) << 8);
    facts.height = at(8) | (at(9) << 8);
    size_t pos = 13 + ((at(10) & 0x80) ? 3u << ((at(10) & 7) + 1) : 0);
    const auto skip_sub_blocks = [&]
    {
        while (pos < bytes.size() && at(pos) != 0)
            pos += at(pos) + 1u;
        ++pos;
    };
    while (pos < bytes.size())
    {
        const uint8_t kind = at(pos++);
        if (kind == 0x3B)
        {
            facts.complete = pos == bytes.size();
            break;
        }
        if (kind == 0x21 && pos < bytes.size())
        {
            const uint8_t label = at(pos++);
            if (label == 0xFF && bytes.compare(pos + 1, 11, "NETSCAPE2.0") == 0)
                facts.loops = true;
            skip_sub_blocks();
        }
        else if (kind == 0x2C && pos + 9 <= bytes.size())
        {
            ++facts.images;
            const uint8_t flags = at(pos + 8);
            pos += 9 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0);
            ++pos; // the LZW minimum code size
            skip_sub_blocks();
        }
        else
        {
            break;
        }
    }
    return facts;
}

struct RateCase
{
    uint32_t fps;
    uint32_t interval;
    uint16_t delay;
};

TEST(AnimatedGIFTest, TheRateSetsTheFrameIntervalAndDelay)
{
    HostRig rig;
    testsupport::TempDir dir;
    const RateCase cases[] = {
        {50, 1, 2}, {25, 2, 4}, {17, 2, 5}, {10, 5, 10}, {3, 16, 33}, {0, 1, 0},
    };
    for (const RateCase& c : cases)
    {
        SCOPED_TRACE(c.fps);
        AnimatedGIF gif{AnimatedGIF::Optimisations{}};
        ASSERT_EQ(gif.Begin(rig.machine, dir.Path() / "r.gif", c.fps, true), TQError::ok);
        EXPECT_EQ(gif.GetInterval(), c.interval);
        EXPECT_EQ(gif.GetDelay(), c.delay);
        uint32_t taken = 0;
        for (uint32_t frame = 0; frame < c.interval * 3; ++frame)
            taken += gif.CountFrame() ? 1 : 0;
        EXPECT_EQ(taken, 3u);
    }
}

TEST(AnimatedGIFTest, ABadRateOrPathIsRefusedAndMakesNoFile)
{
    HostRig rig;
    testsupport::TempDir dir;
    LogCapture log;
    AnimatedGIF gif{AnimatedGIF::Optimisations{}};
    EXPECT_EQ(gif.Begin(rig.machine, dir.Path() / "a.gif", 51, true), TQError::bad_param);
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[AGIF] Begin: FPS value of 51 is out of range"));
    EXPECT_EQ(gif.Begin(rig.machine, fs::path(), 25, true), TQError::bad_param);
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[AGIF] Begin: Empty path passed in"));
    EXPECT_EQ(gif.Begin(rig.machine, dir.Path() / "missing" / "a.gif", 25, true),
              TQError::error_opening_file);
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[AGIF] Unable to create the GIF \"" +
                                                     (dir.Path() / "missing" / "a.gif").string() +
                                                     "\": No such file or directory"));
    EXPECT_FALSE(gif.IsRecording());
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// The host records every second frame at 25 fps; the file appears complete only when the recording
// ends (here with the host), never half-written under its name.
TEST(AnimatedGIFTest, TheHostRecordsEveryNthFrameAndCompletesTheFileWhenItGoes)
{
    testsupport::TempDir dir;
    const fs::path path = dir.Path() / "run.gif";
    RecordingListener listener;
    {
        HostRig rig;
        rig.host.AddListener(&listener);
        rig.host.SetThrottle(false);
        ASSERT_EQ(rig.host.GetRecorder().StartGIFRecording(path, 25, true), TQError::ok);
        EXPECT_TRUE(rig.host.GetRecorder().IsRecordingGIF());
        for (int frame = 0; frame < 20; ++frame)
            ASSERT_TRUE(rig.host.Tick(1000));
        EXPECT_EQ(rig.host.GetRecorder().GetGIFFramesAdded(), 10u);
        EXPECT_FALSE(fs::exists(path));
        rig.host.RemoveListener(&listener);
    }
    EXPECT_EQ(listener.Count(HostEvent::gif_recording), 1u);
    const GIFFacts facts = ReadGIF(path);
    EXPECT_TRUE(facts.complete);
    EXPECT_EQ(facts.width, 352u);
    EXPECT_EQ(facts.height, 296u);
    EXPECT_TRUE(facts.loops);
    EXPECT_GE(facts.images, 1u);

    if (!testsupport::HasTool("gifsicle"))
        GTEST_SKIP() << "gifsicle not installed: the GIF is not read back by a peer";
    const std::optional<std::string> info =
        testsupport::RunCommand("gifsicle --info " + testsupport::ShellQuoted(path));
    ASSERT_TRUE(info.has_value());
    EXPECT_NE(info->find("logical screen 352x296"), std::string::npos) << *info;
    EXPECT_NE(info->find("global color table [16]"), std::string::npos) << *info;
    EXPECT_NE(info->find("loop forever"), std::string::npos) << *info;
    EXPECT_NE(info->find("delay 0.04s"), std::string::npos) << *info;
}

TEST(AnimatedGIFTest, AStillImageHasTheScreenOnlyWithoutTheBorder)
{
    HostRig rig;
    testsupport::TempDir dir;
    const struct
    {
        const char* name;
        bool border;
        uint32_t width;
        uint32_t height;
    } cases[] = {{"with border", true, 352, 296}, {"without", false, 256, 192}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.Path() / (std::string(c.name) + ".gif");
        ASSERT_EQ(rig.host.GetRecorder().SaveGIF(path, c.border), TQError::ok);
        const GIFFacts facts = ReadGIF(path);
        EXPECT_TRUE(facts.complete);
        EXPECT_EQ(facts.images, 1u);
        EXPECT_FALSE(facts.loops);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
    }
    EXPECT_FALSE(rig.host.GetRecorder().IsRecordingGIF())
        << "a still image leaves the host's recorder alone";
}

// A machine whose picture has another size stops the recording: the file keeps its frames.
TEST(AnimatedGIFTest, AMachineWithAnotherPictureSizeEndsTheRecording)
{
    HostRig rig;
    hosttest::ROMFolder zx81_roms(std::vector<uint8_t>(8192, 0x76), {"zx81.rom"});
    testsupport::TempDir dir;
    LogCapture log;
    const fs::path path = dir.Path() / "switch.gif";
    rig.host.SetThrottle(false);
    ASSERT_EQ(rig.host.GetRecorder().StartGIFRecording(path, 50, true), TQError::ok);
    ASSERT_TRUE(rig.host.Tick(1000));
    rig.host.SetROMCache(zx81_roms.Cache());
    ASSERT_NE(rig.host.CreateMachine(MachineModel::zx81), nullptr);
    ASSERT_TRUE(rig.host.Tick(2000));
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[AGIF] Stopping animated GIF creation due to dimensions changing "
                             "from (352,296) to (256,192)"));
    EXPECT_FALSE(rig.host.GetRecorder().IsRecordingGIF());
    const GIFFacts facts = ReadGIF(path);
    EXPECT_TRUE(facts.complete);
    EXPECT_EQ(facts.images, 1u);

    // Begun on the ZX81, whose canvas has no border, the picture is the screen alone.
    AnimatedGIF gif{AnimatedGIF::Optimisations{}};
    ASSERT_EQ(gif.Begin(rig.host.GetMachine(), dir.Path() / "zx81.gif", 25, true), TQError::ok);
    EXPECT_EQ(gif.GetWidth(), 256u);
    EXPECT_EQ(gif.GetHeight(), 192u);
}

// A GIF never goes over a file the program reads: by its type, as a zip, or the loaded file.
TEST(AnimatedGIFTest, PathsOfFilesTheProgramReadsAreRefused)
{
    HostRig rig;
    testsupport::TempDir dir;
    const fs::path loaded = dir.Path() / "game.bin";
    testsupport::WriteWholeFile(loaded, std::string(6912, '\0'));
    static_cast<void>(rig.host.GetMedia().LoadFile(loaded.string(), false));
    for (const char* name : {"game.tap", "game.Z80", "pack.zip", "game.bin"})
    {
        SCOPED_TRACE(name);
        const fs::path path = dir.Path() / name;
        const bool existed = fs::exists(path);
        EXPECT_EQ(rig.host.GetRecorder().StartGIFRecording(path, 25, true), TQError::bad_param);
        EXPECT_EQ(rig.host.GetRecorder().SaveGIF(path, true), TQError::bad_param);
        EXPECT_EQ(fs::exists(path), existed);
    }
    EXPECT_EQ(testsupport::ReadWholeFile(loaded), std::string(6912, '\0'));
    EXPECT_FALSE(rig.host.GetRecorder().IsRecordingGIF());
}

TEST(AnimatedGIFTest, NoMachineNoGIF)
{
    Config config;
    MachineHost host{config, config.Stores()};
    testsupport::TempDir dir;
    EXPECT_EQ(host.GetRecorder().StartGIFRecording(dir.Path() / "a.gif", 25, true),
              TQError::no_machine);
    EXPECT_EQ(host.GetRecorder().SaveGIF(dir.Path() / "b.gif", true), TQError::no_machine);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

} // namespace
