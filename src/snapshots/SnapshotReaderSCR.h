#pragma once

#include <cstdint>
#include <memory>

#include "snapshots/SnapshotReader.h"

// The reader of Spectrum screen files, .scr and .mlt alike: the size decides the kind. 6,912 bytes
// are a copy of screen memory; 12,288 bytes are the same bitmap followed by one line of 32
// attributes per pixel row (a multicolour picture), of which screen memory keeps the last row of
// each character row while the display shows them all. The picture goes into the current Spectrum
// without touching its registers or paging (a new 48K only when there is no Spectrum); the border
// takes the picture's most frequent colour and the host pauses, so that the picture stays shown.
class SnapshotReaderSCR : public SnapshotReader
{
public:
    static constexpr uint64_t kSCRSize = 6912;
    static constexpr uint64_t kMLTSize = 12288;

    SnapshotReaderSCR(SnapshotHost& host, std::shared_ptr<DataSource> source);

    TQError Decode() override;
    bool CreatesMachine() const override { return false; }
};
