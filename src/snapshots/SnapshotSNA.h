#pragma once

#include <memory>

#include "snapshots/SnapshotReader.h"

// The reader of .sna snapshots: a 27-byte register header and the RAM of a 48K (no PC: it is on the
// stack) or of a Spectrum 128 (PC, the $7FFD value and the remaining RAM pages after the first
// 48 KB). The length of the file alone tells the two apart.
class SnapshotSNA : public SnapshotReader
{
public:
    static constexpr uint64_t kHeaderSize = 27;
    static constexpr uint64_t k48KSize = 49179;
    static constexpr uint64_t k128KSize = 131103;

    SnapshotSNA(SnapshotHost& host, std::shared_ptr<DataSource> source);

    TQError Decode() override;
};
