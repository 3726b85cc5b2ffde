/*
 * Attaches the drum device to a Spectrum and follows bytes from its port to the DAC value and to
 * the level and samples of its audio output. One test does it all in order: direct port writes, a
 * timed write through the machine, the state dump, a reset and the detach. Later steps rely on the
 * level and byte left by earlier ones.
 */
#include "peripherals/CheetahSpecDrum.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "config/Config.h"
#include "peripherals/PeripheralFactory.h"

namespace
{

// Each write becomes the output's level from its T-state on: (value - 128) x the volume percent.
TEST(CheetahSpecDrumTest, WritesSetTheLevelFromTheirTState)
{
    speccytest::Rig rig{speccytest::MachineOptions()};
    rig.host.factory = [](Machine& machine, PeripheralId id)
    { return CreatePeripheral(machine, id); };
    ASSERT_TRUE(rig.M().SetPeripheral(PeripheralId::cheetah_specdrum, true));
    auto* drum =
        dynamic_cast<CheetahSpecDrum*>(rig.M().GetPeripheral(PeripheralId::cheetah_specdrum));
    ASSERT_NE(drum, nullptr);
    const std::vector<EmulatedAudioDevice*>& devices = rig.M().GetAudioDevices();
    ASSERT_EQ(std::count(devices.begin(), devices.end(), &drum->GetOutput()), 1);
    EXPECT_EQ(drum->GetOutput().GetKind(), AudioDeviceKind::sample_output);
    // Signed, so that -128 * volume is negative whatever type GetVolume returns.
    const int32_t volume = static_cast<int32_t>(drum->GetOutput().GetVolume());

    struct Case
    {
        uint16_t port;
        uint8_t value;
        bool answered;
        int32_t level;
        uint8_t dac;
    };
    // The rows run in order on one drum, so the refused third row expects the second's level and
    // byte.
    const Case cases[] = {
        {0x00DF, 0x80, true, 0, 0x80},
        {0x00DF, 0xFF, true, 127 * volume, 0xFF},
        {0x00FF, 0x00, false, 127 * volume, 0xFF}, // bit 5 set
        {0xFF1F, 0x00, true, -128 * volume, 0x00},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(drum->WritePort(c.port, c.value), c.answered);
        EXPECT_EQ(drum->GetOutput().GetLevel(), c.level);
        EXPECT_EQ(drum->GetDACValue(), c.dac);
    }
    // Through the Spectrum's port writes: the earlier level fills the samples up to the write.
    EmulatedAudioDevice* output = *std::find(devices.begin(), devices.end(), &drum->GetOutput());
    output->StartFrame();
    // Half a frame in, so the write first fills half the samples with the last row's level, then
    // sets 0xC0 - 128 = 64 times the volume.
    rig.CPU().tStates = rig.M().GetTimings().frameLength / 2;
    rig.M().WritePort(0x00DF, 0xC0);
    EXPECT_EQ(drum->GetOutput().GetWritePosition(), EmulatedAudioDevice::kSamplesPerFrame / 2);
    EXPECT_EQ(drum->GetOutput().GetSamples()[0], -128 * volume);
    EXPECT_EQ(drum->GetOutput().GetLevel(), 64 * volume);

    std::vector<std::string> lines;
    drum->DumpState(lines);
    EXPECT_EQ(lines.back(), "  Last value written to DAC: $C0");
    // Reset gives level 0 along with byte 0, whereas writing 0 gives -128 * volume.
    drum->Reset();
    EXPECT_EQ(drum->GetDACValue(), 0);
    EXPECT_EQ(drum->GetOutput().GetLevel(), 0);

    ASSERT_TRUE(rig.M().SetPeripheral(PeripheralId::cheetah_specdrum, false));
    // Counted by kind, so drum is not used after the detach.
    EXPECT_EQ(std::count_if(devices.begin(), devices.end(),
                            [](const EmulatedAudioDevice* device)
                            { return device->GetKind() == AudioDeviceKind::sample_output; }),
              0);
}

} // namespace
