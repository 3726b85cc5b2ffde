#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TQError.h"
#include "machine/FloppyControllerBase.h"
#include "peripherals/FloppyDrive.h"

class DataSource;
class Machine;

// The +3's uPD765A floppy disk controller with its four drive units (the +3 wires two: the unit
// mask is 1). The machine owns it; destroying it ejects every present drive's disk.
//
// This class holds the units, the motor power with the readiness it gives each unit, and disk
// insertion; the command, execution and result phases behind the status and data registers are
// not emulated here, so the model leaves those ports undecoded.
class FDC765 : public FloppyControllerBase
{
public:
    static constexpr uint8_t kUnitCount = 4;

    FDC765(Machine& machine, uint8_t unit_mask);
    ~FDC765() override;

    // --- FloppyControllerBase --------------------------------------------------------------------
    void DumpDrives(std::vector<std::string>& lines) const override;
    void SetPower(bool on) override;
    void ServiceFrameEnd() override;
    void SetDrivePresent(uint8_t unit, bool present) override;
    bool EjectDisk(uint8_t unit) override;

    // Loads a DSK image into the unit: bad_param for a unit above 3, not_found for an absent
    // unit, device_busy while the unit or the motor runs, in_use when another drive holds the same
    // image (paths compared ignoring case), else the image reader's result. A disk that went in
    // is described in the log and told to the host's listeners.
    [[nodiscard]] TQError InsertDisk(uint8_t unit, std::shared_ptr<DataSource> source);
    [[nodiscard]] TQError CheckUnitAvailable(uint8_t unit) const;
    [[nodiscard]] TQError IsImageInAnotherDrive(uint8_t unit, const std::string& path) const;
    // Readiness of each unit: motor on, present and a disk in; a change sets the unit's interrupt.
    void UpdateReadyStates();

    bool IsPowered() const { return m_power; }
    uint8_t GetUnitMask() const { return m_unitMask; }
    FloppyDrive& GetDrive(uint8_t unit) { return m_drives[unit & 3]; }
    const FloppyDrive& GetDrive(uint8_t unit) const { return m_drives[unit & 3]; }

private:
    void Log(int32_t level, const std::string& text) const;

    Machine& m_machine;
    uint8_t m_unitMask;
    bool m_power = false;
    int32_t m_logLevel = 0;
    std::array<FloppyDrive, kUnitCount> m_drives;
};
