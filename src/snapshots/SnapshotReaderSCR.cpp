#include "snapshots/SnapshotReaderSCR.h"

#include <algorithm>
#include <string>
#include <utility>

#include "machine/Canvas.h"
#include "models/Speccy.h"
#include "snapshots/SnapshotWriterSCR.h"

namespace
{

constexpr const char* kSnapshotSCRTag = "[SCRR] ";
constexpr uint32_t kBitmapSize = 6144;

} // namespace

SnapshotReaderSCR::SnapshotReaderSCR(SnapshotHost& host, std::shared_ptr<DataSource> source)
    : SnapshotReader(host, FileType::scr, std::move(source))
{
}

TQError SnapshotReaderSCR::Decode()
{
    const std::span<const uint8_t> data = GetData();
    const uint64_t size = data.size();
    if (size != kSCRSize && size != kMLTSize)
    {
        Report(kSnapshotSCRTag, LogSeverity::error,
               "The snapshot is " + std::to_string(size) + " bytes in size. Expected " +
                   std::to_string(kSCRSize) + " or " + std::to_string(kMLTSize));
        return TQError::snapshot_bad_size;
    }

    Speccy* speccy = GetSpeccy();
    if (speccy == nullptr)
    {
        if (!CreateMachine(MachineModel::spectrum48) || (speccy = GetSpeccy()) == nullptr)
            return TQError::error_creating_machine;
    }
    MarkMachineTouched();

    // The displayed screen: page 5, or page 7 on a 128K model showing its second screen.
    uint8_t* screen = const_cast<uint8_t*>(speccy->GetScreenMemory());
    Canvas& canvas = *speccy->GetCanvas();
    if (size == kSCRSize)
    {
        std::copy_n(data.begin(), kSCRSize, screen);
        speccy->CaptureDisplay();
    }
    else
    {
        std::copy_n(data.begin(), kBitmapSize, screen);
        for (uint32_t y = 0; y < 192; ++y)
        {
            const auto bitmap = data.subspan(SnapshotWriterSCR::BitmapOffset(y), 32);
            const auto attributes = data.subspan(kBitmapSize + 32 * y, 32);
            if ((y & 7) == 7)
                std::copy(attributes.begin(), attributes.end(),
                          screen + kBitmapSize + 32 * (y >> 3));
            uint8_t* row = canvas.Row(y);
            std::copy(bitmap.begin(), bitmap.end(), row);
            std::copy(attributes.begin(), attributes.end(), row + 32);
        }
        speccy->SetDisplayChanged(true);
    }
    m_displaySet = true;

    // One border colour for the whole frame: the colour most of the picture shows.
    canvas.RestartBorderLog(0, canvas.CountColours());
    canvas.EndBorderFrame();
    m_pauseAfterLoad = true;
    return TQError::ok;
}
