#pragma once

#include <cstdint>

// The input recorder as a machine sees it. While it records, the Spectrum models tell it where each
// recorded frame starts (the accepted interrupt, or the frame end when none can be accepted) and
// hand it the value of every port read after the machine has answered it.
class InputRecorder
{
public:
    virtual ~InputRecorder() = default;
    virtual bool IsRecording() const = 0;
    // Closes the open frame and opens the next one.
    virtual void OnFrameStart() = 0;
    virtual void AddPortRead(uint8_t value) = 0;
    // The frames held in the recording so far (the frame-start traces show it).
    virtual uint32_t GetRecordedFrameCount() const = 0;
};
