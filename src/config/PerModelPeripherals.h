#pragma once

#include <cstdint>
#include <map>

#include "foundation/NameTables.h"

// The add-on peripherals attached to every new machine of a model: a mask per model, bit n standing
// for PeripheralId n. Models are ordered as unsigned numbers, the order in which they are stored.
class PerModelPeripherals
{
public:
    // Makes an entry (mask 0) for a model that has none, then stores the mask; the changed flag is
    // set only when the stored mask actually changes.
    void Set(uint32_t model, int32_t mask);

    // The mask of the model; 0 when the model has no entry.
    int32_t GetMask(MachineModel model) const;

    // Empties the map without touching the flag.
    void Clear() { m_masks.clear(); }

    const std::map<uint32_t, int32_t>& GetMasks() const { return m_masks; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

private:
    std::map<uint32_t, int32_t> m_masks;
    bool m_changed = false;
};
