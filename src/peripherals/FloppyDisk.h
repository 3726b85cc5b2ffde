#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/TQError.h"

class DataSource;

// The identity of a sector (cylinder C, head H, record R, size code N) with the two status bytes
// its image records for it.
struct SectorId
{
    uint8_t C = 0;
    uint8_t H = 0;
    uint8_t R = 0;
    uint8_t N = 0;
    uint8_t ST1 = 0;
    uint8_t ST2 = 0;
};

// One sector of a track: every stored copy of its data, one after another (a weak sector is
// stored several times and each read delivers the next copy).
struct FloppySector
{
    std::vector<uint8_t> data;
    uint64_t lastAccess = 0;
    uint8_t accessed = 0;
    uint8_t C = 0;
    uint8_t H = 0;
    uint8_t R = 0;
    uint8_t N = 0;
    uint8_t ST1 = 0;
    uint8_t ST2 = 0;
    uint8_t copies = 1;
    uint8_t nextCopy = 0;
    bool written = false;
};

// One track of one side, its sectors in the order of the image's sector list. A size of 0 marks a
// track the image does not hold.
struct FloppyTrack
{
    std::vector<FloppySector> sectors;
    uint16_t sizeInImage = 0;
    uint16_t sectorSize = 0;
    uint8_t track = 0;
    uint8_t side = 0;
    uint8_t sectorCount = 0;
    uint8_t gapLength = 0;
    uint8_t filler = 0;
    bool formatted = false;
};

// The disk in a +3 drive: a DSK image (standard "MV - CPC" or extended "EXTENDED CPC DSK File")
// read once and kept in memory; writes and formats change only the memory copy, and leaving a
// changed disk (eject, replace, the end of the run) warns that the changes are not saved.
//
// Layout (little-endian): a 256-byte disk information block (signature, creator at 34, tracks at
// 48, sides at 49, the standard image's track size at 50, the extended image's size table / 256
// from 52, one byte per track block), then the track blocks in the order track 0 side 0, track 0
// side 1, track 1 side 0, ... Each present block starts with a 256-byte "Track-Info\r\n" block
// (track 16, side 17, N 20, sector count 21, gap 22, filler 23, 8-byte sector entries from 24:
// C H R N ST1 ST2 and, in extended images, the stored length), followed by the sector data.
class FloppyDisk
{
public:
    static constexpr uint64_t kMaximumImageSize = 0x200000;
    static constexpr uint32_t kMaximumTracks = 204;

    FloppyDisk();
    FloppyDisk(const FloppyDisk& other);
    FloppyDisk& operator=(const FloppyDisk& other);
    ~FloppyDisk();

    // Replaces the contents by the image; on failure the disk is left empty. not_found when the
    // source cannot be read or is larger than 2 MiB; snapshot_bad_size, not_supported or
    // bad_snapshot for an image that is too short, unknown or damaged (logged with "[DSKI] ").
    [[nodiscard]] TQError LoadDSK(std::shared_ptr<DataSource> source);
    // Empties the disk; a disk that was written or formatted warns that its changes are lost.
    void Clear();
    // The data of the first sector with the id's R on that track and side (the next copy when it
    // has several); false when there is none.
    bool ReadSector(std::vector<uint8_t>& out, const SectorId& id, uint8_t track, uint8_t side,
                    uint64_t time);
    // Prepares a track for formatting: its sectors removed, or a new record in image order.
    void GetOrAddTrack(uint8_t sector_count, uint8_t gap_length, uint8_t filler, uint8_t n,
                       uint8_t track, uint8_t side);
    // Formats one sector slot of a prepared track; false when the track has no record. Logging is
    // the controller's choice.
    bool FormatTrack(const SectorId& id, uint8_t track, uint8_t side, uint8_t slot, uint64_t time,
                     bool logging = false);
    // Writes over the data of the first sector with that R on the first record of that track and
    // side (as many bytes as both hold) and gives it a deleted or a normal data mark; false, and
    // nothing written, when there is no such sector.
    bool WriteSector(std::span<const uint8_t> data, uint8_t r, uint8_t track, uint8_t side,
                     bool deleted, uint64_t time);
    void Describe(std::vector<std::string>& lines) const;

    bool IsInserted() const { return m_inserted; }
    bool IsModified() const { return m_modified; }
    bool IsWriteProtected() const { return m_writeProtected; }
    // A disk that another file named stays write-protected, whatever its file allows.
    void SetWriteProtected(bool on) { m_writeProtected = on; }
    bool IsImageLocked() const { return m_imageLocked; }
    const std::string& GetCreator() const { return m_creator; }
    uint8_t GetTrackCount() const { return m_tracks; }
    uint8_t GetSideCount() const { return m_sides; }
    uint16_t GetTrackSize() const { return m_trackSize; }
    const std::vector<FloppyTrack>& GetTracks() const { return m_trackList; }
    // The first record of that track and side; null when there is none.
    const FloppyTrack* FindTrack(uint8_t track, uint8_t side) const;
    const DataSource& GetSource() const { return *m_source; }

private:
    FloppyTrack* FindTrackRecord(uint8_t track, uint8_t side);
    TQError ParseDSKHeader(std::span<const uint8_t> image);
    TQError ParseTracks(std::span<const uint8_t> image);
    TQError ParseTrackInfo(std::span<const uint8_t> image, size_t index);
    // The block of track record index within the image; empty when it would pass the end.
    std::span<const uint8_t> GetTrackData(std::span<const uint8_t> image, size_t index) const;

    bool m_inserted = false;
    bool m_modified = false;
    bool m_writeProtected = false;
    bool m_imageLocked = false;
    bool m_extended = false;
    std::string m_creator;
    uint8_t m_tracks = 0;
    uint8_t m_sides = 0;
    uint16_t m_trackSize = 0;
    std::vector<FloppyTrack> m_trackList;
    std::shared_ptr<DataSource> m_source;
};

// "C: c, H: h, R: r, N: n" in decimal, for diagnostics.
std::string FormatCHRN(const SectorId& id);
