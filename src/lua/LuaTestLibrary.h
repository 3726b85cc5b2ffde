#pragma once

struct lua_State;

// Opens the table ttest: begin(name), add(name, expected, actual), ende(), level(). The results
// live in the host's TestSets, so the script interface keeps no state for them.
int luaopen_ttest(lua_State* L);
