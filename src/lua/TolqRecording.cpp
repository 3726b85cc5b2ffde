// The tolq functions that record the machine (input recordings, animated GIFs) and steer the
// debugger's display: the number base, "@" expansion, the last access and debugger stops.
//
// This build has no input recorder: the recording functions are there under their names and
// answer not_supported (a save under --readonly read_only), is_recording_rzx false and the count
// of rollbacks 0.

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "config/Config.h"
#include "lua/LuaArguments.h"
#include "lua/LuaHost.h"
#include "lua/TolqLibrary.h"
#include "machine/BreakpointList.h"
#include "machine/Machine.h"

namespace
{

constexpr int64_t kDefaultGIFRate = 50;
constexpr int64_t kLargestGIFRate = 65535;

void PushStatus(lua_State* L, TQError status)
{
    lua_pushinteger(L, static_cast<lua_Integer>(status));
}

int NotRecording(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int RecorderStatus(lua_State* L)
{
    PushStatus(L, TQError::not_supported);
    return 1;
}

int RecorderNothing(lua_State* /*L*/)
{
    return 0;
}

int NoRollbacks(lua_State* L)
{
    lua_pushinteger(L, 0);
    return 1;
}

// save_rzx_recording(path): nothing is written under --readonly.
int SaveRZXRecording(lua_State* L)
{
    (void)LuaCheckText(L, 1);
    PushStatus(L, LuaGetHost(L)->IsReadOnly() ? TQError::read_only : TQError::not_supported);
    return 1;
}

// start_recording_gif(path [, fps [, include_border]]): the host's status; read_only under
// --readonly, and no file appears.
int StartRecordingGIF(lua_State* L)
{
    const std::string path = LuaCheckText(L, 1);
    const int64_t fps =
        std::clamp<int64_t>(LuaOptInteger(L, 2).value_or(kDefaultGIFRate), 0, kLargestGIFRate);
    const bool include_border = LuaOptBoolean(L, 3).value_or(true);
    LuaHost& host = *LuaGetHost(L);
    PushStatus(L, host.IsReadOnly()
                      ? TQError::read_only
                      : host.StartGIFRecording(std::filesystem::path(path),
                                               static_cast<int32_t>(fps), include_border));
    return 1;
}

int StopRecordingGIF(lua_State* L)
{
    LuaGetHost(L)->StopGIFRecording();
    return 0;
}

int IsRecordingGIF(lua_State* L)
{
    lua_pushboolean(L, LuaGetHost(L)->IsRecordingGIF());
    return 1;
}

// display_hex_numbers(value): the value's truth, absent being false.
int DisplayHexNumbers(lua_State* L)
{
    LuaGetHost(L)->SetDisplayHex(lua_toboolean(L, 1) != 0);
    return 0;
}

int DbgGetShowHex(lua_State* L)
{
    lua_pushboolean(L, Config::Get().DebuggerResolveInHex);
    return 1;
}

// dbg_show_hex([on]): the setting before the call.
int DbgShowHex(lua_State* L)
{
    // The argument is read before the result goes on the stack, where it would stand as argument
    // 1 of a call without one.
    const bool on = LuaOptBoolean(L, 1).value_or(true);
    lua_pushboolean(L, Config::Get().DebuggerResolveInHex);
    LuaGetHost(L)->SetDisplayHex(on);
    return 1;
}

int DbgExpand(lua_State* L)
{
    LuaPushText(L, LuaGetHost(L)->ExpandDebuggerText(LuaCheckText(L, 1)));
    return 1;
}

// dbg_set_last_access(address, value): what "addr" and the access value read next.
int DbgSetLastAccess(lua_State* L)
{
    const int64_t address = LuaCheckInteger(L, 1);
    const int64_t value = LuaCheckInteger(L, 2);
    if (address < 0 || address > 0xFFFF)
        throw LuaError("Address out of range");
    if (value < 0 || value > 0xFF)
        throw LuaError("RW value out of range");
    const Machine* machine = LuaGetHost(L)->GetMachine();
    if (BreakpointList* list = machine != nullptr ? machine->GetBreakpoints() : nullptr)
        list->SetLastAccess(static_cast<uint16_t>(address), static_cast<uint8_t>(value));
    return 0;
}

// dbg_suppress([on]): listeners may hold back or allow debugger stops.
int DbgSuppress(lua_State* L)
{
    const bool on = LuaOptBoolean(L, 1).value_or(true);
    LuaGetHost(L)->NotifyListeners(HostEvent::debugger_stops, on ? 1 : 0);
    return 0;
}

// clang-format off
constexpr auto kRows = std::to_array<LuaFunctionRow>({
    {"is_recording_rzx",      LuaEntry<NotRecording>},
    {"start_rzx_recording",   LuaEntry<RecorderStatus>},
    {"stop_rzx_recording",    LuaEntry<RecorderNothing>},
    {"resume_rzx_recording",  LuaEntry<RecorderStatus>},
    {"add_rzx_rollback",      LuaEntry<RecorderStatus>},
    {"rollback_rzx",          LuaEntry<RecorderStatus>},
    {"get_num_rzx_rollbacks", LuaEntry<NoRollbacks>},
    {"save_rzx_recording",    LuaEntry<SaveRZXRecording>},
    {"delete_rzx_recording",  LuaEntry<RecorderNothing>},
    {"start_recording_gif",   LuaEntry<StartRecordingGIF>},
    {"stop_recording_gif",    LuaEntry<StopRecordingGIF>},
    {"is_recording_gif",      LuaEntry<IsRecordingGIF>},
    {"display_hex_numbers",   LuaEntry<DisplayHexNumbers>},
    {"dbg_get_show_hex",      LuaEntry<DbgGetShowHex>},
    {"dbg_show_hex",          LuaEntry<DbgShowHex>},
    {"dbg_expand",            LuaEntry<DbgExpand>},
    {"dbg_set_last_access",   LuaEntry<DbgSetLastAccess>},
    {"dbg_suppress",          LuaEntry<DbgSuppress>},
});
// clang-format on

} // namespace

LuaFunctionRows TolqRecordingFunctions()
{
    return kRows;
}
