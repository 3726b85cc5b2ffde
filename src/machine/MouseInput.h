#pragma once

#include <cstdint>

// The host's record of the pointing device, which the mouse interfaces read through the machine's
// mouse-input pointer: the position in the interface's own counts (it wraps as the hardware's
// 8-bit counters do) and the two buttons.
struct MouseInput
{
    int32_t x = 0;
    int32_t y = 0;
    bool firstButton = false;
    bool secondButton = false;
};
