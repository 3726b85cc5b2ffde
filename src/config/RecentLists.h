#pragma once

#include <array>
#include <cstdint>

#include "config/RecentFiles.h"
#include "config/TextHistory.h"

// The recent-file lists and the text histories of the configuration, each stored under its own
// rec_type: one object for the whole run, which every host adds to and the run writes back at its
// end.
class RecentLists
{
public:
    RecentLists();

    // The list stored under a rec_type; null for a number that is not one.
    RecentFiles* GetRecentFiles(int32_t rec_type);
    const RecentFiles* GetRecentFiles(int32_t rec_type) const;
    TextHistory* GetTextHistory(int32_t rec_type);
    const TextHistory* GetTextHistory(int32_t rec_type) const;

    // The factory reset: the file lists emptied; the histories keep their texts but are marked
    // changed, so that a write puts them back as they are.
    void SetDefaults();

private:
    // Stored under the rec_types 1, 8, 2, 3, 4, 5, 6, 10, 16, 15 and 7, 14, 9, 11, 12, 13, 17.
    static constexpr std::array<int32_t, 10> kFileListTypes{1, 8, 2, 3, 4, 5, 6, 10, 16, 15};
    static constexpr std::array<int32_t, 7> kHistoryTypes{7, 14, 9, 11, 12, 13, 17};

    std::array<RecentFiles, kFileListTypes.size()> m_recentFiles;
    std::array<TextHistory, kHistoryTypes.size()> m_histories;
};
