/*
 * Records message ids in a set and flags just the calls that alter it.
 */
#include "config/MessagesShown.h"

void MessagesShown::Add(int32_t id)
{
    if (m_ids.insert(id).second)
        m_changed = true;
}

void MessagesShown::Clear()
{
    if (m_ids.empty())
        return;
    m_ids.clear();
    m_changed = true;
}
