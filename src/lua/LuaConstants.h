#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ScriptConstant.h"

struct lua_State;

// The tables of named integer constants in tolq (tolq.status.ok, tolq.model.spectrum_48k, ...).
// Their rows come from the tables beside the identifiers themselves, so a name is written once.
struct LuaConstantTable
{
    const char* name;
    ScriptConstants (*rows)();
};

// Every constant table in the order they are added to tolq.
std::span<const LuaConstantTable> GetLuaConstantTables();

// Sets name = value (an integer) in the table on top of the stack for every row, in order; the
// table stays on the stack. Returns the number of rows.
int LuaSetConstantFields(lua_State* L, const ScriptConstants& rows);

// The --listconstants data: each table's name with its constant names in row order, the tables in
// the listing's order (file_type first, msg_type last).
std::vector<std::pair<std::string, std::vector<std::string>>> BuildLuaConstantTables();
