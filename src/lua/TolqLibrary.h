#pragma once

#include <string>
#include <vector>

#include "lua/LuaFunctionTable.h"

// The table tolq: every native function scripts reach the emulator through, built from groups of
// rows, one group per file (Tolq<Group>.cpp). A new group is one declaration below and one line in
// the opener's list.

// sleep (also dreamysleepynightiesnoozysnooze), still_here, stop_script, table_size, dofile.
LuaFunctionRows TolqScriptControlFunctions();
// info_message (also add_message_for_user), flush_user_messages, delete_user_messages, log.
LuaFunctionRows TolqMessageFunctions();
// status_str, asm_status_str, get_release_version, get_release_manifest, is_debug_build.
LuaFunctionRows TolqReleaseFunctions();
// load, load_as, read_as, save, save_gif, the folders, file types and classes, load_file_data and
// the path and file-system queries.
LuaFunctionRows TolqFileFunctions();
// Machines, devices, listings, page digests, system variables and report codes.
LuaFunctionRows TolqMachineFunctions();
// Pace, memory and tape.
LuaFunctionRows TolqEmulationFunctions();
// eval, enable_sysvar_symbols, the recent-file lists and the file archive.
LuaFunctionRows TolqListFunctions();
// Controller profiles and joystick names.
LuaFunctionRows TolqProfileFunctions();
// Adding, amending, enabling, disabling, testing and deleting breakpoints.
LuaFunctionRows TolqBreakpointFunctions();
// Registers, T-states, the execution state, disassembly, hexadecimal text and the line tools.
LuaFunctionRows TolqRegisterFunctions();
// assemble, assemble_file, get_assembler_stats and assembler_eval.
LuaFunctionRows TolqAssemblerFunctions();
// Tokenising, keyboard assist, the system menu and spooling.
LuaFunctionRows TolqKeyboardFunctions();
// Input recordings, GIF recording and the debugger's display.
LuaFunctionRows TolqRecordingFunctions();

// The opener given to luaL_requiref: a new table holding every row's function under its name.
int luaopen_tolq(lua_State* L);

// Every registered name that does not begin with an underscore, in registration order (the
// --list data).
std::vector<std::string> GetTolqFunctionNames();
