#include "lua/LuaFunctionTable.h"

void LuaSetFunctions(lua_State* L, LuaFunctionRows rows)
{
    for (const LuaFunctionRow& row : rows)
    {
        lua_pushcfunction(L, row.function);
        lua_setfield(L, -2, row.name);
    }
}

namespace luaentry
{

StagedError Stage(lua_State* L, const LuaError& error)
{
    StagedError staged;
    staged.kind = error.GetKind();
    staged.argument = error.GetArgument();
    staged.expected_type = error.GetExpectedType();
    if (staged.kind != LuaError::Kind::type)
        lua_pushstring(L, error.what());
    return staged;
}

StagedError Stage(lua_State* L, const char* what)
{
    lua_pushstring(L, what);
    return StagedError{};
}

int Raise(lua_State* L, const StagedError& staged)
{
    switch (staged.kind)
    {
    case LuaError::Kind::argument:
        return luaL_argerror(L, staged.argument, lua_tostring(L, -1));
    case LuaError::Kind::type:
        return luaL_typeerror(L, staged.argument, staged.expected_type);
    default:
        // The position of the calling line, as luaL_error gives it.
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
        return lua_error(L);
    }
}

} // namespace luaentry
