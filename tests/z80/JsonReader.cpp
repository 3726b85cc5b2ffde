/*
 * Turns JSON text into a tree of JsonValue nodes with a recursive-descent parser, then answers key
 * lookups on that tree. Parse hands the text to a Parser, whose Document reads one value and
 * accepts nothing but white space after it. The reading methods share one cursor, m_pos, and move
 * it just past what they consumed, so each relies on the one before it to have stopped at the
 * right character. Strings are copied out of the text, so the finished tree does not depend on the
 * caller's buffer.
 */
#include "JsonReader.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace z80test
{

namespace
{

class Parser
{
public:
    // The text is viewed, not copied, so it must outlive the parser. Parse meets this by using a
    // temporary within one expression.
    explicit Parser(std::string_view text) : m_text(text) {}

    JsonValue Document()
    {
        JsonValue v = Value(0);
        SkipSpace();
        if (m_pos != m_text.size())
            Fail("trailing data");
        return v;
    }

private:
    // Deep enough for any real data file, shallow enough that hostile nesting cannot exhaust the
    // stack.
    static constexpr int kMaxDepth = 64;

    [[noreturn]] void Fail(const char* what) const
    {
        throw std::runtime_error(std::string("JSON: ") + what + " at offset " +
                                 std::to_string(m_pos));
    }

    void SkipSpace()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' ||
                                         m_text[m_pos] == '\r' || m_text[m_pos] == '\t'))
            ++m_pos;
    }

    // Moves m_pos only on a full match, so after a failed try the caller can test the next word
    // from the same place. Near the end substr returns a shorter piece, so a cut-off "nul" just
    // compares unequal.
    bool Literal(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    // Expects m_pos on the opening quote, which both uses in Value have checked, and leaves it
    // after the closing one.
    std::string String()
    {
        std::string out;
        ++m_pos; // opening quote
        while (true)
        {
            if (m_pos >= m_text.size())
                Fail("unterminated string");
            const char c = m_text[m_pos++];
            if (c == '"')
                return out;
            if (c == '\\')
            {
                if (m_pos >= m_text.size())
                    Fail("unterminated escape");
                const char e = m_text[m_pos++];
                switch (e)
                {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u':
                    if (m_pos + 4 > m_text.size())
                        Fail("short \\u escape");
                    // The data files hold plain ASCII; keep other code points as '?'.
                    out += '?';
                    m_pos += 4;
                    break;
                // Covers the quote, the backslash and the slash, which stand for themselves after
                // a backslash.
                default:
                    out += e;
                    break;
                }
            }
            else
                out += c;
        }
    }

    JsonValue Value(int depth)
    {
        // Document starts at 0 and each array or object adds 1, so depth 64 still parses and depth
        // 65 throws.
        if (depth > kMaxDepth)
            Fail("nesting too deep");
        SkipSpace();
        if (m_pos >= m_text.size())
            Fail("unexpected end");
        JsonValue v;
        const char c = m_text[m_pos];
        if (c == '{')
        {
            v.type = JsonValue::Type::Object;
            ++m_pos;
            SkipSpace();
            // The empty object is settled here because the loop below insists on a key. For the
            // same reason {"a":1,} fails with "expected a key".
            if (m_pos < m_text.size() && m_text[m_pos] == '}')
            {
                ++m_pos;
                return v;
            }
            while (true)
            {
                SkipSpace();
                if (m_pos >= m_text.size() || m_text[m_pos] != '"')
                    Fail("expected a key");
                std::string key = String();
                SkipSpace();
                if (m_pos >= m_text.size() || m_text[m_pos] != ':')
                    Fail("expected ':'");
                ++m_pos;
                // Members stay in file order and a repeated key is stored again; Find then returns
                // the first.
                v.members.push_back({std::move(key), Value(depth + 1)});
                SkipSpace();
                if (m_pos < m_text.size() && m_text[m_pos] == ',')
                {
                    ++m_pos;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == '}')
                {
                    ++m_pos;
                    return v;
                }
                Fail("expected ',' or '}'");
            }
        }
        if (c == '[')
        {
            v.type = JsonValue::Type::Array;
            ++m_pos;
            SkipSpace();
            // Without this test "[]" would reach Value, which rejects ']' as an unexpected
            // character.
            if (m_pos < m_text.size() && m_text[m_pos] == ']')
            {
                ++m_pos;
                return v;
            }
            while (true)
            {
                v.items.push_back(Value(depth + 1));
                SkipSpace();
                if (m_pos < m_text.size() && m_text[m_pos] == ',')
                {
                    ++m_pos;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == ']')
                {
                    ++m_pos;
                    return v;
                }
                Fail("expected ',' or ']'");
            }
        }
        if (c == '"')
        {
            v.type = JsonValue::Type::String;
            v.text = String();
            return v;
        }
        // v still has its default type, Null, so there is nothing to set.
        if (Literal("null"))
            return v;
        if (Literal("true") || Literal("false"))
        {
            v.type = JsonValue::Type::Boolean;
            v.boolean = m_text[m_pos - 1] == 'e' && m_text[m_pos - 2] == 'u'; // "true" ends "ue"
            return v;
        }
        const size_t start = m_pos;
        while (m_pos < m_text.size() &&
               (std::isdigit(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '-' ||
                m_text[m_pos] == '+' || m_text[m_pos] == '.' || m_text[m_pos] == 'e' ||
                m_text[m_pos] == 'E'))
            ++m_pos;
        if (start == m_pos)
            Fail("unexpected character");
        v.type = JsonValue::Type::Number;
        // strtod needs a terminated string, which a view into the text cannot promise, so the
        // digits are copied first.
        v.number = std::strtod(std::string(m_text.substr(start, m_pos - start)).c_str(), nullptr);
        return v;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace

JsonValue JsonValue::Parse(std::string_view text)
{
    return Parser(text).Document();
}

// Searches in order. A value that is not an object has no members and gives nullptr. The pointer
// leads into this tree, so it lasts only as long as the tree does.
const JsonValue* JsonValue::Find(std::string_view key) const
{
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

int64_t JsonValue::Int(std::string_view key) const
{
    const JsonValue* v = Find(key);
    if (v == nullptr || v->type != Type::Number)
        throw std::runtime_error("JSON: missing number " + std::string(key));
    return v->AsInt();
}

} // namespace z80test
