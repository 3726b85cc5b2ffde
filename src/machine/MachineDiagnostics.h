#pragma once

#include <cstdint>
#include <string>

#include "foundation/LogSeverity.h"

// The machine framework's reading of its diagnostic settings and its one road to the log, kept in
// one place so the per-access paths read a setting with a single call.
namespace machinediag
{

int32_t EventLogLevel();
int32_t HardwareLogLevel();

// The volume setting of an AudioDeviceKind, in percent; 100 for kinds without a setting.
int32_t VolumeForAudioKind(int32_t kind);

// The text carries its own tag.
void Log(LogSeverity severity, const std::string& text);

} // namespace machinediag
