#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MachineSettings;

// What a sound source is, and which volume setting governs it.
enum class AudioDeviceKind : int32_t
{
    speaker = 0,      // the Spectrum and Jupiter ACE speaker (BeeperVolume)
    tape_noise = 1,   // every machine's tape beeper (TapeVolume)
    ay_chip = 2,      // AY-3-8912, built in or on an add-on (AYVolume)
    speech = 3,       // SP0256-AL2 (SpeechVolume)
    sample_output = 4 // 8-bit sample output such as the SpecDrum's (SamplesVolume)
};

// A source of sound: it produces one frame of signed 16-bit samples at a time, 882 of them (44,100
// samples a second at 50 frames a second). The machine starts every source's frame at "Frame start"
// and ends it at "Frame end" (EndMutedFrame while audio is muted). Owners destroy their sources
// through their own type, hence the protected, non-virtual destructor.
class EmulatedAudioDevice
{
public:
    static constexpr uint32_t kSamplesPerFrame = 882;

    EmulatedAudioDevice(const EmulatedAudioDevice&) = delete;
    EmulatedAudioDevice& operator=(const EmulatedAudioDevice&) = delete;

    // Percent, clamped to 100.
    virtual void SetVolume(uint32_t percent);
    virtual void StartFrame() = 0;
    virtual void EndFrame() = 0;
    // The frame ends while no sound is wanted (audio muted): a source whose state a program can
    // read moves on as time passes all the same; the others skip their work.
    virtual void EndMutedFrame() {}
    // Adds the frame's samples into a buffer of the same length; returns the buffer's length.
    virtual size_t MixInto(std::vector<int16_t>& buffer) = 0;

    // Takes the volume setting of this source's kind and passes it through SetVolume, so that an
    // override (which may rebuild level tables) runs.
    void ApplyVolumeSetting(const MachineSettings& settings);
    // The machine's settings changed. A source that keeps a setting of its own (not the volume:
    // the host sets that) takes the new value here, so it follows a change as the machine does.
    virtual void OnSettingsChanged(const MachineSettings& /*settings*/) {}

    AudioDeviceKind GetKind() const { return m_kind; }
    uint32_t GetVolume() const { return m_volume; }

protected:
    explicit EmulatedAudioDevice(AudioDeviceKind kind) : m_kind(kind) {}
    ~EmulatedAudioDevice() = default;

    AudioDeviceKind m_kind;
    uint32_t m_volume = 100;
};
