#pragma once

#include <cstdint>

#include "snapshots/SnapshotWriter.h"

// The writer of Spectrum screen files, one class for both kinds:
//   .scr, 6,912 bytes: the displayed screen memory as it stands, bitmap then 768 attributes.
//   .mlt, 12,288 bytes: the bitmap in the same display-file order, then 192 rows of 32
//   attributes, one row per pixel line, as the display capture drew them (so a multicolour
//   picture keeps its colours).
// The bitmap of pixel row y starts at ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2).
class SnapshotWriterSCR : public SnapshotWriter
{
public:
    static constexpr size_t kSCRSize = 6912;
    static constexpr size_t kMLTSize = 12288;
    static constexpr size_t kBitmapSize = 6144;

    SnapshotWriterSCR(SnapshotHost& host, FileType type);

    TQError Write() override;

    // The display-file offset of a pixel row's 32 bitmap bytes.
    static constexpr uint32_t BitmapOffset(uint32_t y)
    {
        return ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2);
    }
};
