#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TQError.h"

class DataSource;

// What the machine and the host need of the +3 floppy controller the machine owns: destruction
// with the machine, the motor power from the paging port, the service at each frame end that
// brings the controller up to the machine's time, the presence of its drive units, emptying a
// drive, the two registers behind the disk ports, inserting an image, and a description of each
// present drive for the state dump.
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
    virtual uint8_t ReadStatusRegister() = 0;
    virtual uint8_t ReadDataRegister() = 0;
    virtual void WriteDataRegister(uint8_t value) = 0;
    // Loads a disk image into the unit; the image reader's result or the refusal of the unit.
    [[nodiscard]] virtual TQError InsertDisk(uint8_t unit, std::shared_ptr<DataSource> source) = 0;
    // The insertion checks a machine reset cannot change (the unit, a command in progress, a
    // moving head, the same image in another drive), so that a refusal leaves the machine as it
    // was.
    [[nodiscard]] virtual TQError CheckInsertionBeforeReset(uint8_t unit,
                                                            const std::string& path) const = 0;
};
