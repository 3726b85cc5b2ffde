#include "config/Config.h"

#include <algorithm>
#include <utility>

#include "config/ConfigKeys.h"

Config& Config::Get()
{
    static Config s_config;
    return s_config;
}

Config::Config()
    : m_histories{TextHistory(100), TextHistory(20), TextHistory(20), TextHistory(20),
                  TextHistory(20),  TextHistory(20), TextHistory(20)}
{
    AddDefaultSnippets();
    SetDefaults();
}

void Config::SetDefaults()
{
    for (const ConfigKey& key : kConfigKeys)
    {
        if (!key.IsProfileKey())
            static_cast<void>(SetConfigValue(*this, key, GetFactoryValue(key)));
    }

    m_peripherals.Clear();
    m_peripherals.SetChanged(true);

    SetDefaultSnapCustom();

    for (RecentFiles& list : m_recentFiles)
    {
        if (list.GetCount() != 0)
            list.RemoveAll();
    }
    // The histories keep their texts; marking them changed writes them back as they are.
    for (TextHistory& history : m_histories)
    {
        if (history.GetCount() != 0)
            history.SetChanged(true);
    }

    m_windows.fill(WindowPlacement{});
    m_messagesShown.Clear();
    m_debugMemoryTabs.clear();
    m_romSettings.fill(ROMSettings{});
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

void Config::SetPeripheral(uint32_t model, int32_t mask)
{
    m_peripherals.Set(model, mask);
}

void Config::SetSnapCustom(SnapCustomRecord record)
{
    m_snapCustoms.Set(std::move(record));
}

namespace
{

template <typename Lists, typename Types>
auto* FindList(Lists& lists, const Types& types, int32_t rec_type)
{
    const auto found = std::find(types.begin(), types.end(), rec_type);
    return found == types.end() ? nullptr : &lists[static_cast<std::size_t>(found - types.begin())];
}

} // namespace

RecentFiles* Config::GetRecentFiles(int32_t rec_type)
{
    return FindList(m_recentFiles, kFileListTypes, rec_type);
}

const RecentFiles* Config::GetRecentFiles(int32_t rec_type) const
{
    return FindList(m_recentFiles, kFileListTypes, rec_type);
}

TextHistory* Config::GetTextHistory(int32_t rec_type)
{
    return FindList(m_histories, kHistoryTypes, rec_type);
}

const TextHistory* Config::GetTextHistory(int32_t rec_type) const
{
    return FindList(m_histories, kHistoryTypes, rec_type);
}
