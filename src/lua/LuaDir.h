#pragma once

struct lua_State;

// The global dir(path): an iterator for Lua's generic for that gives the path of every regular
// file below the folder, depth first in the order the platform lists each folder. Folders whose
// listing is refused are skipped, links are neither returned nor followed. The iteration lives in
// a userdata of the metatable "Tolquin.dir", whose __gc ends it when the script lets it go.
// Registers the metatable and the global on the state.
void LuaRegisterDir(lua_State* L);
