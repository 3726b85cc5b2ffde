#include "config/Statement.h"

#include <cmath>
#include <limits>

Statement::Statement(sqlite3_stmt* statement) : m_statement(statement) {}

Statement::~Statement()
{
    if (m_statement != nullptr)
        sqlite3_finalize(m_statement);
}

void Statement::Step()
{
    m_state = m_statement != nullptr ? sqlite3_step(m_statement) : SQLITE_NOTFOUND;
}

int32_t Statement::Reset()
{
    if (m_statement == nullptr)
    {
        m_result = SQLITE_NOTFOUND;
        return m_result;
    }
    const int32_t last_step = m_state;
    m_result = SQLITE_OK;
    m_state = SQLITE_NOTFOUND;
    sqlite3_clear_bindings(m_statement);
    // The engine's reset repeats the error of the last step. That error belongs to the step that
    // made it; keeping it here would make every later use of a cached statement look failed.
    const int32_t rc = sqlite3_reset(m_statement);
    if (rc != SQLITE_OK && rc != last_step)
        m_result = rc;
    return m_result;
}

void Statement::Fetch()
{
    m_result = SQLITE_OK;
    m_state = SQLITE_NOTFOUND;
}

void Statement::BindInt(int index, int32_t value)
{
    if (m_statement == nullptr)
    {
        m_result = SQLITE_NOTFOUND;
        return;
    }
    const int32_t rc = sqlite3_bind_int(m_statement, index, value);
    if (rc != SQLITE_OK)
        m_result = rc;
}

int32_t Statement::BindText(int index, std::string_view text)
{
    if (m_statement == nullptr)
    {
        m_result = SQLITE_NOTFOUND;
        return m_result;
    }
    const int32_t rc = BindValue(index, text);
    if (rc != SQLITE_OK)
        m_result = rc;
    return rc;
}

int32_t Statement::BindText16(int index, std::u16string_view text)
{
    if (m_statement == nullptr)
    {
        m_result = SQLITE_NOTFOUND;
        return m_result;
    }
    const int32_t rc = BindValue(index, text);
    if (rc != SQLITE_OK)
        m_result = rc;
    return rc;
}

bool Statement::GetColumnWString(int column, std::u16string& out) const
{
    if (m_statement == nullptr)
        return false;
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_statement, column));
    if (text == nullptr)
        return false;
    out = text;
    return true;
}

int32_t Statement::BindValue(int index, bool value)
{
    return sqlite3_bind_int(m_statement, index, value ? 1 : 0);
}

int32_t Statement::BindValue(int index, int32_t value)
{
    return sqlite3_bind_int64(m_statement, index, value);
}

// The unsigned settings are stored the way a signed 32-bit member of the same bits would be.
int32_t Statement::BindValue(int index, uint32_t value)
{
    return sqlite3_bind_int64(m_statement, index, static_cast<int32_t>(value));
}

int32_t Statement::BindValue(int index, uint16_t value)
{
    return sqlite3_bind_int64(m_statement, index, value);
}

int32_t Statement::BindValue(int index, int64_t value)
{
    return sqlite3_bind_int64(m_statement, index, value);
}

int32_t Statement::BindValue(int index, uint64_t value)
{
    return sqlite3_bind_int64(m_statement, index, static_cast<int64_t>(value));
}

int32_t Statement::BindValue(int index, double value)
{
    if (std::isnan(value))
        return sqlite3_bind_null(m_statement, index);
    return sqlite3_bind_double(m_statement, index, value);
}

int32_t Statement::BindValue(int index, const char* value)
{
    return BindValue(index, std::string_view(value));
}

int32_t Statement::BindValue(int index, const std::string& value)
{
    return BindValue(index, std::string_view(value));
}

int32_t Statement::BindValue(int index, std::string_view value)
{
    // The engine takes lengths as int; a longer text is refused rather than cut.
    if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return SQLITE_TOOBIG;
    // A NUL-free pointer is still required for an empty view, whose data() may be null.
    const char* data = value.data() != nullptr ? value.data() : "";
    return sqlite3_bind_text(m_statement, index, data, static_cast<int>(value.size()),
                             m_copyTexts != 0 ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

int32_t Statement::BindValue(int index, const char16_t* value)
{
    return BindValue(index, std::u16string_view(value));
}

int32_t Statement::BindValue(int index, const std::u16string& value)
{
    return BindValue(index, std::u16string_view(value));
}

int32_t Statement::BindValue(int index, std::u16string_view value)
{
    if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 2))
        return SQLITE_TOOBIG;
    const char16_t* data = value.data() != nullptr ? value.data() : u"";
    return sqlite3_bind_text16(m_statement, index, data, static_cast<int>(value.size() * 2),
                               m_copyTexts != 0 ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

bool Statement::ReadValue(int column, bool& value) const
{
    value = sqlite3_column_int(m_statement, column) != 0;
    return true;
}

bool Statement::ReadValue(int column, int32_t& value) const
{
    value = sqlite3_column_int(m_statement, column);
    return true;
}

bool Statement::ReadValue(int column, uint32_t& value) const
{
    value = static_cast<uint32_t>(sqlite3_column_int(m_statement, column));
    return true;
}

bool Statement::ReadValue(int column, uint16_t& value) const
{
    value = static_cast<uint16_t>(sqlite3_column_int(m_statement, column));
    return true;
}

bool Statement::ReadValue(int column, int64_t& value) const
{
    value = sqlite3_column_int64(m_statement, column);
    return true;
}

bool Statement::ReadValue(int column, uint64_t& value) const
{
    value = static_cast<uint64_t>(sqlite3_column_int64(m_statement, column));
    return true;
}

bool Statement::ReadValue(int column, double& value) const
{
    value = sqlite3_column_double(m_statement, column);
    return true;
}

bool Statement::ReadValue(int column, std::string& value) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (text == nullptr)
        return false;
    value = text;
    return true;
}

bool Statement::ReadValue(int column, std::u16string& value) const
{
    return GetColumnWString(column, value);
}
