#include "machine/Beeper.h"

#include <algorithm>

Beeper::Beeper(AudioDeviceKind kind, const MachineSettings& settings)
    : EmulatedAudioDevice(kind), m_samples(kSamplesPerFrame, 0)
{
    ApplyVolumeSetting(settings);
}

void Beeper::StartFrame()
{
    // The samples are not cleared: the frame overwrites every one of them.
    m_amplitude = static_cast<int16_t>((m_volume * 8192u) / 100u);
    m_writePosition = 0;
}

void Beeper::SetLevel(uint32_t t, int16_t level)
{
    if (m_frameLength != 0 && m_writePosition < m_samples.size())
    {
        // 64-bit product: a T-state overrun past the frame must not wrap into an early index.
        uint64_t index = (static_cast<uint64_t>(t) * kSamplesPerFrame) / m_frameLength;
        if (index >= kSamplesPerFrame)
            index = kSamplesPerFrame - 1;
        // An index behind the write position (a T-state that went backwards) fills nothing.
        if (index > m_writePosition)
        {
            std::fill(m_samples.begin() + static_cast<std::ptrdiff_t>(m_writePosition),
                      m_samples.begin() + static_cast<std::ptrdiff_t>(index), m_level);
            m_writePosition = static_cast<size_t>(index);
        }
    }
    m_level = level;
}

void Beeper::EndFrame()
{
    if (m_writePosition < m_samples.size())
        std::fill(m_samples.begin() + static_cast<std::ptrdiff_t>(m_writePosition), m_samples.end(),
                  m_level);
}

size_t Beeper::MixInto(std::vector<int16_t>& buffer)
{
    if (buffer.size() == m_samples.size())
    {
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<int16_t>(static_cast<uint16_t>(buffer[i]) +
                                             static_cast<uint16_t>(m_samples[i]));
    }
    return buffer.size();
}
