#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the machine needs of the +3 floppy controller it owns: destruction with the machine, the
// motor power from the paging port, the service at each frame end that brings the controller up
// to the machine's time, the presence of its drive units, emptying a drive, and a description of
// each present drive for the state dump.
class FloppyControllerBase
{
public:
    virtual ~FloppyControllerBase() = default;
    virtual void DumpDrives(std::vector<std::string>& lines) const = 0;
    virtual void SetPower(bool on) = 0;
    virtual void ServiceFrameEnd() = 0;
    virtual void SetDrivePresent(uint8_t unit, bool present) = 0;
    // Takes the disk out of the unit; true when one was in it.
    virtual bool EjectDisk(uint8_t unit) = 0;
};
