// The tolq functions that name statuses and tell which release is running.

#include <array>
#include <limits>

#include "assembler/AssemblerStatus.h"
#include "foundation/TQError.h"
#include "foundation/Version.h"
#include "lua/LuaArguments.h"
#include "lua/TolqLibrary.h"

namespace
{

// status_str(status): the message of a result.
int StatusStr(lua_State* L)
{
    const int64_t status = LuaCheckInteger(L, 1);
    const bool fits = status >= std::numeric_limits<int32_t>::min() &&
                      status <= std::numeric_limits<int32_t>::max();
    LuaPushText(L, fits ? TQErrorToString(static_cast<TQError>(status))
                        : "Status out of range (" + std::to_string(status) + ")");
    return 1;
}

// asm_status_str(status): the display name of an assembler status.
int AsmStatusStr(lua_State* L)
{
    const int64_t status = LuaCheckInteger(L, 1);
    LuaPushText(L, status >= 0 && status < tolz80::kAssemblerStatusCount
                       ? tolz80::AssemblerStatusName(static_cast<int32_t>(status))
                       : "Asm status out of range (" + std::to_string(status) + ")");
    return 1;
}

int GetReleaseVersion(lua_State* L)
{
    LuaPushText(L, ProgramVersionText());
    return 1;
}

// The build identifier the banner shows beside the version.
int GetReleaseManifest(lua_State* L)
{
    LuaPushText(L, BuildIdentifierText());
    return 1;
}

int IsDebugBuild(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

// clang-format off
constexpr std::array<LuaFunctionRow, 5> kReleaseRows = {{
    {"status_str",           LuaEntry<StatusStr>},
    {"asm_status_str",       LuaEntry<AsmStatusStr>},
    {"get_release_version",  LuaEntry<GetReleaseVersion>},
    {"get_release_manifest", LuaEntry<GetReleaseManifest>},
    {"is_debug_build",       LuaEntry<IsDebugBuild>},
}};
// clang-format on

} // namespace

LuaFunctionRows TolqReleaseFunctions()
{
    return kReleaseRows;
}
