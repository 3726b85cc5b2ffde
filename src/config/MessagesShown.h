#pragma once

#include <cstdint>
#include <set>

// The ids of the windowed program's one-time messages that the user has already seen.
class MessagesShown
{
public:
    // Adds the id when it is not there yet, marking the set changed.
    void Add(int32_t id);
    // Empties a set that holds ids and marks it changed; an empty set is left alone.
    void Clear();
    bool Contains(int32_t id) const { return m_ids.count(id) != 0; }

    const std::set<int32_t>& GetIds() const { return m_ids; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

private:
    std::set<int32_t> m_ids;
    bool m_changed = false;
};
