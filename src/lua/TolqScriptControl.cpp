// The tolq functions that pace and end the script, and run other Lua files.

#include <array>
#include <filesystem>
#include <optional>

#include "lua/LuaArguments.h"
#include "lua/LuaHost.h"
#include "lua/LuaInterface.h"
#include "lua/TolqLibrary.h"

namespace
{

// sleep(ms): the script yields and runs again at the first tick at or after now + ms (an absent
// or non-integer time is 0: the next tick). Outside the script coroutine Lua refuses the yield;
// the wake time is then left alone, so a failed sleep in a snippet cannot hold up the script.
int Sleep(lua_State* L)
{
    const int64_t ms = LuaOptInteger(L, 1).value_or(0);
    if (lua_isyieldable(L) != 0)
        LuaGetHost(L)->GetLuaInterface().Sleep(ms);
    return lua_yield(L, 0);
}

// still_here(): a long computation's promise that it is not stuck; the watchdog counts afresh.
int StillHere(lua_State* L)
{
    LuaGetHost(L)->GetLuaInterface().StillHere();
    return 0;
}

// stop_script([message [, type]]): queues the message, then ends the script (or chunk) by an error.
int StopScript(lua_State* L)
{
    if (const std::optional<std::string> message = LuaOptText(L, 1))
    {
        const MessageStyle style = LuaArgMessageType(L);
        LuaGetHost(L)->AddMessageForUser(*message, style, 0);
    }
    throw LuaError("Stopping script due to tolq.stop_script being called.");
}

// table_size(t): the number of pairs, array and hash parts together.
int TableSize(lua_State* L)
{
    LuaCheckTable(L, 1);
    lua_Integer count = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0)
    {
        ++count;
        lua_pop(L, 1);
    }
    lua_pushinteger(L, count);
    return 1;
}

// Loads dofile's file as text on top of the stack (a bare name from the script's folder); false
// with Lua's message there instead when that fails. The path's objects are gone when it returns.
bool LoadFileForDofile(lua_State* L)
{
    std::filesystem::path path = LuaCheckText(L, 1);
    LuaPathRelativeToScript(path, L);
    lua_settop(L, 1);
    return luaL_loadfilex(L, path.c_str(), "t") == LUA_OK;
}

// Everything the file's chunk returned; also the way back when the chunk yielded inside the
// script coroutine and was resumed.
int DofileResults(lua_State* L, int /*status*/, lua_KContext /*context*/)
{
    return lua_gettop(L) - 1;
}

// dofile(path): runs a Lua file in the calling state and returns its results.
int Dofile(lua_State* L)
{
    if (!LoadFileForDofile(L))
        return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, DofileResults);
    return DofileResults(L, LUA_OK, 0);
}

// clang-format off
constexpr std::array<LuaFunctionRow, 6> kScriptControlRows = {{
    {"sleep",                           LuaEntry<Sleep>},
    {"dreamysleepynightiesnoozysnooze", LuaEntry<Sleep>},
    {"still_here",                      LuaEntry<StillHere>},
    {"stop_script",                     LuaEntry<StopScript>},
    {"table_size",                      LuaEntry<TableSize>},
    {"dofile",                          LuaEntry<Dofile>},
}};
// clang-format on

} // namespace

LuaFunctionRows TolqScriptControlFunctions()
{
    return kScriptControlRows;
}
