#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/DbConnection.h"
#include "config/Statement.h"
#include "foundation/TolqyLogEmitter.h"

// Log output that appends each line as a row of the database's table "log" (severity, time stamp
// text, line text). Runs under the logger's lock from any thread; it never logs, and a row that
// cannot be written is simply skipped. The insert is prepared on the first line and kept.
class TolqyLogEmitterDB : public TolqyLogEmitter
{
public:
    explicit TolqyLogEmitterDB(DbConnection& connection);
    ~TolqyLogEmitterDB() override;

    void Emit(LogSeverity severity, const std::string& time_stamp,
              const std::string& text) override;

private:
    DbConnection& m_connection;
    std::unique_ptr<Statement> m_insert;
};
