#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <sqlite3.h>

// A prepared engine statement with the outcome of its last bind or reset (result) and of its last
// step (state). Results are the engine's own codes; an operation that finds no engine statement
// gives SQLITE_NOTFOUND (12). Texts are always copied by the engine when bound, so a caller's
// buffer may go away before the statement is stepped.
class Statement
{
public:
    // Takes ownership of a prepared engine statement; finalised when the object goes.
    explicit Statement(sqlite3_stmt* statement);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // State becomes the engine's step result (SQLITE_ROW, SQLITE_DONE or an error).
    void Step();

    // Clears the result, marks the statement unstepped, clears every binding and resets the engine
    // statement. A failing reset is kept in the result and returned.
    int32_t Reset();

    // Makes a cached statement look fresh (result 0, unstepped) without touching the engine side.
    void Fetch();

    void BindInt(int index, int32_t value);
    int32_t BindText(int index, std::string_view text);
    int32_t BindText16(int index, std::u16string_view text);

    // Binds the values to consecutive parameters from `first` (1-based). Binding stops at the first
    // failure, whose code is kept in the result; success leaves the result as it was.
    template <typename... Values> void Bind(int first, const Values&... values)
    {
        if (m_statement == nullptr)
        {
            m_result = SQLITE_NOTFOUND;
            return;
        }
        int index = first;
        int32_t rc = SQLITE_OK;
        static_cast<void>(((rc = BindValue(index++, values), rc == SQLITE_OK) && ...));
        if (rc != SQLITE_OK)
            m_result = rc;
    }

    template <typename... Texts> void BindTexts(int first, const Texts&... texts)
    {
        Bind(first, std::string_view(texts)...);
    }

    // Reads the current row's columns from `first` (0-based) into the values, in order. A text
    // column that is NULL (or past the last column) stops the read: false, and that value and all
    // following ones keep what they held. Numbers read NULL as zero and never stop the read.
    template <typename... Values> bool ReadColumns(int first, Values&... values)
    {
        int column = first;
        bool more = true;
        static_cast<void>(((more = ReadValue(column++, values)) && ...));
        return more;
    }

    // Column as UTF-16 text up to its first NUL; false (out untouched) for NULL.
    bool GetColumnWString(int column, std::u16string& out) const;

    int32_t Result() const { return m_result; }
    void SetResult(int32_t result) { m_result = result; }
    int32_t State() const { return m_state; }
    bool HasRow() const { return m_state == SQLITE_ROW; }
    sqlite3_stmt* Handle() const { return m_statement; }

private:
    int32_t BindValue(int index, bool value);
    int32_t BindValue(int index, int32_t value);
    int32_t BindValue(int index, uint32_t value);
    int32_t BindValue(int index, uint16_t value);
    int32_t BindValue(int index, int64_t value);
    int32_t BindValue(int index, uint64_t value);
    int32_t BindValue(int index, double value);
    // Pointers have their own overloads so that they never convert to bool.
    int32_t BindValue(int index, const char* value);
    int32_t BindValue(int index, std::string_view value);
    int32_t BindValue(int index, const std::string& value);
    int32_t BindValue(int index, std::u16string_view value);
    int32_t BindValue(int index, const char16_t* value);
    int32_t BindValue(int index, const std::u16string& value);

    bool ReadValue(int column, bool& value) const;
    bool ReadValue(int column, int32_t& value) const;
    bool ReadValue(int column, uint32_t& value) const;
    bool ReadValue(int column, uint16_t& value) const;
    bool ReadValue(int column, int64_t& value) const;
    bool ReadValue(int column, uint64_t& value) const;
    bool ReadValue(int column, double& value) const;
    bool ReadValue(int column, std::string& value) const;
    bool ReadValue(int column, std::u16string& value) const;

    int32_t m_result = SQLITE_OK;
    int32_t m_state = SQLITE_NOTFOUND;
    sqlite3_stmt* m_statement = nullptr;
    // Every statement of the program has the engine copy bound texts.
    int32_t m_copyTexts = 1;
};
