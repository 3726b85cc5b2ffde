#pragma once

#include <cstdint>
#include <memory>

#include "snapshots/SnapshotReader.h"

// The reader of .rom files: a ZX Interface 2 cartridge, 16 KB from $0000 with no header. A new 48K
// gets an Interface 2 whose cartridge holds the file (a shorter file is padded with 0xFF, a longer
// one cut) paged in over the Spectrum's ROM, so the machine starts in the cartridge.
class SnapshotReaderROM : public SnapshotReader
{
public:
    static constexpr uint64_t kCartridgeSize = 16384;

    SnapshotReaderROM(SnapshotHost& host, std::shared_ptr<DataSource> source);

    TQError Decode() override;
};
