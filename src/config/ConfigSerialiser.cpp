/*
 * Loads a Config from its SQLite database and stores it back. Read takes the key rows first and
 * then runs one step per table, while Write runs the chosen steps inside a single transaction.
 * Keys pass through ReadKey or WriteKey, which share one cached statement, so it has to be
 * released between reading and writing. The write steps do not hand failures up to Write; they
 * raise m_writeFailed, and Write looks at it once before it commits. ChangedFlags keeps the state
 * that the steps clear on their way, for use after a rollback.
 */
#include "config/ConfigSerialiser.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "config/Config.h"
#include "config/ConfigKeys.h"
#include "config/ProfileManager.h"
#include "foundation/Logger.h"
#include "foundation/Unicode.h"

namespace
{

// The changed flags of everything a write may clear, so that a rolled-back write leaves them as
// they were and a later write tries again.
class ChangedFlags
{
public:
    // Has to run before the first write step, since the steps lower the flags as they go.
    explicit ChangedFlags(Config& config)
    {
        for (const RecentListInfo& info : kRecentLists)
        {
            if (const RecentFiles* list = config.GetRecentLists().GetRecentFiles(info.recType))
                m_lists.push_back(list->IsChanged());
            else if (const TextHistory* history =
                         config.GetRecentLists().GetTextHistory(info.recType))
                m_lists.push_back(history->IsChanged());
        }
        m_snippets = config.GetSnippets().IsChanged();
        m_peripherals = config.GetPeripherals().IsChanged();
        m_snapCustoms = config.GetSnapCustoms().IsChanged();
        m_messages = config.GetMessagesShown().IsChanged();
        for (size_t i = 0; i < m_windows.size(); ++i)
            m_windows[i] = config.GetWindowPlacements()[i].changed;
        for (size_t i = 0; i < m_roms.size(); ++i)
            m_roms[i] = config.GetROMSettings()[i].changed;
        for (const auto& [tab, record] : config.GetDebugMemoryTabs())
            m_tabs[tab] = record.changed;
        m_profiles = config.GetProfiles().IsChanged();
    }

    // Visits the same sources in the same order as the constructor. No list may come or go in
    // between, or the positions in m_lists would no longer match.
    void Restore(Config& config) const
    {
        size_t index = 0;
        // The index moves on only for an entry that has a list. If the second of three entries has
        // neither kind, the third uses slot 1, the slot push_back gave it in the constructor.
        for (const RecentListInfo& info : kRecentLists)
        {
            if (RecentFiles* list = config.GetRecentLists().GetRecentFiles(info.recType))
                list->SetChanged(m_lists[index++]);
            else if (TextHistory* history = config.GetRecentLists().GetTextHistory(info.recType))
                history->SetChanged(m_lists[index++]);
        }
        config.GetSnippets().SetChanged(m_snippets);
        config.GetPeripherals().SetChanged(m_peripherals);
        config.GetSnapCustoms().SetChanged(m_snapCustoms);
        config.GetMessagesShown().SetChanged(m_messages);
        for (size_t i = 0; i < m_windows.size(); ++i)
            config.GetWindowPlacements()[i].changed = m_windows[i];
        for (size_t i = 0; i < m_roms.size(); ++i)
            config.GetROMSettings()[i].changed = m_roms[i];
        for (auto& [tab, record] : config.GetDebugMemoryTabs())
        {
            // A tab that appeared after the flags were taken has no saved value and keeps its
            // present flag.
            const auto found = m_tabs.find(tab);
            if (found != m_tabs.end())
                record.changed = found->second;
        }
        config.GetProfiles().SetChanged(m_profiles);
    }

private:
    std::vector<bool> m_lists;
    bool m_snippets = false;
    bool m_peripherals = false;
    bool m_snapCustoms = false;
    bool m_messages = false;
    std::array<bool, kWindowPlacementCount> m_windows{};
    std::array<bool, kRomIdCount> m_roms{};
    std::map<int32_t, bool> m_tabs;
    bool m_profiles = false;
};

} // namespace

// Both statement texts are built from m_table, so it must stay declared before them; m_config is
// initialised last, which is why the kind is asked of the parameter. Kind 2 gives "SELECT
// cfg_value FROM configuration WHERE cfg_key=?;". Only the table name is joined into the text,
// while keys and values are bound.
ConfigSerialiser::ConfigSerialiser(Config& config, DbConnection& connection)
    : m_connection(connection), m_table(config.GetKind() == 2 ? "configuration" : "guiconfig"),
      m_selectText("SELECT cfg_value FROM " + m_table + " WHERE cfg_key=?;"),
      m_insertText("INSERT OR REPLACE INTO " + m_table + " VALUES (?,?);"), m_config(config)
{
}

ConfigSerialiser::~ConfigSerialiser() = default;

// ReadKeys and ReadProfiles both go through ReadKey, so either can set m_anyKeyFound, and the
// cached select is kept until the last step is over. The result says whether a key had a value,
// not whether every table could be read.
bool ConfigSerialiser::Read()
{
    m_anyKeyFound = false;
    // A typed writer called earlier on this object may have left the insert in the shared slot,
    // and ReadKey would then run it as its select.
    ReleaseStatement();
    ReadKeys();
    ReadPeripherals();
    ReadSnapCustom();
    ReadRecentFiles();
    ReadSnippets();
    ReadProfiles();
    ReadWindows();
    ReadRoms();
    ReadMessagesShown();
    ReadDbgMemoryTabs();
    ReleaseStatement();
    if (!m_anyKeyFound)
    {
        // A database without any key is a new one: it gets the factory configuration. The
        // profiles and their three choice keys go with it, or every later run would miss those
        // keys. A damaged file is no new one: nothing is written into it.
        m_config.SetDefaults();
        // WriteProfiles returns at once while this flag is down, even in a full write.
        m_config.GetProfiles().SetChanged(true);
        if (!m_connection.IsCorrupt())
            static_cast<void>(Write(s_writeEverything));
    }
    return m_anyKeyFound;
}

bool ConfigSerialiser::HasStoredKeys()
{
    // A query that fails, for instance because the table does not exist, counts as no stored keys.
    int32_t found = 0;
    return m_connection.QueryInt(("SELECT count(*) FROM " + m_table + ";").c_str(), found) &&
           found > 0;
}

// Steps go on after a failure, so none of them has to undo anything: one failed row is enough to
// turn the COMMIT into a ROLLBACK. When no transaction could be started the result is false as
// well, and the changed flags have not been touched.
bool ConfigSerialiser::Write(int32_t what)
{
    ScopedTimer timer("ConfigSerialiser::Write (" + std::to_string(what) + ")");
    ReleaseStatement();
    // A file opened read-only takes no transaction at all; a damaged one no more writes.
    if (!m_connection.HasHandle() || m_connection.IsCorrupt() ||
        sqlite3_db_readonly(m_connection.Handle(), "main") == 1)
        return false;
    // Immediate: the write holds the file from the start, so that what it reads back (the stored
    // file lists) cannot change under it before it commits.
    if (m_connection.Exec("BEGIN IMMEDIATE;") != SQLITE_OK)
        return false;

    const ChangedFlags flags_before(m_config);
    // Both belong to one write: a failure or a list left over from an earlier call must not decide
    // this one.
    m_writeFailed = false;
    m_listsWritten.clear();
    if (what == s_writeEverything)
    {
        // The keys have no changed flag and are stored on each full write; the steps below look at
        // their flags first.
        WriteKeys();
        WritePeripherals();
        WriteSnapCustom();
        WriteWindows();
        WriteRoms();
        WriteMessagesShown();
        WriteDbgMemoryTabs();
    }
    if (what == s_writeEverything || what == s_writeSnippets)
        WriteSnippets();
    if (what == s_writeEverything || what == s_writeProfiles)
        WriteProfiles();
    if (what == s_writeEverything || what == s_writeRecent)
    {
        for (const int32_t rec_type : {1, 2, 3, 4, 5, 6, 7, 8, 14, 9, 11, 12, 13, 10, 15, 16, 17})
        {
            if (RecentFiles* list = m_config.GetRecentLists().GetRecentFiles(rec_type))
                WriteRecentFiles(*list, rec_type);
            else if (TextHistory* history = m_config.GetRecentLists().GetTextHistory(rec_type))
                WriteHistory(*history, rec_type);
        }
    }
    // Finalises the key statement so that no insert is still open when the transaction ends.
    ReleaseStatement();

    bool stored = false;
    if (!m_writeFailed)
        stored = m_connection.Exec("COMMIT;") == SQLITE_OK;
    if (!stored)
    {
        // Not through Exec: the failure that got us here stays the recorded result.
        sqlite3_exec(m_connection.Handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
        flags_before.Restore(m_config);
    }
    else
    {
        // The recorded changes are dropped only after the commit. After a rollback the next write
        // needs them again, to apply them to the list it then finds stored.
        for (RecentFiles* list : m_listsWritten)
            list->ForgetChanges();
    }
    m_listsWritten.clear();
    return stored;
}

// The key's type picks a reader, readAs wraps what it read in a ConfigValue, and
// StoreReadConfigValue passes that to the configuration. A key that was not read leaves its member
// alone. A value refused for its range still counts as a found key, because ReadKey sets
// m_anyKeyFound before the range is checked.
void ConfigSerialiser::ReadKeys()
{
    // One typed reader per key type; the value is handed on only when the reader took one.
    const auto readAs = [this]<typename T>(bool (ConfigSerialiser::*reader)(std::string_view, T&),
                                           std::string_view name, ConfigValue& value)
    {
        // T follows from the reader passed in, so the variant gets the matching alternative:
        // ReadUInt16 yields a uint16_t, both text readers a std::string.
        T read{};
        if (!(this->*reader)(name, read))
            return false;
        value = std::move(read);
        return true;
    };
    for (const ConfigKey& key : kConfigKeys)
    {
        if (!key.IsReadByKeyPass())
            continue;
        bool taken = false;
        ConfigValue value;
        switch (key.type)
        {
        case ConfigKeyType::Bool:
            taken = readAs(&ConfigSerialiser::ReadBool, key.name, value);
            break;
        case ConfigKeyType::Int32:
            taken = readAs(&ConfigSerialiser::ReadInt, key.name, value);
            break;
        case ConfigKeyType::UInt16:
            taken = readAs(&ConfigSerialiser::ReadUInt16, key.name, value);
            break;
        case ConfigKeyType::Int64:
            taken = readAs(&ConfigSerialiser::ReadInt64, key.name, value);
            break;
        case ConfigKeyType::Double:
            taken = readAs(&ConfigSerialiser::ReadDouble, key.name, value);
            break;
        case ConfigKeyType::Text:
            taken = readAs(&ConfigSerialiser::ReadText, key.name, value);
            break;
        case ConfigKeyType::WideText:
            taken = readAs(&ConfigSerialiser::ReadWideText, key.name, value);
            break;
        }
        // A value outside a key's range is simply not kept: the member keeps its value.
        if (taken)
            static_cast<void>(StoreReadConfigValue(m_config, key, value));
    }
}

// std::get throws when the value holds another alternative than key.type names, so GetConfigValue
// has to return the type declared for the key. Row results can be dropped because WriteKey records
// failures itself.
void ConfigSerialiser::WriteKeys()
{
    for (const ConfigKey& key : kConfigKeys)
    {
        if (!key.IsWrittenByKeyPass())
            continue;
        const ConfigValue value = GetConfigValue(m_config, key);
        switch (key.type)
        {
        case ConfigKeyType::Bool:
            static_cast<void>(WriteBool(key.name, std::get<bool>(value)));
            break;
        case ConfigKeyType::Int32:
            static_cast<void>(WriteInt(key.name, std::get<int32_t>(value)));
            break;
        case ConfigKeyType::UInt16:
            static_cast<void>(WriteUInt16(key.name, std::get<uint16_t>(value)));
            break;
        case ConfigKeyType::Int64:
            static_cast<void>(WriteInt64(key.name, std::get<int64_t>(value)));
            break;
        case ConfigKeyType::Double:
            static_cast<void>(WriteDouble(key.name, std::get<double>(value)));
            break;
        case ConfigKeyType::Text:
            static_cast<void>(WriteText(key.name, std::get<std::string>(value)));
            break;
        case ConfigKeyType::WideText:
            static_cast<void>(WriteWideText(key.name, std::get<std::string>(value)));
            break;
        }
    }
}

// Prepares the select on first use and keeps it for the following keys. The result is true only
// when convert took the value. If the select cannot be prepared, the key is given up without a
// warning and the next key tries again.
template <typename Convert> bool ConfigSerialiser::ReadKey(std::string_view key, Convert convert)
{
    if (!m_keyStatement)
    {
        m_keyStatement = m_connection.Prepare(m_selectText);
        if (!m_keyStatement)
            return false;
    }
    Statement& statement = *m_keyStatement;
    static_cast<void>(statement.BindText(1, key));
    bool taken = false;
    // A key with no row is one that has not been stored yet (a first run, a key newer than the
    // file): its factory value stands, and that is no fault. Only a query the engine could not
    // answer is one.
    bool unreadable = true;
    if (statement.Result() == SQLITE_OK)
    {
        statement.Step();
        NoteStep(statement);
        unreadable = !statement.HasRow() && statement.State() != SQLITE_DONE;
        // A NULL text counts as not found, without a warning.
        if (statement.HasRow())
            taken = convert(statement);
    }
    if (unreadable)
        Logger::Get().Write(LogSeverity::warning,
                            "[CSBS] Couldn't query config key: " + std::string(key));
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // key depends on this.
    static_cast<void>(statement.Reset());
    if (taken)
        m_anyKeyFound = true;
    return taken;
}

bool ConfigSerialiser::ReadBool(std::string_view key, bool& out)
{
    return ReadKey(key, [&out](Statement& statement) { return statement.ReadColumns(0, out); });
}

bool ConfigSerialiser::ReadInt(std::string_view key, int32_t& out)
{
    return ReadKey(key, [&out](Statement& statement) { return statement.ReadColumns(0, out); });
}

bool ConfigSerialiser::ReadUInt16(std::string_view key, uint16_t& out)
{
    return ReadKey(key, [&out](Statement& statement) { return statement.ReadColumns(0, out); });
}

bool ConfigSerialiser::ReadInt64(std::string_view key, int64_t& out)
{
    return ReadKey(key, [&out](Statement& statement) { return statement.ReadColumns(0, out); });
}

bool ConfigSerialiser::ReadDouble(std::string_view key, double& out)
{
    return ReadKey(key, [&out](Statement& statement) { return statement.ReadColumns(0, out); });
}

bool ConfigSerialiser::ReadText(std::string_view key, std::string& out)
{
    return ReadKey(key, [&out](Statement& statement) { return statement.ReadColumns(0, out); });
}

bool ConfigSerialiser::ReadWideText(std::string_view key, std::string& out)
{
    return ReadKey(key,
                   [&out](Statement& statement)
                   {
                       std::u16string wide;
                       if (!statement.GetColumnWString(0, wide))
                           return false;
                       out = utils::Utf16ToUtf8(wide);
                       return true;
                   });
}

// The shared slot must be empty or already hold the insert on entry, which Write ensures by
// releasing it first. The key is bound to parameter 1 and the value to 2. The type of value
// selects how it is bound, so the typed writers only have to pass it on.
template <typename Value> bool ConfigSerialiser::WriteKey(std::string_view key, const Value& value)
{
    if (!m_keyStatement)
    {
        m_keyStatement = m_connection.Prepare(m_insertText);
        if (!m_keyStatement)
        {
            m_writeFailed = true;
            return false;
        }
    }
    Statement& statement = *m_keyStatement;
    statement.Bind(1, key, value);
    const bool written = StepRow(statement);
    static_cast<void>(statement.Reset());
    return written;
}

bool ConfigSerialiser::WriteBool(std::string_view key, bool value)
{
    return WriteKey(key, value);
}

bool ConfigSerialiser::WriteInt(std::string_view key, int32_t value)
{
    return WriteKey(key, value);
}

bool ConfigSerialiser::WriteUInt16(std::string_view key, uint16_t value)
{
    return WriteKey(key, value);
}

bool ConfigSerialiser::WriteInt64(std::string_view key, int64_t value)
{
    return WriteKey(key, value);
}

bool ConfigSerialiser::WriteDouble(std::string_view key, double value)
{
    return WriteKey(key, value);
}

bool ConfigSerialiser::WriteText(std::string_view key, std::string_view value)
{
    return WriteKey(key, value);
}

bool ConfigSerialiser::WriteWideText(std::string_view key, std::string_view value)
{
    return WriteKey(key, utils::Utf8ToUtf16(value));
}

// Callers may ignore the result: the raised flag makes Write roll back, even if the inserts after
// a failed delete succeed.
int32_t ConfigSerialiser::ExecForWrite(const std::string& text)
{
    const int32_t result = m_connection.Exec(text);
    if (result != SQLITE_OK)
        m_writeFailed = true;
    return result;
}

std::unique_ptr<Statement> ConfigSerialiser::PrepareForWrite(const char* text)
{
    auto statement = m_connection.Prepare(text);
    if (!statement)
        m_writeFailed = true;
    return statement;
}

// Meant for statements that return no rows, so a single step must end in SQLITE_DONE and a
// returned row counts as a failure too. Bind errors are caught before the step, because SQLite
// treats an unbound parameter as NULL and would store that.
bool ConfigSerialiser::StepRow(Statement& statement)
{
    if (statement.Result() != SQLITE_OK)
    {
        m_writeFailed = true;
        return false;
    }
    statement.Step();
    NoteStep(statement);
    if (statement.State() != SQLITE_DONE)
    {
        m_writeFailed = true;
        return false;
    }
    return true;
}

// Only SQLITE_CORRUPT is recorded here, so a busy or full database is not mistaken for a damaged
// file.
void ConfigSerialiser::NoteStep(const Statement& statement)
{
    if (statement.State() == SQLITE_CORRUPT)
        m_connection.Record(SQLITE_CORRUPT);
}

std::string ConfigSerialiser::CutHistoryText(std::string_view text)
{
    return TextHistory::CutStoredText(text);
}
