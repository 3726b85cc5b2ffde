#include "lua/LuaTestLibrary.h"

#include <array>

#include "config/ConfigValues.h"
#include "lua/LuaArguments.h"
#include "lua/LuaFunctionTable.h"
#include "lua/LuaHost.h"
#include "lua/TestSets.h"

namespace
{

int Begin(lua_State* L)
{
    const std::string name = LuaCheckText(L, 1);
    LuaGetHost(L)->GetOrMakeTestSets().Begin(name);
    return 0;
}

int Add(lua_State* L)
{
    const std::string name = LuaCheckText(L, 1);
    const std::string expected = LuaCheckBytes(L, 2);
    const std::string actual = LuaCheckBytes(L, 3);
    if (TestSets* sets = LuaGetHost(L)->GetTestSets())
        sets->Add(name, expected, actual);
    return 0;
}

int Ende(lua_State* L)
{
    if (TestSets* sets = LuaGetHost(L)->GetTestSets())
        sets->End(LuaGetHost(L)->GetConfig().VerboseInformation);
    return 0;
}

int Level(lua_State* L)
{
    const TestSets* sets = LuaGetHost(L)->GetTestSets();
    lua_pushinteger(L, sets != nullptr ? sets->GetLevel() : 0);
    return 1;
}

// clang-format off
constexpr std::array<LuaFunctionRow, 4> kTestFunctions = {{
    {"begin", LuaEntry<Begin>},
    {"add",   LuaEntry<Add>},
    {"ende",  LuaEntry<Ende>},
    {"level", LuaEntry<Level>},
}};
// clang-format on

} // namespace

int luaopen_ttest(lua_State* L)
{
    lua_createtable(L, 0, static_cast<int>(kTestFunctions.size()));
    LuaSetFunctions(L, kTestFunctions);
    return 1;
}
