#include "machine/EmulatedAudioDevice.h"

#include "machine/MachineDiagnostics.h"

void EmulatedAudioDevice::SetVolume(uint32_t percent)
{
    m_volume = percent > 100 ? 100 : percent;
}

void EmulatedAudioDevice::ApplyVolumeSetting(const MachineSettings& settings)
{
    // A negative setting reads as a huge unsigned percent and clamps to 100, as the setting is
    // passed on unsigned.
    SetVolume(static_cast<uint32_t>(
        machinediag::VolumeForAudioKind(settings, static_cast<int32_t>(m_kind))));
}
