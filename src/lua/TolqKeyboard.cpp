// The tolq functions that type into the machine: BASIC tokenising and expansion, keyboard assist,
// the system menu and line spooling. Without a machine statuses are no_machine and the queries
// false.

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "lua/LuaArguments.h"
#include "lua/LuaHost.h"
#include "lua/TolqLibrary.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"
#include "machine/MachineBASIC.h"
#include "machine/MachineKeyboardAssist.h"

namespace
{

constexpr int64_t kLargestMenuEntry = 65535;

Machine* GetMachine(lua_State* L)
{
    return LuaGetHost(L)->GetMachine();
}

// The machine's keyboard assist; null without a machine or when its model has none.
MachineKeyboardAssist* GetKeyboardAssist(lua_State* L)
{
    Machine* machine = GetMachine(L);
    return machine != nullptr ? machine->GetKeyboardAssist() : nullptr;
}

KeyboardSpooler* GetSpooler(lua_State* L)
{
    const Machine* machine = GetMachine(L);
    return machine != nullptr ? machine->GetKeyboardSpooler() : nullptr;
}

// tokenise_into_basic(text): status and the bytes of the tokenised line.
int TokeniseIntoBasic(lua_State* L)
{
    const std::string text = LuaCheckText(L, 1);
    std::vector<uint8_t> bytes;
    const Machine* machine = GetMachine(L);
    const MachineBASIC* basic = machine != nullptr ? machine->GetBASIC() : nullptr;
    LuaPushStatus(L, machine == nullptr ? TQError::no_machine
                     : basic == nullptr ? TQError::not_supported
                                        : basic->TokeniseIntoBASIC(text, bytes));
    LuaPushText(L, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return 2;
}

// expand_basic_command(command): status and the expanded text, or the command unchanged.
int ExpandBasicCommand(lua_State* L)
{
    const std::string command = LuaCheckText(L, 1);
    std::string expanded;
    const Machine* machine = GetMachine(L);
    const MachineBASIC* basic = machine != nullptr ? machine->GetBASIC() : nullptr;
    const TQError status = machine == nullptr ? TQError::no_machine
                           : basic == nullptr ? TQError::not_supported
                                              : basic->ExpandBASICCommand(command, expanded);
    LuaPushStatus(L, status);
    LuaPushText(L, IsOk(status) ? expanded : command);
    return 2;
}

int IsSystemReadyForKeyboardAssist(lua_State* L)
{
    const MachineKeyboardAssist* assist = GetKeyboardAssist(L);
    lua_pushboolean(L, assist != nullptr && assist->IsSystemReadyForKeyboardAssist());
    return 1;
}

// keyboard_assist(command [, send_enter]): the status of queueing it.
int KeyboardAssist(lua_State* L)
{
    const std::string command = LuaCheckText(L, 1);
    const bool send_enter = LuaOptBoolean(L, 2).value_or(true);
    Machine* machine = GetMachine(L);
    if (machine == nullptr)
    {
        LuaPushStatus(L, TQError::no_machine);
        return 1;
    }
    const TQError status = machine->QueueKeys(command, send_enter);
    if (!IsOk(status))
    {
        Logger::Get().Write(LogSeverity::info,
                            "[LUAI] Unable to queue keyboard command: \"" + command +
                                "\". Result: " + std::to_string(static_cast<int>(status)));
    }
    LuaPushStatus(L, status);
    return 1;
}

// keyboard_assist_select_system_menu([entry]): entry 1 unless an integer is given, kept to
// 0..65535.
int KeyboardAssistSelectSystemMenu(lua_State* L)
{
    const int64_t entry =
        std::clamp<int64_t>(LuaOptInteger(L, 1).value_or(1), 0, kLargestMenuEntry);
    Machine* machine = GetMachine(L);
    MachineKeyboardAssist* assist = machine != nullptr ? machine->GetKeyboardAssist() : nullptr;
    LuaPushStatus(L, machine == nullptr  ? TQError::no_machine
                     : assist == nullptr ? TQError::not_supported
                                         : assist->SelectSystemMenu(static_cast<uint32_t>(entry)));
    return 1;
}

int IsKeyboardAssistActive(lua_State* L)
{
    const KeyboardSpooler* spooler = GetSpooler(L);
    lua_pushboolean(L, spooler != nullptr && spooler->IsTyping());
    return 1;
}

int MaySpool(lua_State* L)
{
    const MachineKeyboardAssist* assist = GetKeyboardAssist(L);
    lua_pushboolean(L, assist != nullptr &&
                           assist->GetKeyboardAssistMode() != KeyboardAssistMode::none);
    return 1;
}

// The strings of the table at argument 1, in traversal order.
std::vector<std::string> TableLines(lua_State* L)
{
    std::vector<std::string> lines;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0)
    {
        if (lua_type(L, -1) != LUA_TSTRING)
        {
            lua_pop(L, 2);
            throw LuaError("tolq.spool: expected string in table");
        }
        size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        lines.emplace_back(text, size);
        lua_pop(L, 1);
    }
    return lines;
}

// spool(path or {lines} [, all_lines]): the spooler's status.
int Spool(lua_State* L)
{
    const bool all_lines = LuaOptBoolean(L, 2).value_or(true);
    const int kind = lua_type(L, 1);
    if (kind != LUA_TSTRING && kind != LUA_TTABLE)
        throw LuaError("tolq.spool: expected a string or table");
    std::vector<std::string> lines;
    if (kind == LUA_TTABLE)
        lines = TableLines(L);
    KeyboardSpooler* spooler = GetSpooler(L);
    if (spooler == nullptr)
    {
        LuaPushStatus(L, TQError::no_machine);
        return 1;
    }
    if (kind == LUA_TSTRING)
        LuaPushStatus(L, spooler->SpoolFile(std::filesystem::path(LuaCheckText(L, 1)), all_lines));
    else
        LuaPushStatus(L, spooler->SpoolLines(std::move(lines), all_lines));
    return 1;
}

int StopSpooling(lua_State* L)
{
    if (KeyboardSpooler* spooler = GetSpooler(L))
        spooler->StopSpooling();
    return 0;
}

int IsSpooling(lua_State* L)
{
    const KeyboardSpooler* spooler = GetSpooler(L);
    lua_pushboolean(L, spooler != nullptr && spooler->IsLineSpoolingActive());
    return 1;
}

int IsReadyToSpoolLine(lua_State* L)
{
    const MachineKeyboardAssist* assist = GetKeyboardAssist(L);
    std::optional<uint8_t> error_code;
    lua_pushboolean(L, assist != nullptr &&
                           assist->GetSpoolLineState(error_code) == SpoolLineState::editor_empty);
    return 1;
}

int GetLastSpoolResult(lua_State* L)
{
    const KeyboardSpooler* spooler = GetSpooler(L);
    LuaPushStatus(L, spooler != nullptr ? spooler->GetLastSpoolResult() : TQError::no_machine);
    return 1;
}

// clang-format off
constexpr auto kKeyboardRows = std::to_array<LuaFunctionRow>({
    {"tokenise_into_basic",                 LuaEntry<TokeniseIntoBasic>},
    {"expand_basic_command",                LuaEntry<ExpandBasicCommand>},
    {"is_system_ready_for_keyboard_assist", LuaEntry<IsSystemReadyForKeyboardAssist>},
    {"keyboard_assist",                     LuaEntry<KeyboardAssist>},
    {"keyboard_assist_select_system_menu",  LuaEntry<KeyboardAssistSelectSystemMenu>},
    {"is_keyboard_assist_active",           LuaEntry<IsKeyboardAssistActive>},
    {"may_spool",                           LuaEntry<MaySpool>},
    {"spool",                               LuaEntry<Spool>},
    {"stop_spooling",                       LuaEntry<StopSpooling>},
    {"is_spooling",                         LuaEntry<IsSpooling>},
    {"is_ready_to_spool_line",              LuaEntry<IsReadyToSpoolLine>},
    {"get_last_spool_result",               LuaEntry<GetLastSpoolResult>},
});
// clang-format on

} // namespace

LuaFunctionRows TolqKeyboardFunctions()
{
    return kKeyboardRows;
}
