#include "config/SnapCustomList.h"

#include <algorithm>
#include <utility>

void SnapCustomList::Set(SnapCustomRecord record)
{
    const auto found =
        std::find_if(m_records.begin(), m_records.end(),
                     [&](const SnapCustomRecord& r) { return r.digest == record.digest; });
    if (found == m_records.end())
    {
        m_records.push_back(std::move(record));
        m_changed = true;
        return;
    }
    if (*found == record)
        return;
    *found = std::move(record);
    m_changed = true;
}

void SnapCustomList::SetBuiltIns()
{
    // Two recordings that only play back in step with the Kempston interface (PeripheralId 3)
    // attached to a 48K machine.
    m_records.clear();
    m_records.push_back({"3230c7bcb3b93a4564457ade419928150b8027b3", "Junglefever.rzx",
                         MachineModel::spectrum48, 8, "", false});
    m_records.push_back({"160651476ae451adc1671b8e024a80c097971a97", "Chuckie.rzx",
                         MachineModel::spectrum48, 8, "", false});
    m_changed = true;
}

const SnapCustomRecord* SnapCustomList::Find(std::string_view digest) const
{
    for (const SnapCustomRecord& record : m_records)
    {
        if (record.digest == digest)
            return &record;
    }
    return nullptr;
}
