#pragma once

#include <cstdint>
#include <memory>

#include "snapshots/SnapshotReader.h"

// The reader of .sp snapshots, a 16K or 48K: a 38-byte header ("SP", the length and start address
// of the memory block, BC, DE, HL, AF, IX, IY, BC', DE', HL', AF', R, I, SP, PC, a reserved word,
// the border colour, a reserved byte, the status word: bit 0 IFF1, bit 2 IFF2, bit 3 IM 0 (ahead
// of bit 1, IM 2; neither: IM 1)), then the memory from the start address on. RAM the block does
// not cover reads 0; a block ending above $8000 makes a 48K.
class SnapshotReaderSP : public SnapshotReader
{
public:
    static constexpr uint64_t kHeaderSize = 38;

    SnapshotReaderSP(SnapshotHost& host, std::shared_ptr<DataSource> source);

    TQError Decode() override;
};
