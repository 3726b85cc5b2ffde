#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace z80test
{

struct JsonMember;

// A small JSON reader for the test suites' data files: numbers, strings, null, booleans, arrays and
// objects. Parse errors throw std::runtime_error with the offset.
class JsonValue
{
public:
    enum class Type
    {
        Null,
        Boolean,
        Number,
        String,
        Array,
        Object
    };

    static JsonValue Parse(std::string_view text);

    Type type = Type::Null;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::vector<JsonValue> items;
    // A pair would need JsonValue complete here; a struct of its own may be declared ahead.
    std::vector<JsonMember> members;

    bool IsNull() const { return type == Type::Null; }
    // The member of an object, or nullptr.
    const JsonValue* Find(std::string_view key) const;
    // The member's number; throws when missing.
    int64_t Int(std::string_view key) const;
    int64_t AsInt() const { return static_cast<int64_t>(number); }
};

struct JsonMember
{
    std::string name;
    JsonValue value;
};

} // namespace z80test
