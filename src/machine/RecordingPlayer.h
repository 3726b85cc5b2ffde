#pragma once

#include <cstdint>

#include "machine/FrameEndObserver.h"

// The player of an input recording as a machine sees it while the recording drives it: every port
// read is answered with the next recorded value, and the frame end is the player's to check. The
// machine then neither raises nor releases its INT line by itself.
class RecordingPlayer : public FrameEndObserver
{
public:
    virtual uint8_t ReadPort(uint16_t port) = 0;
};
