#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/MessageStyle.h"

struct lua_State;
class LuaInterface;
class TestSets;

// What the scripting layer reaches in the host that owns it. The host lives in a higher layer, so
// the extension functions know it only through this interface; every function finds it with
// LuaGetHost.
class LuaHost
{
public:
    virtual ~LuaHost() = default;

    // The script interface the host made for itself.
    virtual LuaInterface& GetLuaInterface() = 0;

    // Queues a message for the user; callable from any thread.
    virtual void AddMessageForUser(const std::string& text, MessageStyle style, int32_t flags) = 0;
    // Asks the front end to show the waiting messages now; nothing when it set no callback.
    virtual void FlushMessagesForUser() = 0;
    // Drops every waiting message.
    virtual void ClearMessagesForUser() = 0;

    // The path of the script file last started through the host; empty before.
    virtual const std::filesystem::path& GetScriptPath() const = 0;

    // The results of the scripts' test library: null until the first test set begins, and again
    // after the host starts another script file.
    virtual TestSets* GetTestSets() = 0;
    virtual TestSets& GetOrMakeTestSets() = 0;
};

// The host of the Lua state that L (the main state or any of its coroutines) belongs to.
LuaHost* LuaGetHost(lua_State* L);
