// The DSK reader of FloppyDisk: standard and extended images, every offset checked against the
// image in 64-bit arithmetic before it is read.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "foundation/DataSource.h"
#include "foundation/Logger.h"
#include "peripherals/FloppyDisk.h"

namespace
{

constexpr uint64_t kDSKHeaderSize = 256;
constexpr uint64_t kTrackInfoSize = 256;
constexpr uint64_t kSectorListOffset = 24;
constexpr uint64_t kSectorEntrySize = 8;
constexpr std::string_view kStandardSignature = "MV - CPC";
constexpr std::string_view kExtendedSignature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
// Only the ten letters count: images made by some tools end the signature in two zero bytes where
// others put CR LF.
constexpr std::string_view kTrackInfoSignature = "Track-Info";

void LogError(const std::string& text)
{
    Logger::Get().Write(LogSeverity::error, "[DSKI] " + text);
}

bool StartsWith(std::span<const uint8_t> bytes, std::string_view text)
{
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

uint16_t Word(std::span<const uint8_t> bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

} // namespace

TQError FloppyDisk::LoadDSK(std::shared_ptr<DataSource> source)
{
    Clear();
    if (source == nullptr)
        return TQError::not_found;
    source->SetAcceptedExtensions({".dsk"});
    if (!source->Load(kMaximumImageSize) || source->GetData().size() > kMaximumImageSize)
    {
        // A file past the limit is there: say so rather than that nothing was found.
        std::error_code error;
        const bool too_large =
            source->GetStatus() == TQError::snapshot_bad_size ||
            (source->GetKind() == DataSourceKind::file &&
             std::filesystem::file_size(source->GetPath(), error) > kMaximumImageSize && !error);
        if (!too_large)
            return TQError::not_found;
        LogError("The disk image is larger than " + std::to_string(kMaximumImageSize) +
                 " bytes, the most a disk image may hold.");
        return TQError::snapshot_bad_size;
    }
    m_source = std::move(source);
    const TQError result = ParseDSKHeader(m_source->GetData());
    if (result != TQError::ok)
    {
        Clear();
        return result;
    }
    m_inserted = true;
    return TQError::ok;
}

TQError FloppyDisk::ParseDSKHeader(std::span<const uint8_t> image)
{
    if (image.size() < kDSKHeaderSize)
    {
        LogError("The disk image size (" + std::to_string(image.size()) +
                 ") is too small to be valid.");
        return TQError::snapshot_bad_size;
    }
    // A zip member cannot be written back, nor can a file without write permission.
    m_writeProtected = m_source->GetKind() == DataSourceKind::zip_member || m_source->IsReadOnly();
    if (StartsWith(image, kStandardSignature))
        m_extended = false;
    else if (StartsWith(image, kExtendedSignature))
        m_extended = true;
    else
    {
        LogError("Unrecognised .dsk header");
        return TQError::not_supported;
    }
    return ParseTracks(image);
}

TQError FloppyDisk::ParseTracks(std::span<const uint8_t> image)
{
    const auto creator = image.subspan(34, 14);
    m_creator.assign(creator.begin(), std::find(creator.begin(), creator.end(), uint8_t{0}));

    m_tracks = image[48];
    m_sides = image[49];
    if (m_tracks == 0 || m_tracks > kMaximumTracks)
    {
        LogError("The disk image has an invalid number of tracks (" + std::to_string(m_tracks) +
                 ")");
        return TQError::bad_snapshot;
    }
    if (m_sides == 0 || m_sides > 2)
    {
        LogError("The disk image has an invalid number of sides (" + std::to_string(m_sides) + ")");
        return TQError::bad_snapshot;
    }
    // The extended size table has room for 204 track blocks before offset 256.
    if (m_extended && static_cast<uint32_t>(m_tracks) * m_sides > kMaximumTracks)
    {
        LogError("The disk image's track size table (" +
                 std::to_string(static_cast<uint32_t>(m_tracks) * m_sides) + " entries for " +
                 std::to_string(m_tracks) + " tracks on " + std::to_string(m_sides) +
                 " sides) runs past its header, which holds " + std::to_string(kMaximumTracks) +
                 ".");
        return TQError::bad_snapshot;
    }

    const size_t count = static_cast<size_t>(m_tracks) * m_sides;
    m_trackList.assign(count, FloppyTrack{});
    m_trackSize = m_extended ? 0 : Word(image, 50);

    uint64_t end = kDSKHeaderSize;
    for (size_t index = 0; index < count; ++index)
    {
        const uint64_t size = m_extended ? static_cast<uint64_t>(image[52 + index]) * 256
                                         : static_cast<uint64_t>(m_trackSize);
        m_trackList[index].sizeInImage = static_cast<uint16_t>(size);
        end += size;
        if (end > image.size())
        {
            LogError("The data for track " + std::to_string(index) +
                     " would go off the end of the disk image.");
            return TQError::bad_snapshot;
        }
    }
    for (size_t index = 0; index < count; ++index)
    {
        if (const TQError result = ParseTrackInfo(image, index); result != TQError::ok)
            return result;
    }
    return TQError::ok;
}

std::span<const uint8_t> FloppyDisk::GetTrackData(std::span<const uint8_t> image,
                                                  size_t index) const
{
    uint64_t offset = kDSKHeaderSize;
    if (m_extended)
    {
        for (size_t before = 0; before < index; ++before)
            offset += m_trackList[before].sizeInImage;
    }
    else
    {
        offset += static_cast<uint64_t>(index) * m_trackSize;
    }
    const uint64_t size = m_trackList[index].sizeInImage;
    if (offset + size > image.size())
    {
        LogError("The data for logical track #" + std::to_string(index) +
                 " would go off the end of the disk image.");
        return {};
    }
    return image.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

TQError FloppyDisk::ParseTrackInfo(std::span<const uint8_t> image, size_t index)
{
    FloppyTrack& record = m_trackList[index];
    if (record.sizeInImage == 0)
    {
        record.track = static_cast<uint8_t>(index / m_sides);
        record.side = static_cast<uint8_t>(index % m_sides);
        record.sectorCount = 0;
        record.gapLength = 0;
        return TQError::ok;
    }
    const std::span<const uint8_t> block = GetTrackData(image, index);
    if (block.size() < kTrackInfoSize || !StartsWith(block, kTrackInfoSignature))
    {
        LogError("Bad or missing track info signature");
        return TQError::bad_snapshot;
    }
    // The sector list must lie within the 256-byte Track-Info block (29 entries at most).
    if (kSectorListOffset + kSectorEntrySize * block[21] > kTrackInfoSize)
    {
        LogError("The sector list of track " + std::to_string(index) + " (" +
                 std::to_string(block[21]) + " sectors) runs past its Track-Info block.");
        return TQError::bad_snapshot;
    }
    record.formatted = true;
    record.track = block[16];
    record.side = block[17];
    record.sectorSize = static_cast<uint16_t>(128u << std::min<uint8_t>(block[20], 8));
    record.sectorCount = block[21];
    record.gapLength = block[22];
    record.filler = block[23];
    record.sectors.assign(record.sectorCount, FloppySector{});

    // Sector data follows the Track-Info block, measured from the image's start.
    uint64_t position = static_cast<uint64_t>(block.data() - image.data()) + kTrackInfoSize;
    for (size_t g = 0; g < record.sectorCount; ++g)
    {
        const auto entry = block.subspan(kSectorListOffset + kSectorEntrySize * g, 8);
        FloppySector& sector = record.sectors[g];
        sector.C = entry[0];
        sector.H = entry[1];
        sector.R = entry[2];
        sector.N = entry[3];
        sector.ST1 = entry[4];
        sector.ST2 = entry[5];
        const uint64_t size = 128u << std::min<uint8_t>(sector.N, 8);
        uint64_t stored = size;
        uint64_t copies = 1;
        if (m_extended)
        {
            stored = Word(entry, 6);
            if (stored > size && stored % size == 0)
                copies = stored / size;
        }
        const std::string where =
            "The data for sector #" + std::to_string(g) + ", track " + std::to_string(index);
        // The copy count is a byte: more copies than it holds cannot be read back in turn.
        if (copies > 255 || position + stored > image.size())
        {
            LogError(where + " exceeds the length of the disk image");
            return TQError::bad_snapshot;
        }
        sector.copies = static_cast<uint8_t>(copies);
        const uint64_t wanted = copies * size;
        const uint64_t taken = std::min(wanted, stored);
        const auto data = image.subspan(static_cast<size_t>(position), static_cast<size_t>(taken));
        sector.data.assign(data.begin(), data.end());
        sector.data.resize(static_cast<size_t>(wanted), record.filler);
        position += stored;
    }
    return TQError::ok;
}
