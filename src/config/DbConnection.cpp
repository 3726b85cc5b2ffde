/*
 * Runs and prepares SQL on one SQLite handle and keeps the outcome for callers to ask about later.
 * Both Prepare overloads, and QueryInt through them, go through PrepareCounted, while
 * SetUserVersion and VacuumIfFragmented end in Exec. Exec and PrepareCounted pass their result
 * codes to Record, which updates the shared state.
 */
#include "config/DbConnection.h"

#include <cstring>
#include <limits>

int32_t DbConnection::Exec(const char* text)
{
    if (m_handle == nullptr)
        return SQLITE_NOTFOUND;
    const int32_t rc = sqlite3_exec(m_handle, text, nullptr, nullptr, nullptr);
    Record(rc);
    return rc;
}

std::unique_ptr<Statement> DbConnection::Prepare(const char* text)
{
    return PrepareCounted(text, std::strlen(text) + 1);
}

std::unique_ptr<Statement> DbConnection::Prepare(const std::string& text)
{
    return PrepareCounted(text.c_str(), text.size() + 1);
}

std::unique_ptr<Statement> DbConnection::PrepareCounted(const char* text, size_t length_with_nul)
{
    if (m_handle == nullptr)
        return nullptr;
    // The engine takes the length as an int, and a larger size could turn negative in the cast,
    // which SQLite reads as "up to the terminator".
    if (length_with_nul > static_cast<size_t>(std::numeric_limits<int>::max()))
    {
        Record(SQLITE_TOOBIG);
        return nullptr;
    }
    sqlite3_stmt* statement = nullptr;
    const int32_t rc =
        sqlite3_prepare_v2(m_handle, text, static_cast<int>(length_with_nul), &statement, nullptr);
    if (rc != SQLITE_OK || statement == nullptr)
    {
        // An empty text prepares to no statement at all: nothing to run counts as a failure.
        if (statement != nullptr)
            sqlite3_finalize(statement);
        // An empty text comes back as SQLITE_OK without a statement, so SQLITE_MISUSE is recorded
        // in its place.
        Record(rc != SQLITE_OK ? rc : SQLITE_MISUSE);
        return nullptr;
    }
    Record(SQLITE_OK);
    return std::make_unique<Statement>(statement);
}

bool DbConnection::QueryInt(const char* text, int32_t& out)
{
    if (m_handle == nullptr)
        return false;
    auto statement = Prepare(text);
    if (!statement)
        return false;
    statement->Step();
    if (!statement->HasRow())
        return false;
    static_cast<void>(statement->ReadColumns(0, out));
    return true;
}

int32_t DbConnection::SetUserVersion()
{
    return Exec("PRAGMA user_version=" + std::to_string(s_schemaVersion) + ";");
}

// The quarter is rounded down: 1000 pages need 250 free ones, 10 pages need 2.
bool DbConnection::IsFragmented(int32_t free_pages, int32_t page_count)
{
    // In 64 bits so that a huge page count cannot overflow the quarter.
    return free_pages >= static_cast<int64_t>(page_count) * 25 / 100;
}

int32_t DbConnection::VacuumIfFragmented()
{
    int32_t free_pages = 0;
    int32_t page_count = 0;
    if (!QueryInt("PRAGMA main.freelist_count", free_pages) ||
        !QueryInt("PRAGMA main.page_count", page_count) || !IsFragmented(free_pages, page_count))
        return SQLITE_DONE;
    if (m_handle == nullptr)
        return SQLITE_NOTFOUND;
    return Exec("VACUUM;");
}

// A later success replaces m_lastResult but leaves m_corrupt set until ClearCorrupt.
void DbConnection::Record(int32_t result)
{
    m_lastResult = result;
    if (result == SQLITE_CORRUPT)
        m_corrupt = true;
}
