#pragma once

#include <cstdint>
#include <string>

#include "foundation/LogSeverity.h"

struct MachineSettings;

// The machine framework's reading of its volume settings and its one road to the log.
namespace machinediag
{

// The volume setting of an AudioDeviceKind, in percent; 100 for kinds without a setting.
int32_t VolumeForAudioKind(const MachineSettings& settings, int32_t kind);

// The text carries its own tag.
void Log(LogSeverity severity, const std::string& text);

} // namespace machinediag
