#include "lua/TolqLibrary.h"

#include <array>

namespace
{

// The groups, in registration order.
// The size follows the list, so a group is never left out as a null entry.
constexpr auto kGroups = std::to_array<LuaFunctionRows (*)()>({
    TolqScriptControlFunctions,
    TolqMessageFunctions,
    TolqReleaseFunctions,
    TolqFileFunctions,
    TolqMachineFunctions,
    TolqEmulationFunctions,
    TolqListFunctions,
    TolqProfileFunctions,
    TolqBreakpointFunctions,
    TolqRegisterFunctions,
    TolqAssemblerFunctions,
    TolqKeyboardFunctions,
    TolqRecordingFunctions,
});

size_t CountRows()
{
    size_t count = 0;
    for (const auto group : kGroups)
        count += group().size();
    return count;
}

} // namespace

int luaopen_tolq(lua_State* L)
{
    lua_createtable(L, 0, static_cast<int>(CountRows()));
    for (const auto group : kGroups)
        LuaSetFunctions(L, group());
    return 1;
}

std::vector<std::string> GetTolqFunctionNames()
{
    std::vector<std::string> names;
    names.reserve(CountRows());
    for (const auto group : kGroups)
    {
        for (const LuaFunctionRow& row : group())
        {
            if (row.name[0] != '_')
                names.emplace_back(row.name);
        }
    }
    return names;
}
