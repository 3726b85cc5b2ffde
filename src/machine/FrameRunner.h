#pragma once

#include <cstdint>

class Machine;

// How one call of the frame runner ended.
struct FrameRunResult
{
    enum class Outcome
    {
        frame_ended,         // "Frame end" ran and the event list was rebased
        no_events,           // nothing left to run before the frame length
        breakpoint,          // a breakpoint stopped the CPU; token holds its id
        recorded_frame_done, // an input recording's fetch countdown ended the frame
    };

    Outcome outcome = Outcome::no_events;
    uint64_t token = 0;
    // 65,536 DD/FD prefixes in a row were met; the frame went on, the host should pause.
    bool ddfdLoop = false;
};

// Drives one frame of a machine: the CPU runs up to the entry at the event list's cursor, its
// execution state is acted on, and every entry due by the CPU's counter runs, until the list
// reports the frame's end. The host marks the frame start and, during playback, arms the CPU's
// fetch countdown before calling; pausing and telling listeners about a breakpoint are the host's.
class FrameRunner
{
public:
    // recording_playing: the frame ends at the fetch countdown, not at the frame length.
    static FrameRunResult RunFrame(Machine& machine, bool recording_playing);
};
