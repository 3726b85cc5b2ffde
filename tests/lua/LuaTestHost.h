#pragma once

// A host for the script interface alone: it keeps the messages for the user and the test sets,
// and gives the interface a clock the test turns by hand.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "config/Config.h"
#include "lua/Lua5State.h"
#include "lua/LuaHost.h"
#include "lua/LuaInterface.h"
#include "lua/TestSets.h"

namespace luatest
{

struct Message
{
    std::string text;
    MessageStyle style;
    int32_t flags;
};

// The host and its debugger, recorder and media in one object.
class TestHost : public LuaHost, public LuaDebuggerHost, public LuaRecorderHost, public LuaMediaHost
{
public:
    TestHost()
    {
        m_lua = LuaInterface::Create(*this);
        m_lua->SetClock([this] { return now; });
    }

    LuaInterface& GetLuaInterface() override { return *m_lua; }
    const ConfigValues& GetConfig() const override { return config; }
    const ConfigStores& GetStores() const override { return m_stores; }
    void AddMessageForUser(const std::string& text, MessageStyle style, int32_t flags) override
    {
        messages.push_back({text, style, flags});
    }
    void FlushMessagesForUser() override { ++flushes; }
    void ClearMessagesForUser() override { messages.clear(); }
    const std::filesystem::path& GetScriptPath() const override { return scriptPath; }
    TestSets* GetTestSets() override { return m_testSets.get(); }
    TestSets& GetOrMakeTestSets() override
    {
        if (!m_testSets)
            m_testSets = std::make_unique<TestSets>();
        return *m_testSets;
    }

    // The script interface alone: no machine, no deck, nothing loads or saves.
    Machine* GetMachine() const override { return nullptr; }
    Machine* CreateMachine(MachineModel /*model*/) override { return nullptr; }
    Machine* CreateMachineWithDefaults(MachineModel /*model*/) override { return nullptr; }
    void ResetMachine(bool /*hard*/) override {}
    TQError CheckMachineChange() override { return TQError::ok; }
    void NotifyListeners(HostEvent /*event*/, uint32_t /*value*/) override {}
    LuaDebuggerHost& GetDebugger() override { return *this; }
    LuaRecorderHost& GetRecorder() override { return *this; }
    LuaMediaHost& GetMedia() override { return *this; }
    CassetteDeck* GetCassetteDeck() const override { return nullptr; }
    bool EvaluateDebuggerExpression(const std::string& /*text*/, int64_t& /*value*/) override
    {
        return false;
    }
    bool ParseBreakpointAddress(const std::string& /*text*/, PageDescriptor& /*out*/) override
    {
        return false;
    }
    bool Pause(bool pause) override
    {
        const bool was = paused;
        paused = pause;
        return was;
    }
    bool IsPaused() const override { return paused; }
    bool GetThrottle() const override { return throttle; }
    void SetThrottle(bool on) override { throttle = on; }
    uint32_t GetSpeedPercent() const override { return speedPercent; }
    void SetSpeedPercent(uint32_t percent) override { speedPercent = percent; }
    bool IsReadOnly() const override { return false; }
    TQError LoadFile(const std::string& /*path*/, bool /*add_to_recent*/) override
    {
        return TQError::not_supported;
    }
    TQError LoadDataSource(const std::shared_ptr<DataSource>& /*source*/,
                           bool /*add_to_recent*/) override
    {
        return TQError::not_supported;
    }
    TQError Save(const std::string& /*path*/, bool /*add_to_recent*/) override
    {
        return TQError::no_machine;
    }
    TQError SaveGIF(const std::filesystem::path& /*path*/, bool /*include_border*/) override
    {
        return TQError::no_machine;
    }
    int32_t GetZ80Register(uint32_t /*index*/) const override { return 0; }
    void SetZ80Register(uint32_t /*index*/, uint32_t /*value*/) override {}
    std::string ExpandDebuggerText(const std::string& text) override { return text; }
    void SetDisplayHex(bool on) override { hex = on; }
    bool GetDisplayHex() const override { return hex; }
    void SetExposeSystemVariables(bool on) override { exposeSystemVariables = on; }
    bool GetExposeSystemVariables() const override { return exposeSystemVariables; }
    bool IsPlayingRecording() const override { return false; }
    bool DidRecordingPlaySuccessfully() const override { return false; }
    TQError Disassemble(const std::string& /*path*/, uint16_t /*start*/, uint16_t /*end*/,
                        bool /*show_addresses*/, bool /*labels*/) override
    {
        return TQError::no_machine;
    }
    TQError Assemble(tolz80::AssemblerOptions& /*options*/) override
    {
        return TQError::not_supported;
    }
    tolz80::Z80Assembler* GetAssembler() const override { return nullptr; }
    TQError StartGIFRecording(const std::filesystem::path& /*path*/, int32_t /*fps*/,
                              bool /*include_border*/) override
    {
        return TQError::no_machine;
    }
    bool StopGIFRecording() override { return false; }
    bool IsRecordingGIF() const override { return false; }

    // What the host's load road does for a script file.
    bool StartScript(const std::string& text, const std::string& path = "test.lua")
    {
        scriptPath = path;
        m_testSets.reset();
        return m_lua->LoadScript(text, path);
    }

    // Ticks until the script stops being resumable, at most limit times; the number of ticks.
    int TickToEnd(int limit = 1000)
    {
        int ticks = 0;
        while (m_lua->IsScriptResumable() && ticks < limit)
        {
            m_lua->Tick(now);
            ++ticks;
        }
        return ticks;
    }

    // Runs a chunk and gives back a global it left as text ("" when it is not a string or number).
    std::string Global(const char* name)
    {
        lua_State* L = m_lua->GetState()->GetMainState();
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        std::string result = text != nullptr ? text : "";
        lua_pop(L, 1);
        return result;
    }

    // The settings and stores the scripts see: a factory configuration of the test's own.
    Config config;
    int64_t now = 1000000000;
    bool hex = false;
    bool exposeSystemVariables = true;
    std::filesystem::path scriptPath;
    std::vector<Message> messages;
    int flushes = 0;
    bool paused = false;
    bool throttle = true;
    uint32_t speedPercent = 100;

private:
    ConfigStores m_stores = config.Stores();
    std::unique_ptr<TestSets> m_testSets;
    std::unique_ptr<LuaInterface> m_lua;
};

} // namespace luatest
