#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "snapshots/SnapshotReader.h"

// The reader of .slt files: a Z80 snapshot followed by level data that the running program asks
// for (ED FB with the level in A and the destination in HL) instead of loading it from tape.
// After the Z80 part, where its decode stopped: the signature 00 00 00 "SLT", a table of 8-byte
// entries (type, level, 32-bit length; type 0 ends it, type 1 is a level, others are skipped and
// have no data), then the data of the levels back to back in table order, each ED ED run-length
// packed and expanding to at most 64 KB.
class SnapshotReaderSLT : public SnapshotReader
{
public:
    static constexpr uint32_t kLevelSize = 65536;

    SnapshotReaderSLT(SnapshotHost& host, std::shared_ptr<DataSource> source);
    ~SnapshotReaderSLT() override;

    TQError Decode() override;
    // Expands the level into memory from the address on, through the write pages of the moment
    // (wrapping at $FFFF; ROM takes nothing). not_found for a level the file lacks, bad_snapshot
    // when its data expands beyond 64 KB (memory is then left alone).
    TQError LoadLevel(uint16_t address, uint8_t level) override;

    struct Level
    {
        uint64_t offset = 0; // of the data in the file
        uint32_t length = 0;
        uint16_t level = 0;
    };
    const std::vector<Level>& GetLevels() const { return m_levels; }

private:
    std::vector<Level> m_levels;
};
