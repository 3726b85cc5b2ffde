#include "peripherals/FloppyDrive.h"

#include "foundation/Logger.h"

FloppyDrive::FloppyDrive() = default;
FloppyDrive::~FloppyDrive() = default;

bool FloppyDrive::RotateDisk(SectorId& id, bool& id_passed, bool logging)
{
    if (logging)
        Logger::Get().Write(LogSeverity::info, "[FLPD] RotateDisk");
    id_passed = false;
    const FloppyTrack* track = m_disk.FindTrack(m_headPosition, m_currentHead);
    const size_t count = track != nullptr ? track->sectorCount : 0;
    if (count > 0)
    {
        if (m_overIndexHole)
        {
            m_overIndexHole = false;
        }
        else if (m_sectorSlot < count)
        {
            if (m_sectorSlot < track->sectors.size())
            {
                const FloppySector& sector = track->sectors[m_sectorSlot];
                id = SectorId{sector.C, sector.H, sector.R, sector.N, sector.ST1, sector.ST2};
                id_passed = true;
            }
            ++m_sectorSlot;
        }
        if (m_sectorSlot >= count)
        {
            m_sectorSlot = 0;
            m_overIndexHole = true;
        }
    }
    if (logging)
    {
        Logger::Get().Write(LogSeverity::info,
                            "[FLPD] Rotating disk. New sector = " + std::to_string(m_sectorSlot) +
                                ". Over hole? " + (m_overIndexHole ? "true" : "false"));
    }
    return count == 0 || m_overIndexHole;
}

void FloppyDrive::EjectDisk()
{
    const bool had_disk = m_disk.IsInserted();
    m_disk.Clear();
    if (!had_disk)
        return;
    m_headPosition = 0;
    m_sectorSlot = 0;
    m_overIndexHole = true;
}

void FloppyDrive::SetPresent(bool present)
{
    if (!present)
    {
        EjectDisk();
        m_present = false;
        return;
    }
    m_state = State::idle;
    m_stepCount = 0;
    m_interruptPending = false;
    m_busy = false;
    m_ready = false;
    m_ncn = 0;
    m_pcn = 0;
    m_st0 = 0;
    m_lastStepTime = 0;
    m_present = true;
}

void FloppyDrive::Describe(std::vector<std::string>& lines) const
{
    const std::string title = "Disk Drive #" + std::to_string(m_unit);
    const std::string rule(title.size(), '-');
    lines.push_back(rule);
    lines.push_back(title);
    lines.push_back(rule);
    lines.push_back("      Current Head: " + std::to_string(m_currentHead));
    lines.push_back("     Head Position: " + std::to_string(m_headPosition));
    lines.push_back(" Max Head Position: " + std::to_string(m_maxHeadPosition));
    lines.push_back(std::string("   Over Index Hole: ") + (m_overIndexHole ? "true" : "false"));
    m_disk.Describe(lines);
}

void FloppyDrive::LogDescription() const
{
    std::vector<std::string> lines;
    Describe(lines);
    for (const std::string& line : lines)
        Logger::Get().Write(LogSeverity::info, "[FLPD] " + line);
}
