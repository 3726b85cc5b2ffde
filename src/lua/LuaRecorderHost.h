#pragma once

#include <cstdint>
#include <filesystem>

#include "foundation/TQError.h"

class RZXRecorder;

// What the scripting layer reaches in the host's recorder: the input recording and the GIF
// recordings of the display.
class LuaRecorderHost
{
public:
    virtual ~LuaRecorderHost() = default;

    // The host's RZX recorder; null for a host without one.
    virtual RZXRecorder* GetInputRecordingRecorder() { return nullptr; }

    virtual TQError StartGIFRecording(const std::filesystem::path& path, int32_t fps,
                                      bool include_border) = 0;
    // Completes and drops the recorder; false when there was none.
    virtual bool StopGIFRecording() = 0;
    virtual bool IsRecordingGIF() const = 0;
    // Writes the current display as a GIF image of one frame.
    virtual TQError SaveGIF(const std::filesystem::path& path, bool include_border) = 0;
};
