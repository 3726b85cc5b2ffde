#pragma once

#include <string_view>
#include <vector>

#include "config/SnapCustomRecord.h"

// The per-file customisations in the order they were added (at most one per digest when filled
// through Set), with the flag that tells the serialiser to write them back.
class SnapCustomList
{
public:
    // Adds the record, or replaces the stored record of the same digest when any field differs.
    // An equal record changes nothing, not even the flag.
    void Set(SnapCustomRecord record);

    // The two files that ship with customisations; everything else is dropped. Marks the list
    // changed.
    void SetBuiltIns();

    // Empties the list without touching the flag (the serialiser refills it from the database).
    void Clear() { m_records.clear(); }

    // The first record with exactly this digest (byte for byte), or null.
    const SnapCustomRecord* Find(std::string_view digest) const;

    const std::vector<SnapCustomRecord>& GetRecords() const { return m_records; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

private:
    std::vector<SnapCustomRecord> m_records;
    bool m_changed = false;
};
