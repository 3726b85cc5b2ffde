/*
 * Brings a configuration to its factory state, at construction and on a later reset, and ties it
 * to a database through an archive made over both.
 */
#include "config/Config.h"

#include <utility>

#include "config/ConfigKeys.h"
#include "config/FileArchive.h"
#include "foundation/Folders.h"

Config::Config()
{
    AddDefaultSnippets();
    SetDefaults();
}

Config::~Config() = default;

void Config::SetDatabase(Database* database)
{
    // The old archive goes before the pointer changes; with null no new one is made, so
    // GetArchive() returns null again.
    m_archive.reset();
    m_database = database;
    if (database != nullptr)
        m_archive = std::make_unique<FileArchive>(
            *database, *this, [] { return Folders::Get().GetSnapshotsFolder(); });
}

void Config::SetDefaults()
{
    for (const ConfigKey& key : kConfigKeys)
    {
        // Profile keys are skipped, so a reset leaves the chosen profile names as they were.
        if (!key.IsProfileKey())
            static_cast<void>(SetConfigValue(*this, key, GetFactoryValue(key)));
    }

    GetPeripherals().Clear();
    GetPeripherals().SetChanged(true);

    SetDefaultSnapCustom();
    m_recent.SetDefaults();

    m_windows.fill(WindowPlacement{});
    m_messagesShown.Clear();
    m_debugMemoryTabs.clear();
    GetROMSettings().fill(ROMSettings{});
    AddDefaultSnippets();
}

void Config::SetDefaultSnapCustom()
{
    m_snapCustoms.SetBuiltIns();
}

void Config::AddDefaultSnippets()
{
    m_snippets.SetBuiltIns();
}

void Config::SetSnapCustom(SnapCustomRecord record)
{
    m_snapCustoms.Set(std::move(record));
}
