#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "foundation/Logger.h"
#include "foundation/TolqyLogEmitter.h"

namespace dbtest
{

// A plain engine connection of the test's own, to look at a file the code under test made.
class RawDb
{
public:
    explicit RawDb(const std::filesystem::path& path)
    {
        if (sqlite3_open_v2(path.string().c_str(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* Handle() const { return m_db; }

    int Exec(const std::string& sql) const
    {
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    }

    // Every row of a query, each column as text ("NULL" for a NULL).
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const
    {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return rows;
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            std::vector<std::string> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
            {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row.emplace_back(text != nullptr ? text : "NULL");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return rows;
    }

    // The first column of the first row, or empty when no row came.
    std::optional<std::string> Scalar(const std::string& sql) const
    {
        const auto rows = Rows(sql);
        if (rows.empty() || rows.front().empty())
            return std::nullopt;
        return rows.front().front();
    }

private:
    sqlite3* m_db = nullptr;
};

// A log output that keeps every line it is given, for tests that look at what was logged.
struct LoggedLine
{
    LogSeverity severity;
    std::string timeStamp;
    std::string text;
};

class CaptureEmitter : public TolqyLogEmitter
{
public:
    explicit CaptureEmitter(std::vector<LoggedLine>& lines) : TolqyLogEmitter(99), m_lines(lines) {}
    void Emit(LogSeverity severity, const std::string& time_stamp, const std::string& text) override
    {
        m_lines.push_back({severity, time_stamp, text});
    }

private:
    std::vector<LoggedLine>& m_lines;
};

// Installs a capturing output on a fresh process-wide logger for the life of the object.
class LogCapture
{
public:
    LogCapture()
    {
        Logger::Destroy();
        Logger::Get().AddEmitter(std::make_unique<CaptureEmitter>(m_lines));
    }
    ~LogCapture() { Logger::Destroy(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LoggedLine>& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }
    size_t CountStartingWith(const std::string& prefix) const
    {
        size_t count = 0;
        for (const auto& line : m_lines)
            count += line.text.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

private:
    std::vector<LoggedLine> m_lines;
};

} // namespace dbtest
