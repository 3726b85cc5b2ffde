#pragma once

// The common root of the snapshot readers and writers.
class SnapshotBase
{
public:
    SnapshotBase() = default;
    virtual ~SnapshotBase();
    SnapshotBase(const SnapshotBase&) = delete;
    SnapshotBase& operator=(const SnapshotBase&) = delete;
};
