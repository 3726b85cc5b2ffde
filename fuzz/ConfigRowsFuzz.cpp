// The bytes are text, one row a line, its fields separated by tabs. The first field names the
// table (any of the database's tables; "kind" instead sets the configuration's kind from an
// integer field); each further field is one column's value, its first character giving the type:
//   n        NULL
//   i<int>   a 64-bit integer
//   r<real>  a floating-point number
//   t<text>  the text after the "t"
//   x<hex>   a blob of hex digit pairs
//   k<int>   the name of the configuration key at that place in the key table (modulo its size)
// Any other field is text as it stands. A line whose table is unknown, or whose field count does
// not fit its table, is skipped. The rows go into a new in-memory database, which the
// configuration's reader then reads and its writer writes back.

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "FuzzEntries.h"
#include "config/Config.h"
#include "config/ConfigKeys.h"
#include "config/ConfigSerialiser.h"
#include "config/Database.h"
#include "config/DatabaseSchema.h"
#include "config/Statement.h"

namespace
{

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;)
    {
        const size_t end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

int64_t Integer(std::string_view text)
{
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::vector<uint8_t> HexBytes(std::string_view text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
    {
        uint8_t byte = 0;
        if (std::from_chars(text.data() + i, text.data() + i + 2, byte, 16).ec != std::errc())
            break;
        bytes.push_back(byte);
    }
    return bytes;
}

// The field after its type character.
std::string_view Value(std::string_view field)
{
    return field.empty() ? field : field.substr(1);
}

void BindField(sqlite3_stmt* statement, int column, std::string_view field)
{
    const std::string_view rest = Value(field);
    switch (field.empty() ? '\0' : field.front())
    {
    case 'n':
        sqlite3_bind_null(statement, column);
        return;
    case 'i':
        sqlite3_bind_int64(statement, column, Integer(rest));
        return;
    case 'r':
        sqlite3_bind_double(statement, column, std::strtod(std::string(rest).c_str(), nullptr));
        return;
    case 't':
        sqlite3_bind_text(statement, column, rest.data(), static_cast<int>(rest.size()),
                          SQLITE_TRANSIENT);
        return;
    case 'x':
    {
        const std::vector<uint8_t> bytes = HexBytes(rest);
        sqlite3_bind_blob(statement, column, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        return;
    }
    case 'k':
    {
        const auto index = static_cast<uint64_t>(Integer(rest)) % kConfigKeys.size();
        const std::string_view name = kConfigKeys[index].name;
        sqlite3_bind_text(statement, column, name.data(), static_cast<int>(name.size()),
                          SQLITE_TRANSIENT);
        return;
    }
    default:
        sqlite3_bind_text(statement, column, field.data(), static_cast<int>(field.size()),
                          SQLITE_TRANSIENT);
    }
}

bool IsTable(std::string_view name)
{
    for (const std::string_view table : dbschema::s_tableNames)
    {
        if (table == name)
            return true;
    }
    return false;
}

void InsertRow(DbConnection& connection, const std::vector<std::string_view>& fields)
{
    std::string text = "INSERT INTO " + std::string(fields.front()) + " VALUES(";
    for (size_t i = 1; i < fields.size(); ++i)
        text += i == 1 ? "?" : ",?";
    text += ");";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection.Handle(), text.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(statement);
        return;
    }
    for (size_t i = 1; i < fields.size(); ++i)
        BindField(statement, static_cast<int>(i), fields[i]);
    static_cast<void>(sqlite3_step(statement));
    sqlite3_finalize(statement);
}

} // namespace

void fuzzentry::ConfigRows(Bytes bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Config config;
    config.SetKind(1);
    Database database;
    database.OpenFile(":memory:", 1);
    if (!database.IsOpen())
        std::abort();

    for (const std::string_view line : Split(text, '\n'))
    {
        const std::vector<std::string_view> fields = Split(line, '\t');
        if (fields.size() == 2 && fields.front() == "kind")
            config.SetKind(static_cast<int32_t>(Integer(Value(fields[1]))));
        else if (fields.size() >= 2 && IsTable(fields.front()))
            InsertRow(database.Connection(), fields);
    }

    // The profiles are the configuration's own, so each input starts with fresh ones.
    {
        ConfigSerialiser serialiser(config, database.Connection());
        static_cast<void>(serialiser.Read());
    }
    {
        ConfigSerialiser serialiser(config, database.Connection());
        static_cast<void>(serialiser.Write(ConfigSerialiser::s_writeEverything));
    }
}
