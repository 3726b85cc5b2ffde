// The tolq functions about controller profiles and the joysticks they emulate. The profiles are
// the run's manager, shared with the run's other hosts: changes go through its locked operations.

#include <array>
#include <string>

#include "config/ConfigStores.h"
#include "config/ProfileManager.h"
#include "lua/LuaArguments.h"
#include "lua/TolqLibrary.h"

namespace
{

int DefaultProfileName(lua_State* L)
{
    LuaPushText(L, ProfileManager::kDefaultProfileName);
    return 1;
}

int DumpProfiles(lua_State* L)
{
    LuaGetHost(L)->GetStores().profiles.Dump();
    return 0;
}

// The optional profile name at the argument: a string, or a number as its text; else "Default".
std::string ProfileNameArgument(lua_State* L, int arg)
{
    const int type = lua_type(L, arg);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        return LuaCheckText(L, arg);
    return std::string(ProfileManager::kDefaultProfileName);
}

// set_profile(controller [, name]).
int SetProfile(lua_State* L)
{
    const int64_t controller = LuaCheckInteger(L, 1);
    const std::string name = ProfileNameArgument(L, 2);
    if (controller >= 0 && controller < kControllerTypeCount)
        LuaGetHost(L)->GetStores().profiles.ChooseProfileName(
            static_cast<ControllerType>(controller), name);
    return 0;
}

// set_profile_joystick(controller, joystick [, name]): a status.
int SetProfileJoystick(lua_State* L)
{
    const int64_t controller = LuaCheckInteger(L, 1);
    const int64_t joystick = LuaCheckInteger(L, 2);
    const std::string name = ProfileNameArgument(L, 3);
    TQError result = TQError::bad_param;
    if (controller >= 0 && controller < kControllerTypeCount && joystick >= 0 &&
        joystick < kEmulatedJoystickCount)
    {
        result = LuaGetHost(L)->GetStores().profiles.SetProfileJoystick(
            static_cast<ControllerType>(controller), static_cast<EmulatedJoystick>(joystick), name);
    }
    lua_pushinteger(L, static_cast<lua_Integer>(result));
    return 1;
}

int JoystickName(lua_State* L)
{
    const int64_t joystick = LuaCheckInteger(L, 1);
    if (joystick < 0 || joystick >= kEmulatedJoystickCount)
        throw LuaError("joystick_name: invalid joystick number");
    LuaPushText(L, EmulatedJoystickToString(static_cast<EmulatedJoystick>(joystick)));
    return 1;
}

// clang-format off
constexpr auto kProfileRows = std::to_array<LuaFunctionRow>({
    {"default_profile_name", LuaEntry<DefaultProfileName>},
    {"dump_profiles",        LuaEntry<DumpProfiles>},
    {"set_profile",          LuaEntry<SetProfile>},
    {"set_profile_joystick", LuaEntry<SetProfileJoystick>},
    {"joystick_name",        LuaEntry<JoystickName>},
});
// clang-format on

} // namespace

LuaFunctionRows TolqProfileFunctions()
{
    return kProfileRows;
}
