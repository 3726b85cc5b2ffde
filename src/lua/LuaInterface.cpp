#include "lua/LuaInterface.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include <lua.hpp>

#include "config/ConfigValues.h"
#include "foundation/Logger.h"
#include "lua/Lua5State.h"
#include "lua/LuaConstants.h"
#include "lua/LuaDir.h"
#include "lua/LuaHost.h"
#include "lua/LuaTestLibrary.h"
#include "lua/TolqLibrary.h"

namespace
{

// The registry field that holds the host, for every extension function to find.
constexpr const char* kHostField = "__tq2_host";

int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// os.exit([status]): the run ends through its normal end (its writes and write-backs), then exits
// with the status: true or none 0, false 1, a number as it is. The script or chunk stops here.
int LuaOsExit(lua_State* L)
{
    int status = 0;
    if (lua_isboolean(L, 1))
        status = lua_toboolean(L, 1) ? 0 : 1;
    else if (!lua_isnoneornil(L, 1))
        status = static_cast<int>(luaL_checkinteger(L, 1));
    LuaHost* host = LuaGetHost(L);
    if (host == nullptr || host->GetLuaInterface().GetState() == nullptr)
        return luaL_error(L, "No run to end");
    host->GetLuaInterface().RequestExit(status);
    host->GetLuaInterface().GetState()->RaiseExit(L);
}

} // namespace

LuaHost* LuaGetHost(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kHostField);
    auto* host = static_cast<LuaHost*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return host;
}

LuaInterface::LuaInterface(LuaHost& host) : m_host(&host), m_clock(SteadyNowNs) {}

LuaInterface::~LuaInterface()
{
    // Closing the state runs the finalisers still pending; the host is still whole then.
    m_state.reset();
}

std::unique_ptr<LuaInterface> LuaInterface::Create(LuaHost& host)
{
    std::unique_ptr<LuaInterface> lua(new LuaInterface(host));
    lua->Init();
    if (lua_State* L = lua->m_state->GetMainState())
    {
        lua_pushlightuserdata(L, &host);
        lua_setfield(L, LUA_REGISTRYINDEX, kHostField);
    }
    return lua;
}

void LuaInterface::Init()
{
    if (m_state)
        return;
    std::optional<ScopedTimer> timer;
    if (m_host->GetConfig().VerboseInformation)
        timer.emplace(std::string("Initialising ") + LUA_RELEASE + " and extensions");

    m_state = std::make_unique<Lua5State>();
    lua_State* L = m_state->GetMainState();
    if (L == nullptr)
    {
        Logger::Get().Write(LogSeverity::error,
                            "[LUAI] Unable to create the Lua state: out of memory");
        return;
    }

    // Lua's own os.exit would end the process on the spot, leaving every output unwritten.
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_pushcfunction(L, LuaOsExit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
    luaL_requiref(L, "tolq", luaopen_tolq, 1);
    for (const LuaConstantTable& table : GetLuaConstantTables())
    {
        const ScriptConstants rows = table.rows();
        lua_createtable(L, 0, static_cast<int>(rows.size()));
        LuaSetConstantFields(L, rows);
        lua_setfield(L, -2, table.name);
    }

    luaL_requiref(L, "ttest", luaopen_ttest, 1);
    // The tolq and ttest tables.
    lua_pop(L, 2);
    LuaRegisterDir(L);
}

bool LuaInterface::CanStartScript(const std::string& path) const
{
    if (!m_state || !m_state->IsExecuting())
        return true;
    Logger::Get().Write(LogSeverity::warning,
                        "[LUAI] Not starting " + path +
                            ": a running script cannot replace itself with another script");
    return false;
}

bool LuaInterface::LoadScript(std::string_view bytes, const std::string& path)
{
    if (!m_state)
        return false;
    // A wake time belongs to the script that slept; the new one starts awake.
    m_sleeping = false;
    const int status = m_state->StartScript(bytes, "@" + path);
    m_scriptFailed = status >= LUA_ERRRUN;
    if (m_scriptFailed)
        Logger::Get().Write(LogSeverity::error,
                            "[LUAI] error while loading script: " + m_state->GetErrorText());
    return !m_scriptFailed;
}

bool LuaInterface::RunString(std::string text)
{
    for (char& c : text)
    {
        if (c == '`')
            c = '"';
    }
    return RunBuffer(text) < LUA_ERRRUN;
}

int LuaInterface::RunBuffer(const std::string& text)
{
    if (!m_state)
        return LUA_ERRMEM;
    return m_state->RunBuffer(text.data(), text.size());
}

std::string LuaInterface::GetLastError() const
{
    return m_state ? m_state->GetErrorText() : std::string();
}

void LuaInterface::Tick(int64_t now_ns)
{
    if (!m_state || !m_state->IsResumable())
        return;
    if (m_sleeping && now_ns < m_wakeTime)
        return;
    m_sleeping = false;
    m_state->InstallWatchdog();
    if (m_state->Resume() < LUA_ERRRUN)
        return;
    m_scriptFailed = true;
    m_host->AddMessageForUser(m_state->GetErrorText(), MessageStyle::error, 0);
}

bool LuaInterface::IsScriptResumable() const
{
    return m_state && m_state->IsResumable();
}

void LuaInterface::Sleep(int64_t ms)
{
    constexpr int64_t kNsPerMs = 1000000;
    const int64_t now = m_clock();
    // A time too far off for the clock waits as long as the clock can count.
    const int64_t latest =
        (std::numeric_limits<int64_t>::max() - std::max<int64_t>(now, 0)) / kNsPerMs;
    const int64_t earliest =
        (std::numeric_limits<int64_t>::min() - std::min<int64_t>(now, 0)) / kNsPerMs;
    m_wakeTime = now + std::clamp(ms, earliest, latest) * kNsPerMs;
    m_sleeping = true;
    if (m_state)
        m_state->InstallWatchdog();
}

void LuaInterface::StillHere()
{
    if (m_state)
        m_state->InstallWatchdog();
}

void LuaInterface::SetClock(std::function<int64_t()> clock)
{
    m_clock = clock ? std::move(clock) : std::function<int64_t()>(SteadyNowNs);
}
