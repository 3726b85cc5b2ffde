#pragma once

#include <stdexcept>
#include <string>

struct lua_State;

// A Lua error raised by an extension function's C++ body. Lua reports errors by a long jump, which
// would skip the destructors of the body's objects; so a body throws this instead, and the entry
// that Lua calls (LuaEntry, in LuaFunctionTable.h) catches it once the body's objects are gone and
// raises the Lua error from there. The three kinds give the texts Lua's own argument checks give.
class LuaError : public std::runtime_error
{
public:
    enum class Kind
    {
        message,  // the text, after Lua's position prefix
        argument, // "bad argument #n to 'f' (text)"
        type,     // "bad argument #n to 'f' (<type> expected, got <type>)"
    };

    explicit LuaError(const std::string& message)
        : std::runtime_error(message), m_kind(Kind::message)
    {
    }

    // A bad argument with Lua's wording of the problem.
    static LuaError Argument(int argument, const std::string& problem)
    {
        return LuaError(Kind::argument, argument, problem, nullptr);
    }
    // An argument of the wrong type; expected is a static text ("string", "number", "table").
    static LuaError Type(int argument, const char* expected)
    {
        return LuaError(Kind::type, argument, expected, expected);
    }

    Kind GetKind() const { return m_kind; }
    int GetArgument() const { return m_argument; }
    const char* GetExpectedType() const { return m_expectedType; }

private:
    LuaError(Kind kind, int argument, const std::string& message, const char* expected_type)
        : std::runtime_error(message), m_kind(kind), m_argument(argument),
          m_expectedType(expected_type)
    {
    }

    Kind m_kind;
    int m_argument = 0;
    const char* m_expectedType = nullptr;
};
