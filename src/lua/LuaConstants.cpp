#include "lua/LuaConstants.h"

#include <array>
#include <string_view>

#include <lua.hpp>

#include "assembler/AssemblerStatus.h"
#include "foundation/NameTables.h"
#include "foundation/TQError.h"
#include "machine/Peripheral.h"
#include "z80/Z80.h"

namespace
{

// clang-format off
constexpr std::array<LuaConstantTable, 12> kConstantTables = {{
    {"status",     GetTQErrorScriptConstants},
    {"model",      GetMachineModelScriptConstants},
    {"rom",        GetRomIdScriptConstants},
    {"ram",        GetRamIdScriptConstants},
    {"peripheral", Peripheral::GetScriptConstants},
    {"joystick",   GetEmulatedJoystickScriptConstants},
    {"controller", GetControllerTypeScriptConstants},
    {"file_type",  GetFileTypeScriptConstants},
    {"file_class", GetFileClassScriptConstants},
    {"z80_state",  tolz80::GetExecutionStateScriptConstants},
    {"msg_type",   GetMessageStyleScriptConstants},
    {"asm_status", tolz80::GetAssemblerStatusScriptConstants},
}};

// The order of the --listconstants blocks.
constexpr std::array<std::string_view, kConstantTables.size()> kListingOrder = {
    "file_type", "file_class", "model", "rom", "ram", "peripheral", "joystick", "controller",
    "z80_state", "status", "asm_status", "msg_type",
};
// clang-format on

} // namespace

std::span<const LuaConstantTable> GetLuaConstantTables()
{
    return kConstantTables;
}

int LuaSetConstantFields(lua_State* L, const ScriptConstants& rows)
{
    for (const ScriptConstant& row : rows)
    {
        lua_pushlstring(L, row.name.data(), row.name.size());
        lua_pushinteger(L, row.value);
        lua_settable(L, -3);
    }
    return static_cast<int>(rows.size());
}

std::vector<std::pair<std::string, std::vector<std::string>>> BuildLuaConstantTables()
{
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    for (const std::string_view name : kListingOrder)
    {
        for (const LuaConstantTable& table : kConstantTables)
        {
            if (name != table.name)
                continue;
            std::vector<std::string> names;
            for (const ScriptConstant& row : table.rows())
                names.emplace_back(row.name);
            tables.emplace_back(std::string(name), std::move(names));
        }
    }
    return tables;
}
