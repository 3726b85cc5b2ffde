#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TQError.h"

class DataSource;
class SnapshotHost;

// One recorded frame: the instruction fetches from one frame boundary to the next and the byte
// every port read returned, in order. The fetch count is 0 while the frame is open.
struct RZXFrameRecord
{
    std::vector<uint8_t> inputs;
    uint16_t fetches = 0;
};

// One piece of a recording kept in memory: a snapshot of the machine (the start of the recording,
// a rollback point or the final state) or the frames recorded after one. The first part of a
// recording is a snapshot part, and every input part follows a snapshot part.
struct RZXPart
{
    enum Kind : uint32_t
    {
        snapshot = 0,
        input = 1,
    };
    enum SnapshotKind : uint32_t
    {
        not_snapshot = 0,
        start_snapshot = 1,
        // A rollback point, or the final snapshot of a stopped recording.
        rollback_snapshot = 2,
    };

    // A snapshot part's data is an empty in-memory source named "rzxpart-<id>.szx"; an input
    // part's an empty source. recordedAt is the UTC time now, empty when it cannot be had.
    RZXPart(Kind kind, uint32_t id);

    // Fills a snapshot part with the SZX image of the host's machine. not_supported without an SZX
    // writer, the writer's error, or error_generating_snapshot when it wrote nothing; the part is
    // unchanged on failure.
    [[nodiscard]] TQError CaptureSnapshot(SnapshotKind kind, SnapshotHost& host);

    // "YYYY-MM-DDTHH:MM:SS" of the system clock in UTC; empty when the conversion fails.
    static std::string RecordedAtNow();

    Kind kind;
    uint32_t id;
    // Input part: the CPU's T-state within its frame when the part was made.
    uint32_t startTState = 0;
    std::shared_ptr<DataSource> snapshotData;
    SnapshotKind snapshotKind = not_snapshot;
    std::vector<RZXFrameRecord> frames;
    std::string recordedAt;
    // Snapshot part: the CPU's interrupt line was asserted when it was taken (the image does not
    // say so; a recording resumed from it puts the line back).
    bool interruptAsserted = false;
};
