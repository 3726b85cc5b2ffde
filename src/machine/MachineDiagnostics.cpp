#include "machine/MachineDiagnostics.h"

#include "config/Config.h"
#include "foundation/Logger.h"

namespace machinediag
{

int32_t EventLogLevel()
{
    return Config::Get().EventLogLevel;
}

int32_t HardwareLogLevel()
{
    return Config::Get().HardwareLogLevel;
}

int32_t VolumeForAudioKind(int32_t kind)
{
    const Config& config = Config::Get();
    switch (kind)
    {
    case 0:
        return config.BeeperVolume;
    case 1:
        return config.TapeVolume;
    case 2:
        return config.AYVolume;
    case 3:
        return config.SpeechVolume;
    case 4:
        return config.SamplesVolume;
    default:
        return 100;
    }
}

void Log(LogSeverity severity, const std::string& text)
{
    Logger::Get().Write(severity, text);
}

} // namespace machinediag
