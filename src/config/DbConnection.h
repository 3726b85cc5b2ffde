#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <sqlite3.h>

#include "config/Statement.h"

// The open engine connection of the program's database, the result of the last engine call made
// through it, and whether the engine ever called the file corrupt (SQLITE_CORRUPT, 11). Every
// operation attempted without a connection gives SQLITE_NOTFOUND (12) and records nothing.
class DbConnection
{
public:
    DbConnection() = default;
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Runs one or more SQL statements, no row callback; the result is recorded.
    int32_t Exec(const char* text);
    int32_t Exec(const std::string& text) { return Exec(text.c_str()); }

    // Prepares one statement; null on failure (recorded). A success records 0.
    std::unique_ptr<Statement> Prepare(const char* text);
    std::unique_ptr<Statement> Prepare(const std::string& text);

    // Column 0 of the first row as a 32-bit integer; false when no row came.
    bool QueryInt(const char* text, int32_t& out);

    // Marks the file with this program's schema version.
    int32_t SetUserVersion();

    // Compacts the file when at least a quarter of its pages are free; SQLITE_DONE when not needed.
    int32_t VacuumIfFragmented();
    static bool IsFragmented(int32_t free_pages, int32_t page_count);

    // Records an engine result as the connection's last one; a corrupt file is remembered.
    void Record(int32_t result);

    sqlite3* Handle() const { return m_handle; }
    bool HasHandle() const { return m_handle != nullptr; }
    int32_t LastResult() const { return m_lastResult; }
    bool IsCorrupt() const { return m_corrupt; }

    // Used by Database, which owns the connection's life.
    void SetHandle(sqlite3* handle) { m_handle = handle; }
    void ClearCorrupt() { m_corrupt = false; }

    static constexpr int32_t s_schemaVersion = 1;

private:
    std::unique_ptr<Statement> PrepareCounted(const char* text, size_t length_with_nul);

    sqlite3* m_handle = nullptr;
    // Atomic because the database log output may record a result from a worker thread.
    std::atomic<int32_t> m_lastResult = SQLITE_OK;
    std::atomic<bool> m_corrupt = false;
};
