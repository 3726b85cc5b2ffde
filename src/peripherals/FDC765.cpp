#include "peripherals/FDC765.h"

#include <algorithm>
#include <cctype>

#include "config/Config.h"
#include "foundation/DataSource.h"
#include "foundation/Logger.h"
#include "machine/HostServices.h"
#include "machine/Machine.h"

namespace
{

bool SamePathIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      {
                          return std::tolower(static_cast<unsigned char>(x)) ==
                                 std::tolower(static_cast<unsigned char>(y));
                      });
}

} // namespace

FDC765::FDC765(Machine& machine, uint8_t unit_mask)
    : m_machine(machine), m_unitMask(static_cast<uint8_t>(unit_mask & 3)),
      m_logLevel(Config::Get().FloppyLogLevel)
{
    for (uint8_t unit = 0; unit < kUnitCount; ++unit)
        m_drives[unit].SetUnit(unit);
}

FDC765::~FDC765()
{
    for (FloppyDrive& drive : m_drives)
    {
        if (drive.IsPresent())
            drive.EjectDisk();
    }
}

void FDC765::Log(int32_t level, const std::string& text) const
{
    if (m_logLevel >= level)
        Logger::Get().Write(0, "[FDC ] " + text);
}

void FDC765::DumpDrives(std::vector<std::string>& lines) const
{
    for (const FloppyDrive& drive : m_drives)
    {
        if (drive.IsPresent())
            drive.Describe(lines);
    }
}

void FDC765::SetPower(bool on)
{
    Log(1, on ? "Powered on" : "Powered off");
    m_power = on;
    UpdateReadyStates();
}

void FDC765::ServiceFrameEnd()
{
    m_logLevel = Config::Get().FloppyLogLevel;
    UpdateReadyStates();
}

void FDC765::UpdateReadyStates()
{
    for (FloppyDrive& drive : m_drives)
    {
        const bool ready = m_power && drive.IsPresent() && drive.GetDisk().IsInserted();
        if (ready == drive.IsReady())
            continue;
        drive.SetReady(ready);
        drive.SetInterruptPending(true);
        drive.SetST0(static_cast<uint8_t>(drive.GetUnit() | 0xC0));
        Log(1, "Unit " + std::to_string(drive.GetUnit()) + " has a new ready state of " +
                   (ready ? "true" : "false"));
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

TQError FDC765::CheckUnitAvailable(uint8_t unit) const
{
    if (unit >= kUnitCount)
        return TQError::bad_param;
    const FloppyDrive& drive = m_drives[unit];
    if (!drive.IsPresent())
        return TQError::not_found;
    if (drive.GetState() != FloppyDrive::State::idle || m_power)
        return TQError::device_busy;
    return TQError::ok;
}

TQError FDC765::IsImageInAnotherDrive(uint8_t unit, const std::string& path) const
{
    for (const FloppyDrive& drive : m_drives)
    {
        if (drive.GetUnit() == unit || !drive.IsPresent() || !drive.GetDisk().IsInserted())
            continue;
        if (SamePathIgnoringCase(drive.GetDisk().GetSource().GetFullPath(), path))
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
