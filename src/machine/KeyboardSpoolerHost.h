#pragma once

#include <string>

#include "foundation/MessageStyle.h"

// What the keyboard spooler needs of the host that owns the machine: its throttle, which a line
// spool may switch off, and its user-message queue.
class KeyboardSpoolerHost
{
public:
    virtual ~KeyboardSpoolerHost() = default;

    virtual bool GetThrottle() const = 0;
    // Tells the host's listeners (throttle event, the new value) when the value changes.
    virtual void SetThrottle(bool on) = 0;

    virtual void AddMessageForUser(const std::string& text, MessageStyle style) = 0;
};
