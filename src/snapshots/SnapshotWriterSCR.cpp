#include "snapshots/SnapshotWriterSCR.h"

#include <cstring>

#include "machine/Canvas.h"
#include "models/Speccy.h"
#include "snapshots/SnapshotHost.h"

SnapshotWriterSCR::SnapshotWriterSCR(SnapshotHost& host, FileType type) : SnapshotWriter(host, type)
{
}

TQError SnapshotWriterSCR::Write()
{
    Speccy* speccy = dynamic_cast<Speccy*>(m_host.GetMachine());
    if (speccy == nullptr)
        return TQError::not_supported;

    if (m_fileType == FileType::scr)
    {
        AppendBlock(speccy->GetScreenMemory(), kSCRSize);
        return TQError::ok;
    }

    std::vector<uint8_t>& image = AppendZeroBlock(kMLTSize);
    const Canvas& canvas = *speccy->GetCanvas();
    for (uint32_t y = 0; y < 192; ++y)
    {
        const uint8_t* row = canvas.Row(y);
        std::memcpy(image.data() + BitmapOffset(y), row, 32);
        std::memcpy(image.data() + kBitmapSize + 32 * y, row + 32, 32);
    }
    return TQError::ok;
}
