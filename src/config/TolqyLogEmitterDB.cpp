#include "config/TolqyLogEmitterDB.h"

TolqyLogEmitterDB::TolqyLogEmitterDB(DbConnection& connection)
    : TolqyLogEmitter(kKindDatabase), m_connection(connection)
{
}

TolqyLogEmitterDB::~TolqyLogEmitterDB() = default;

void TolqyLogEmitterDB::Emit(LogSeverity severity, const std::string& time_stamp,
                             const std::string& text)
{
    // Retried on every line: the database may have been opened after this output was made.
    if (!m_insert)
        m_insert = m_connection.Prepare("INSERT INTO log VALUES(?,?,?)");
    if (!m_insert)
        return;
    m_insert->Bind(1, static_cast<int32_t>(severity));
    if (m_insert->Result() != SQLITE_OK)
    {
        static_cast<void>(m_insert->Reset());
        return;
    }
    if (m_insert->BindText(2, time_stamp) == SQLITE_OK && m_insert->BindText(3, text) == SQLITE_OK)
        m_insert->Step();
    static_cast<void>(m_insert->Reset());
}
