#pragma once

#include <cstdint>

#include "foundation/LogSeverity.h"

// How a message for the user is shown. The numbers are those of the log severities and of the
// scripts' msg_type constants, so a style can be passed on as a severity unchanged.
enum class MessageStyle : int32_t
{
    info = 0,
    warning = 1,
    error = 2,
    success = 3,
};

// The log severity a message of this style is written at.
constexpr LogSeverity ToLogSeverity(MessageStyle style)
{
    return static_cast<LogSeverity>(style);
}
