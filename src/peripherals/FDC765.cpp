// The controller object: its units, disk insertion, the command table's names and the
// diagnostics every concern shares.

#include "peripherals/FDC765.h"

#include <array>
#include <cstdio>

#include "foundation/DataSource.h"
#include "foundation/Logger.h"
#include "machine/HostServices.h"
#include "machine/Machine.h"

FDC765::FDC765(Machine& machine, uint8_t unit_mask)
    : m_machine(machine), m_unitMask(static_cast<uint8_t>(unit_mask & 3)),
      m_logLevel(machine.GetSettings().logging.floppy)
{
    for (uint8_t unit = 0; unit < kUnitCount; ++unit)
        m_drives[unit].SetUnit(unit);
    EnterStandby(true);
}

FDC765::~FDC765()
{
    for (FloppyDrive& drive : m_drives)
    {
        if (drive.IsPresent())
            drive.EjectDisk();
    }
}

void FDC765::Log(const std::string& text) const
{
    Logger::Get().Write(LogSeverity::info, "[FDC ] " + text);
}

std::string FDC765::Hex(uint64_t value, int width)
{
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "%0*llX", width,
                  static_cast<unsigned long long>(value));
    return text.data();
}

uint64_t FDC765::Now() const
{
    return m_machine.GetAbsoluteTStates();
}

void FDC765::NotifySector() const
{
    if (HostServices* host = m_machine.GetHost())
        host->NotifyListeners(HostEvent::floppy_sector, m_unit & m_unitMask);
}

void FDC765::DumpDrives(std::vector<std::string>& lines) const
{
    for (const FloppyDrive& drive : m_drives)
    {
        if (drive.IsPresent())
            drive.Describe(lines);
    }
}

void FDC765::SetDrivePresent(uint8_t unit, bool present)
{
    if (unit < kUnitCount)
        m_drives[unit].SetPresent(present);
}

bool FDC765::EjectDisk(uint8_t unit)
{
    if (unit >= kUnitCount || !m_drives[unit].GetDisk().IsInserted())
        return false;
    m_drives[unit].EjectDisk();
    return true;
}

TQError FDC765::CheckUnitIdle(uint8_t unit) const
{
    if (unit >= kUnitCount)
        return TQError::bad_param;
    if (m_phase != Phase::idle)
        return TQError::device_busy;
    const FloppyDrive& drive = m_drives[unit];
    if (!drive.IsPresent())
        return TQError::not_found;
    if (drive.GetState() != FloppyDrive::State::idle)
        return TQError::device_busy;
    return TQError::ok;
}

TQError FDC765::CheckInsertionBeforeReset(uint8_t unit, const std::string& path) const
{
    // A reset switches the motor off, so the motor is not among these checks.
    if (const TQError result = CheckUnitIdle(unit); result != TQError::ok)
        return result;
    return IsImageInAnotherDrive(unit, path);
}

TQError FDC765::CheckUnitAvailable(uint8_t unit) const
{
    if (const TQError result = CheckUnitIdle(unit); result != TQError::ok)
        return result;
    return m_power ? TQError::device_busy : TQError::ok;
}

TQError FDC765::IsImageInAnotherDrive(uint8_t unit, const std::string& path) const
{
    // Linux names are case-sensitive: only the same full path is the same image.
    for (const FloppyDrive& drive : m_drives)
    {
        if (drive.GetUnit() == unit || !drive.IsPresent() || !drive.GetDisk().IsInserted())
            continue;
        if (drive.GetDisk().GetSource().GetFullPath() == path)
            return TQError::in_use;
    }
    return TQError::ok;
}

TQError FDC765::InsertDisk(uint8_t unit, std::shared_ptr<DataSource> source)
{
    if (const TQError result = CheckUnitAvailable(unit); result != TQError::ok)
        return result;
    if (source == nullptr)
        return TQError::not_found;
    if (const TQError result = IsImageInAnotherDrive(unit, source->GetFullPath());
        result != TQError::ok)
        return result;
    FloppyDrive& drive = m_drives[unit];
    if (const TQError result = drive.GetDisk().LoadDSK(std::move(source)); result != TQError::ok)
        return result;
    drive.LogDescription();
    if (HostServices* host = m_machine.GetHost())
        host->NotifyListeners(HostEvent::disk_changed, unit);
    return TQError::ok;
}

std::string FDC765::CommandName(uint8_t code)
{
    if (const CommandInfo* info = FindCommand(code))
        return info->name;
    return "Unknown command #" + std::to_string(code);
}
