#include "config/Database.h"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "config/DatabaseSchema.h"

namespace
{

// An engine URI that opens the file read-only and immutable; every byte outside the unreserved
// ones and '/' is percent-encoded, so no character of the path is taken as URI syntax.
std::string ImmutableUri(const std::filesystem::path& path)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path.string())
    {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved || c == '/')
            uri.push_back(c);
        else
        {
            uri.push_back('%');
            uri.push_back(digits[byte >> 4]);
            uri.push_back(digits[byte & 0xF]);
        }
    }
    return uri + "?mode=ro&immutable=1";
}

} // namespace

Database::~Database()
{
    Close();
    if (m_connection.HasHandle())
    {
        sqlite3_close_v2(m_connection.Handle());
        m_connection.SetHandle(nullptr);
    }
}

Database& Database::Get()
{
    static Database database;
    return database;
}

void Database::OpenFile(const std::filesystem::path& path)
{
    OpenFile(path, 1);
}

void Database::OpenFile(const std::filesystem::path& path, int32_t archive_set)
{
    if (m_open)
        Close();
    m_readOnly = false;
    m_mode = 1;
    m_archiveSet = archive_set;
    m_path = path;
    static_cast<void>(Open());
    if (m_connection.HasHandle())
        static_cast<void>(m_connection.Exec("PRAGMA cache_size=14000;"));
    m_open = m_connection.HasHandle();
}

void Database::OpenFileReadOnly(const std::filesystem::path& path, int32_t archive_set)
{
    if (m_open)
        Close();
    m_readOnly = true;
    m_mode = 1;
    m_archiveSet = archive_set;
    m_path = path;
    static_cast<void>(Open());
    if (m_connection.HasHandle())
        static_cast<void>(m_connection.Exec("PRAGMA cache_size=14000;"));
    m_open = m_connection.HasHandle();
}

bool Database::Open()
{
    const std::string utf8_path = m_path.string();
    if (m_connection.HasHandle())
    {
        m_slots = {};
        sqlite3_close_v2(m_connection.Handle());
        m_connection.SetHandle(nullptr);
        m_liveAttached = false;
    }
    m_connection.ClearCorrupt();

    // The engine would open a FIFO or a device too, and then wait on it for ever.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(m_path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    {
        m_connection.Record(SQLITE_CANTOPEN);
        return false;
    }
    if (m_readOnly && !std::filesystem::exists(status))
    {
        m_connection.Record(SQLITE_CANTOPEN);
        return false;
    }

    sqlite3* handle = nullptr;
    const int32_t open_rc =
        m_readOnly ? sqlite3_open_v2(ImmutableUri(m_path).c_str(), &handle,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                   : sqlite3_open_v2(utf8_path.c_str(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_connection.Record(open_rc);
    if (open_rc != SQLITE_OK)
    {
        // The engine hands back a connection even when it failed; one that cannot be used is
        // closed so that every later call sees "no database" instead of a broken handle.
        if (handle != nullptr)
            sqlite3_close_v2(handle);
        return false;
    }
    m_connection.SetHandle(handle);
    sqlite3_busy_timeout(handle, 10000);
    if (m_readOnly)
        return true;

    // A new file takes its page size from the first write, and the version mark below is one.
    static_cast<void>(m_connection.Exec(dbschema::s_pageSizeText));

    int32_t version = 0;
    if (m_connection.QueryInt("PRAGMA user_version;", version))
    {
        if (version == DbConnection::s_schemaVersion)
            static_cast<void>(m_connection.Exec(dbschema::s_dropOldFileText));
        else if (version < DbConnection::s_schemaVersion)
            static_cast<void>(m_connection.SetUserVersion());
    }

    if (m_connection.Exec("BEGIN;") != SQLITE_OK)
        return false;
    for (const char* text : dbschema::s_creationTexts)
    {
        if (m_connection.Exec(text) != SQLITE_OK)
        {
            // Not through Exec: the failing text's result stays the one recorded.
            sqlite3_exec(handle, "ROLLBACK;", nullptr, nullptr, nullptr);
            return false;
        }
    }
    int32_t deciding = m_connection.Exec("COMMIT;");
    if (deciding != SQLITE_OK)
    {
        sqlite3_exec(handle, "ROLLBACK;", nullptr, nullptr, nullptr);
        return false;
    }

    deciding = m_connection.Exec("PRAGMA journal_mode=WAL;");
    if (sqlite3_table_column_metadata(handle, nullptr, "snapcustom", "snc_profile", nullptr,
                                      nullptr, nullptr, nullptr, nullptr) != SQLITE_OK)
        static_cast<void>(m_connection.Exec(dbschema::s_addSnapCustomProfileText));
    return deciding == SQLITE_OK;
}

void Database::Close()
{
    if (!m_open)
        return;
    m_slots = {};
    if (m_connection.HasHandle())
    {
        sqlite3_close_v2(m_connection.Handle());
        m_connection.SetHandle(nullptr);
    }
    m_liveAttached = false;
    if (m_connection.IsCorrupt() && m_mode == 1 && !m_readOnly)
        static_cast<void>(RenameCorruptedFile(m_path));
    m_open = false;
}

std::filesystem::path Database::CloseAndMoveAside()
{
    m_slots = {};
    if (m_connection.HasHandle())
    {
        sqlite3_close_v2(m_connection.Handle());
        m_connection.SetHandle(nullptr);
    }
    m_liveAttached = false;
    m_open = false;
    if (m_readOnly)
        return {};
    // Moved now, the file cannot be moved again when the program ends.
    m_connection.ClearCorrupt();
    return RenameCorruptedFile(m_path);
}

namespace
{

bool IsRegularFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

// Any entry under the name, a folder or a link (dangling or not) included: a move onto it would
// fail or replace it.
bool IsTaken(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A failed move is tried again a few times: another process may still hold the file.
bool MoveWithRetries(const std::filesystem::path& from, const std::filesystem::path& to)
{
    constexpr int attempts = 4;
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        if (attempt > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(250 * (attempt - 1)));
        std::error_code error;
        std::filesystem::rename(from, to, error);
        if (!error)
            return true;
    }
    return false;
}

} // namespace

std::filesystem::path Database::RenameCorruptedFile(const std::filesystem::path& path)
{
    const std::string base = path.string();
    std::filesystem::path target;
    // The companions must not land on an existing file either, or the engine would pair the moved
    // file with a stranger's journal.
    for (uint64_t n = 1;; ++n)
    {
        target = base + "_corrupted_" + std::to_string(n) + ".sqlite";
        if (!IsTaken(target) && !IsTaken(target.string() + "-wal") &&
            !IsTaken(target.string() + "-shm"))
            break;
    }
    if (!MoveWithRetries(path, target))
        return {};
    for (const char* suffix : {"-wal", "-shm"})
    {
        const std::filesystem::path companion = base + suffix;
        if (IsRegularFile(companion))
            static_cast<void>(MoveWithRetries(companion, target.string() + suffix));
    }
    return target;
}

void Database::AttachLive()
{
    if (m_liveAttached)
        return;
    if (m_connection.Exec(dbschema::s_attachLiveText) != SQLITE_OK)
    {
        m_liveAttached = false;
        return;
    }
    if (m_connection.Exec(dbschema::s_liveFileText) != SQLITE_OK)
    {
        // Left attached, the name "live" would make every later attach fail.
        sqlite3_exec(m_connection.Handle(), "DETACH live;", nullptr, nullptr, nullptr);
        m_liveAttached = false;
        return;
    }
    m_liveAttached = true;
    static_cast<void>(GetStatement(0, "INSERT OR IGNORE INTO live.file(fil_name) VALUES(?);"));
}

std::unique_ptr<Statement>& Database::GetStatement(size_t slot, const char* text)
{
    auto& statement = m_slots.at(slot);
    if (!statement)
        statement = m_connection.Prepare(text);
    if (statement)
        statement->Fetch();
    return statement;
}
