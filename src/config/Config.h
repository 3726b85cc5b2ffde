#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "config/ConfigStores.h"
#include "config/ConfigValues.h"
#include "config/DebugMemoryTabRecord.h"
#include "config/MessagesShown.h"
#include "config/ProfileManager.h"
#include "config/RecentLists.h"
#include "config/SnapCustomList.h"
#include "config/SnapCustomRecord.h"
#include "config/SnippetStore.h"
#include "config/WindowPlacement.h"

class Database;
class FileArchive;

// The whole configuration of a run, as the database stores it: the settings value (the keys and
// the per-model tables) and, beside it, the lists and tables stored in tables of their own, each
// with the changed flag the serialiser writes it by. The front end makes one for the run and hands
// each host a copy of the values with the stores; the three controller-profile keys belong to the
// ProfileManager.
class Config : public ConfigValues
{
public:
    // Factory settings and the built-in lists.
    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // The settings alone, as a host takes them.
    const ConfigValues& Values() const { return *this; }
    // The stored lists every host of the run shares.
    ConfigStores Stores()
    {
        return {m_recent, m_snippets, m_snapCustoms, m_profiles, m_archive.get()};
    }

    // The factory reset: every key to its factory value, and the lists and tables as a new
    // configuration has them (recent-file lists emptied, text histories kept but marked changed,
    // snippets and per-file customisations back to the built-in ones). Kind and database stay.
    void SetDefaults();
    // Replaces the per-file customisations by the built-in records.
    void SetDefaultSnapCustom();
    // Puts the built-in snippets into all ten places.
    void AddDefaultSnippets();
    // Adds or replaces the customisation of the record's digest.
    void SetSnapCustom(SnapCustomRecord record);

    // The open database, or null; set by the command-line front end, which makes the file archive
    // over it and the program's Snapshots folder.
    Database* GetDatabase() const { return m_database; }
    void SetDatabase(Database* database);
    // Null while no database is set.
    FileArchive* GetArchive() { return m_archive.get(); }

    RecentLists& GetRecentLists() { return m_recent; }
    const RecentLists& GetRecentLists() const { return m_recent; }
    SnippetStore& GetSnippets() { return m_snippets; }
    const SnippetStore& GetSnippets() const { return m_snippets; }
    SnapCustomList& GetSnapCustoms() { return m_snapCustoms; }
    const SnapCustomList& GetSnapCustoms() const { return m_snapCustoms; }
    ProfileManager& GetProfiles() { return m_profiles; }
    const ProfileManager& GetProfiles() const { return m_profiles; }
    std::array<WindowPlacement, kWindowPlacementCount>& GetWindowPlacements() { return m_windows; }
    const std::array<WindowPlacement, kWindowPlacementCount>& GetWindowPlacements() const
    {
        return m_windows;
    }
    MessagesShown& GetMessagesShown() { return m_messagesShown; }
    const MessagesShown& GetMessagesShown() const { return m_messagesShown; }
    // Debugger memory tabs by tab number (1 or more). The map has no changed flag of its own: each
    // record carries one.
    std::map<int32_t, DebugMemoryTabRecord>& GetDebugMemoryTabs() { return m_debugMemoryTabs; }
    const std::map<int32_t, DebugMemoryTabRecord>& GetDebugMemoryTabs() const
    {
        return m_debugMemoryTabs;
    }

private:
    Database* m_database = nullptr;
    std::unique_ptr<FileArchive> m_archive;
    RecentLists m_recent;
    SnippetStore m_snippets;
    SnapCustomList m_snapCustoms;
    // Logs at the configuration's own game-controller level.
    ProfileManager m_profiles{GameControllerLogLevel};
    std::array<WindowPlacement, kWindowPlacementCount> m_windows;
    MessagesShown m_messagesShown;
    std::map<int32_t, DebugMemoryTabRecord> m_debugMemoryTabs;
};
