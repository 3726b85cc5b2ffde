#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/EmulatedAudioDevice.h"
#include "machine/MachineSettings.h"

// A one-bit (or, for sample output, any-level) sound source: level changes at T-states of the frame
// become 882 samples. The sample whose time slot holds the change's T-state is the first to take
// the new level; every sample before it keeps the old one. The level carries over between frames.
class Beeper final : public EmulatedAudioDevice
{
public:
    // The volume is the setting of the kind.
    explicit Beeper(AudioDeviceKind kind, const MachineSettings& settings = {});
    ~Beeper() = default;

    void StartFrame() override;
    void EndFrame() override;
    size_t MixInto(std::vector<int16_t>& buffer) override;

    // t is the CPU's T-state within the frame; callers pass growing values within one frame.
    void SetLevel(uint32_t t, int16_t level);

    // The sample value of a high level at the present volume, recomputed at every frame start.
    int16_t GetAmplitude() const { return m_amplitude; }
    int16_t GetLevel() const { return m_level; }
    size_t GetWritePosition() const { return m_writePosition; }
    const std::vector<int16_t>& GetSamples() const { return m_samples; }
    void SetFrameLength(uint32_t frame_length) { m_frameLength = frame_length; }
    uint32_t GetFrameLength() const { return m_frameLength; }

private:
    std::vector<int16_t> m_samples;
    int16_t m_amplitude = 0;
    int16_t m_level = 0;
    size_t m_writePosition = 0;
    uint32_t m_frameLength = 0;
};
