#include "machine/Beeper.h"

#include <gtest/gtest.h>

#include "machine/MachineSettings.h"

namespace
{

TEST(BeeperTest, VolumeClampsAndSetsTheAmplitudeAtFrameStart)
{
    struct Case
    {
        uint32_t percent;
        uint32_t volume;
        int16_t amplitude;
    } cases[] = {{100, 100, 8192}, {50, 50, 4096},           {0, 0, 0},
                 {101, 100, 8192}, {0xFFFFFFFFu, 100, 8192}, {33, 33, 2703}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.percent);
        Beeper beeper(AudioDeviceKind::speaker);
        beeper.SetVolume(c.percent);
        EXPECT_EQ(beeper.GetVolume(), c.volume);
        EXPECT_EQ(beeper.GetAmplitude(), 0) << "recomputed only at the next frame start";
        beeper.StartFrame();
        EXPECT_EQ(beeper.GetAmplitude(), c.amplitude);
    }
}

TEST(BeeperTest, VolumeComesFromTheSettingOfItsKind)
{
    MachineSettings settings;
    settings.audio.tapeVolume = 20;
    settings.audio.samplesVolume = -5; // passed on unsigned: clamps to 100
    EXPECT_EQ(Beeper(AudioDeviceKind::tape_noise, settings).GetVolume(), 20u);
    EXPECT_EQ(Beeper(AudioDeviceKind::sample_output, settings).GetVolume(), 100u);
    EXPECT_EQ(Beeper(static_cast<AudioDeviceKind>(7), settings).GetVolume(), 100u);
}

// A source whose volume override sees the setting, as the AY chip's level table must.
class VolumeSpy : public EmulatedAudioDevice
{
public:
    VolumeSpy() : EmulatedAudioDevice(AudioDeviceKind::ay_chip) {}
    uint32_t seen = 0xDEAD;
    void SetVolume(uint32_t percent) override
    {
        seen = percent;
        EmulatedAudioDevice::SetVolume(percent);
    }
    void StartFrame() override {}
    void EndFrame() override {}
    size_t MixInto(std::vector<int16_t>& buffer) override { return buffer.size(); }
};

TEST(BeeperTest, ApplyingTheSettingGoesThroughTheOverride)
{
    MachineSettings settings;
    settings.audio.ayVolume = 150;
    VolumeSpy spy;
    spy.ApplyVolumeSetting(settings);
    EXPECT_EQ(spy.seen, 150u);
    EXPECT_EQ(spy.GetVolume(), 100u);
}

TEST(BeeperTest, LevelChangesLandInTheSampleWhoseSlotHoldsTheirTState)
{
    struct Case
    {
        const char* name;
        uint32_t t;
        size_t firstNewSample;
    } cases[] = {
        {"start of frame", 0, 0},
        {"middle", 34944, 441},
        {"last T-state", 69887, 881},
        {"overrun past the frame", 70500, 881},
        {"far past the frame, no wrap", 0x01000000, 881},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Beeper beeper(AudioDeviceKind::speaker);
        beeper.SetFrameLength(69888);
        beeper.StartFrame();
        beeper.SetLevel(c.t, 1000);
        beeper.EndFrame();
        const auto& samples = beeper.GetSamples();
        ASSERT_EQ(samples.size(), 882u);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i], i < c.firstNewSample ? 0 : 1000) << "sample " << i;
    }
}

TEST(BeeperTest, TwoChangesInOneSlotLeaveTheLastLevel)
{
    Beeper beeper(AudioDeviceKind::speaker);
    beeper.SetFrameLength(69888);
    beeper.StartFrame();
    beeper.SetLevel(7850, 500);  // slot 99 spans T-states 7845-7923
    beeper.SetLevel(7900, -500); // same slot: fills nothing
    EXPECT_EQ(beeper.GetWritePosition(), 99u);
    beeper.SetLevel(8000, 0); // slot 100
    beeper.EndFrame();
    EXPECT_EQ(beeper.GetSamples()[98], 0);
    EXPECT_EQ(beeper.GetSamples()[99], -500);
    EXPECT_EQ(beeper.GetSamples()[100], 0);
}

TEST(BeeperTest, WithoutAFrameLengthOnlyTheEndOfFrameWrites)
{
    Beeper beeper(AudioDeviceKind::tape_noise);
    beeper.StartFrame();
    beeper.SetLevel(100, 300);
    beeper.SetLevel(200, 700);
    EXPECT_EQ(beeper.GetWritePosition(), 0u);
    beeper.EndFrame();
    for (const int16_t sample : beeper.GetSamples())
        ASSERT_EQ(sample, 700);
}

TEST(BeeperTest, LevelCarriesIntoTheNextFrame)
{
    Beeper beeper(AudioDeviceKind::speaker);
    beeper.SetFrameLength(882);
    beeper.StartFrame();
    beeper.SetLevel(800, 42);
    beeper.EndFrame();
    beeper.StartFrame();
    beeper.SetLevel(10, 0);
    beeper.EndFrame();
    EXPECT_EQ(beeper.GetSamples()[9], 42);
    EXPECT_EQ(beeper.GetSamples()[10], 0);
}

TEST(BeeperTest, MixIntoAddsWithWrapOnlyIntoABufferOfTheSameLength)
{
    Beeper beeper(AudioDeviceKind::speaker);
    beeper.SetFrameLength(882);
    beeper.StartFrame();
    beeper.SetLevel(0, 30000);
    beeper.EndFrame();

    std::vector<int16_t> same(882, 10000);
    EXPECT_EQ(beeper.MixInto(same), 882u);
    EXPECT_EQ(same[0], static_cast<int16_t>(40000 - 65536));

    std::vector<int16_t> shorter(881, 5);
    EXPECT_EQ(beeper.MixInto(shorter), 881u);
    EXPECT_EQ(shorter, std::vector<int16_t>(881, 5));
}

} // namespace
