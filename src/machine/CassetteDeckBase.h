#pragma once

#include <cstdint>

// The part of the host's tape deck that the machine's "Tape Edge" and "Start Tape" handlers read
// and write. The deck derives from it and supplies the next edge.
class CassetteDeckBase
{
public:
    // Pulse phases the handlers test.
    static constexpr uint16_t kPhaseStopped = 13;
    static constexpr uint16_t kPhaseStoppedAtEnd = 14;
    static constexpr uint16_t kPhaseRecording = 17;

    virtual ~CassetteDeckBase() = default;

    // Works out the next pulse and schedules "Tape Edge" for it (one-shot, at the current frame
    // T-state plus the pulse length minus the edge lateness), moving to the next block at a block's
    // end and reporting progress.
    virtual void OnEdge() = 0;
    // Tells the host's listeners the deck's state when it changed.
    virtual void SendStateEvent() = 0;
    // Ends playing where the tape stands. A deck that only has a phase is halted in place.
    virtual void Stop()
    {
        if (IsStoppedOrRecording())
            return;
        pulsePhase = kPhaseStopped;
        startPending = false;
        SendStateEvent();
    }

    bool IsStoppedOrRecording() const
    {
        return pulsePhase == kPhaseStopped || pulsePhase == kPhaseStoppedAtEnd ||
               pulsePhase == kPhaseRecording;
    }

    uint16_t pulsePhase = kPhaseStopped;
    uint64_t previousEdgeTime = 0; // absolute T-state; 0 before the first edge
    // How many T-states the last edge came after its scheduled time; the next pulse is shortened
    // by it so the edges keep to the block's timing on average.
    int32_t edgeLateness = 0;
    int32_t scheduledInterval = 0; // T-states from the previous edge to this edge's scheduled time
    int32_t edgesLeft = 0;
    bool earLevel = false;
    bool startPending = false; // paused: the pending edge still fires, nothing more is scheduled
};
