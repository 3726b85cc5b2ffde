#pragma once

#include "snapshots/SnapshotWriter.h"

// The writer of .sp snapshots (the layout is the reader's, SnapshotReaderSP): the 16K's 16 KB or
// the 48K's 48 KB from $4000, status bit 5 always set. The 128K models have no .sp form.
class SnapshotWriterSP : public SnapshotWriter
{
public:
    static constexpr size_t kHeaderSize = 38;

    explicit SnapshotWriterSP(SnapshotHost& host);

    TQError Write() override;
};
