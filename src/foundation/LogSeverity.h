#pragma once

#include <cstdint>

// How serious a log line is. The numbers are stored in the log database's severity column and are
// those of the scripts' msg_type constants, so they never change.
enum class LogSeverity : int32_t
{
    info = 0,
    warning = 1,
    error = 2,
    success = 3,
};
