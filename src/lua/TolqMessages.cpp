// The tolq functions that talk to the user and the log.

#include <algorithm>
#include <array>
#include <limits>

#include "foundation/Logger.h"
#include "lua/LuaArguments.h"
#include "lua/LuaHost.h"
#include "lua/TolqLibrary.h"

namespace
{

// info_message(text [, type [, flags]]): queues a message for the user; negative flags count as 0.
int InfoMessage(lua_State* L)
{
    const std::string text = LuaCheckText(L, 1);
    const MessageStyle style = LuaArgMessageType(L);
    const int64_t flags = std::clamp<int64_t>(LuaOptInteger(L, 3).value_or(0), 0,
                                              std::numeric_limits<int32_t>::max());
    LuaGetHost(L)->AddMessageForUser(text, style, static_cast<int32_t>(flags));
    return 0;
}

int FlushUserMessages(lua_State* L)
{
    LuaGetHost(L)->FlushMessagesForUser();
    return 0;
}

int DeleteUserMessages(lua_State* L)
{
    LuaGetHost(L)->ClearMessagesForUser();
    return 0;
}

// log(text [, type]): a log line at the type's severity.
int Log(lua_State* L)
{
    const std::string text = LuaCheckText(L, 1);
    const MessageStyle style = LuaArgMessageType(L);
    Logger::Get().Write(ToLogSeverity(style), "[LUAI] " + text);
    return 0;
}

// clang-format off
constexpr std::array<LuaFunctionRow, 5> kMessageRows = {{
    {"info_message",         LuaEntry<InfoMessage>},
    {"add_message_for_user", LuaEntry<InfoMessage>},
    {"flush_user_messages",  LuaEntry<FlushUserMessages>},
    {"delete_user_messages", LuaEntry<DeleteUserMessages>},
    {"log",                  LuaEntry<Log>},
}};
// clang-format on

} // namespace

LuaFunctionRows TolqMessageFunctions()
{
    return kMessageRows;
}
