#pragma once

#include <cstdint>
#include <string>

#include "foundation/Logger.h"

// Writes a line of the host's own to the log, tagged "[HOST] ", at the logger's severity.
inline void LogHost(LogSeverity severity, const std::string& text)
{
    Logger::Get().Write(severity, "[HOST] " + text);
}
