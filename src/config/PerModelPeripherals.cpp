/*
 * Keeps one mask per model, with an absent model reading as 0.
 */
#include "config/PerModelPeripherals.h"

void PerModelPeripherals::Set(uint32_t model, int32_t mask)
{
    // An absent model gains an entry here even for mask 0, which leaves the flag as it was.
    int32_t& stored = m_masks.try_emplace(model, 0).first->second;
    if (stored == mask)
        return;
    stored = mask;
    m_changed = true;
}

int32_t PerModelPeripherals::GetMask(MachineModel model) const
{
    const auto found = m_masks.find(static_cast<uint32_t>(model));
    return found == m_masks.end() ? 0 : found->second;
}
