#include "machine/MachineDiagnostics.h"

#include "foundation/Logger.h"
#include "machine/MachineSettings.h"

namespace machinediag
{

int32_t VolumeForAudioKind(const MachineSettings& settings, int32_t kind)
{
    const MachineSettings::Audio& audio = settings.audio;
    switch (kind)
    {
    case 0:
        return audio.beeperVolume;
    case 1:
        return audio.tapeVolume;
    case 2:
        return audio.ayVolume;
    case 3:
        return audio.speechVolume;
    case 4:
        return audio.samplesVolume;
    default:
        return 100;
    }
}

void Log(LogSeverity severity, const std::string& text)
{
    Logger::Get().Write(severity, text);
}

} // namespace machinediag
