#include <memory>
#include <vector>

#include "FuzzEntries.h"
#include "foundation/DataSource.h"
#include "peripherals/FloppyDrive.h"

// The image read into a drive, described, every track turned past the head twice and every
// sector id that passes read back.
void fuzzentry::FloppyDiskDSK(Bytes bytes)
{
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(bytes), "fuzz.dsk");
    FloppyDrive drive;
    drive.SetPresent(true);
    if (drive.GetDisk().LoadDSK(source) != TQError::ok)
        return;
    std::vector<std::string> lines;
    drive.Describe(lines);
    std::vector<uint8_t> data;
    FloppyDisk& disk = drive.GetDisk();
    for (const FloppyTrack& track : std::vector<FloppyTrack>(disk.GetTracks()))
    {
        drive.SetHeadPosition(track.track);
        drive.SetCurrentHead(track.side);
        for (size_t turn = 0; turn < 2 * (static_cast<size_t>(track.sectorCount) + 1); ++turn)
        {
            SectorId id;
            bool passed = false;
            (void)drive.RotateDisk(id, passed);
            if (passed)
                (void)disk.ReadSector(data, id, track.track, track.side, turn);
        }
    }
}
