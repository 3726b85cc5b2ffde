/*
 * Holds the file lists and text histories in two arrays and finds them by rec_type through two
 * parallel arrays of numbers.
 */
#include "config/RecentLists.h"

#include <algorithm>
#include <cstddef>

// The order follows kHistoryTypes, so the history built with 100 is the one under rec_type 7.
RecentLists::RecentLists()
    : m_histories{TextHistory(100), TextHistory(20), TextHistory(20), TextHistory(20),
                  TextHistory(20),  TextHistory(20), TextHistory(20)}
{
}

void RecentLists::SetDefaults()
{
    for (RecentFiles& list : m_recentFiles)
    {
        // RemoveAll and not Clear, so that the emptying is noted as a change; a list already empty
        // is left unmarked.
        if (list.GetCount() != 0)
            list.RemoveAll();
    }
    for (TextHistory& history : m_histories)
    {
        if (history.GetCount() != 0)
            history.SetChanged(true);
    }
}

namespace
{

template <typename Lists, typename Types>
auto* FindList(Lists& lists, const Types& types, int32_t rec_type)
{
    // The position of the number is the index of the list: rec_type 8 stands at position 1 and
    // gives lists[1]. The number and list arrays must therefore keep the same order.
    const auto found = std::find(types.begin(), types.end(), rec_type);
    return found == types.end() ? nullptr : &lists[static_cast<std::size_t>(found - types.begin())];
}

} // namespace

RecentFiles* RecentLists::GetRecentFiles(int32_t rec_type)
{
    return FindList(m_recentFiles, kFileListTypes, rec_type);
}

const RecentFiles* RecentLists::GetRecentFiles(int32_t rec_type) const
{
    return FindList(m_recentFiles, kFileListTypes, rec_type);
}

TextHistory* RecentLists::GetTextHistory(int32_t rec_type)
{
    return FindList(m_histories, kHistoryTypes, rec_type);
}

const TextHistory* RecentLists::GetTextHistory(int32_t rec_type) const
{
    return FindList(m_histories, kHistoryTypes, rec_type);
}
