#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LogSeverity.h"
#include "foundation/MemView.h"
#include "snapshots/SnapshotReader.h"

// The reader of .zxs snapshots: a RIFF container of form "SNAP" whose chunks (id, 32-bit size,
// data, a pad byte after an odd size) carry the model ("fmtz", which replaces the machine), the
// registers ("rZ80"), the ports ("r048", "r128", "r+3 "), the RAM pages ("ram0".."ram7") and
// embedded tape and disk images ("tape", "dsk0", "dsk1"). Data chunks are stored as they are
// (compression type 0) or as a raw deflate stream after a 12-byte header holding the CRC-32 and
// the length of the payload (type 8). The $1FFD value reaches the machine last, and only when
// every chunk was read.
class SnapshotReaderZXS : public SnapshotReader
{
public:
    static constexpr uint64_t kHeaderSize = 12;
    static constexpr uint64_t kChunkHeaderSize = 8;
    static constexpr uint64_t kPageSize = 16384;
    // Payload bounds before anything is allocated: a RAM page, anything else.
    static constexpr uint64_t kMaximumPayload = 32ull * 1024 * 1024;
    static constexpr uint16_t kStored = 0;
    static constexpr uint16_t kDeflated = 8;

    SnapshotReaderZXS(SnapshotHost& host, std::shared_ptr<DataSource> source);
    ~SnapshotReaderZXS() override;

    TQError Decode() override;

private:
    TQError ParseChunk();
    TQError ParseFormatChunk(memview data, const std::string& id);
    TQError ParseRegistersChunk(memview data, const std::string& id);
    TQError Parse48KChunk(memview data, const std::string& id);
    TQError Parse128KChunk(memview data, const std::string& id);
    TQError ParsePlus3Chunk(memview data, const std::string& id);
    TQError ParseRAMChunk(memview data, const std::string& id);
    TQError ParseTapeChunk(memview data, const std::string& id);
    TQError ParseDiskChunk(memview data, const std::string& id);
    // The chunk's payload by the format's compression type, at most limit bytes.
    TQError DecompressChunk(memview data, const std::string& id, uint64_t limit,
                            std::vector<uint8_t>& payload);
    // 10 with the size message when the chunk holds fewer than minimum bytes.
    TQError CheckMinimum(memview data, const std::string& id, uint64_t minimum);
    void ReportListed(LogSeverity severity, const std::string& text);

    uint8_t m_pending1FFD = 0;
    bool m_has1FFD = false;
    uint16_t m_compression = kStored;
    uint64_t m_offset = kHeaderSize;
};
