#pragma once

#include <cstdint>
#include <string>

#include "foundation/MessageStyle.h"

// One message waiting in a host's queue for the front end to show.
struct UserMessage
{
    std::string text; // UTF-8; several lines are separated by "\n"
    MessageStyle style = MessageStyle::info;
    int32_t flags = 0; // only scripts set it; carried through untouched
};
