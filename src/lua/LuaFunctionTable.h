#pragma once

#include <span>

#include <lua.hpp>

#include "lua/LuaError.h"

// The extension tables (tolq, ttest) are built from rows: each group of functions lives in a file
// of its own and hands out its rows; the table's opener concatenates the groups. A new function is
// a new row, a new group a new file and one line in the opener's list of groups.
//
// A function's body is plain C++: it reads its arguments with the readers of LuaArguments.h, which
// throw LuaError, and throws LuaError for its own errors. LuaEntry<Body> is what Lua calls: it
// catches the error after the body's objects are destroyed and raises it as a Lua error with the
// caller's position in front. A body must have no C++ object alive while it calls back into Lua
// code that may raise or yield (lua_callk, lua_yield), since those leave by a long jump.

struct LuaFunctionRow
{
    const char* name;
    lua_CFunction function;
};

using LuaFunctionRows = std::span<const LuaFunctionRow>;
using LuaFunctionBody = int (*)(lua_State*);

// Sets every row's function as a field of the table on top of the stack, in row order.
void LuaSetFunctions(lua_State* L, LuaFunctionRows rows);

namespace luaentry
{

// What a caught error needs once the handler has ended; the texts wait on the Lua stack.
struct StagedError
{
    LuaError::Kind kind = LuaError::Kind::message;
    int argument = 0;
    const char* expected_type = nullptr;
};

StagedError Stage(lua_State* L, const LuaError& error);
// Any other C++ exception must not cross Lua's C frames: it becomes a plain error.
StagedError Stage(lua_State* L, const char* what);
// Raises the staged error; does not return.
int Raise(lua_State* L, const StagedError& staged);

} // namespace luaentry

template <LuaFunctionBody Body> int LuaEntry(lua_State* L)
{
    luaentry::StagedError staged;
    try
    {
        return Body(L);
    }
    catch (const LuaError& error)
    {
        staged = luaentry::Stage(L, error);
    }
    catch (const std::exception& error)
    {
        staged = luaentry::Stage(L, error.what());
    }
    return luaentry::Raise(L, staged);
}
