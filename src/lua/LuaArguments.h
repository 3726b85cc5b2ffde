#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/MessageStyle.h"
#include "foundation/TQError.h"

struct lua_State;

// How the extension functions (tolq, ttest, dir) read their arguments. Arguments count from 1; one
// past the last given is absent, which counts as nil. The readers throw LuaError with the texts of
// Lua's own argument checks, for the function's LuaEntry to raise.
//
// Required arguments are strict and raise an error; optional ones are lenient: a value of another
// type counts as absent, without an error, and the function takes its default.

// A string, or a number turned into text by Lua's rule (integers "%lld", floats "%.14g" with ".0"
// added when the text looks like an integer); taken up to its first zero byte.
std::string LuaCheckText(lua_State* L, int arg);
// The same, taken whole: zero bytes included.
std::string LuaCheckBytes(lua_State* L, int arg);
// An integer, a float with an exact integer value, or a string that converts to one.
int64_t LuaCheckInteger(lua_State* L, int arg);
// A table; anything else is Lua's type error.
void LuaCheckTable(lua_State* L, int arg);
// Only a value of Lua's integer subtype: a float (2.0 too) or a string counts as absent.
std::optional<int64_t> LuaOptInteger(lua_State* L, int arg);
// Only a boolean.
std::optional<bool> LuaOptBoolean(lua_State* L, int arg);
// Only a value of type string (a number does not count); up to its first zero byte.
std::optional<std::string> LuaOptText(lua_State* L, int arg);

// Argument 2 as a message type: a string is one of the whole words "information", "warning",
// "error", "success" in any letter case (anything else raises "Unrecognised info_message type of
// '<text>'"); an integer must be 0 to 3 ("Invalid message type of '<n>'"); anything else, absent
// included, is information.
MessageStyle LuaArgMessageType(lua_State* L);

// A bare file name (no folder, root or drive in it, '/' and '\' both separators) is taken from the
// folder of the script file the host last started; any other path, or any path while no script
// was started, stays as it is.
void LuaPathRelativeToScript(std::filesystem::path& path, lua_State* L);

// "$" and hexadecimal digits of the value: width 8 two digits of the low byte, 16 four digits of
// the low 16 bits, anything else eight digits of the low 32 bits. Width 0 chooses by the signed
// value: 8 up to 255 (negative values included), 16 below 65536, else 32.
std::string FormatNumberHex(int64_t value, int width);

// One entry of a list of named parameters read from a Lua options table. Names compare byte for
// byte. The value holds the caller's default before reading and takes the type of what the table
// gave after.
struct NamedParameter
{
    using Value = std::variant<std::monostate, bool, int64_t, std::string>;

    std::string name;
    Value value;
    bool present = false;
    bool mandatory = false;
};

// Fills the list from the optional table at argument 2: for each pair, the key as text (a number
// key by its text, any other key type as the empty text) picks the first entry of that name; a
// boolean or integer value is kept as such, a string whole, a float as its text ("2.0"); other
// value types are ignored. Then raises "Missing mandatory named parameter: <name>" for the first
// mandatory entry, in list order, that the table did not give.
void LuaReadNamedParameters(lua_State* L, std::vector<NamedParameter>& list);
// Reads every pair of the table at argument 1 ("Expected a name parameter table" when it is not
// one) as an entry {key text, value, present}, by the same rules; pairs of other value types are
// skipped.
std::vector<NamedParameter> LuaReadParameterTable(lua_State* L);

// Pushes a text as a Lua string, zero bytes included.
void LuaPushText(lua_State* L, std::string_view text);
// Pushes a status as the integer of its code.
void LuaPushStatus(lua_State* L, TQError status);
