#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/MessageStyle.h"
#include "foundation/NameTables.h"
#include "foundation/TQError.h"
#include "lua/LuaDebuggerHost.h"
#include "lua/LuaMediaHost.h"
#include "lua/LuaRecorderHost.h"
#include "machine/HostEvent.h"

struct lua_State;
class LuaInterface;
struct ConfigStores;
struct ConfigValues;
class Machine;
class TestSets;

namespace tolz80
{
class Z80Assembler;
struct AssemblerOptions;
} // namespace tolz80

// What the scripting layer reaches in the host that owns it. The host lives in a higher layer, so
// the extension functions know it only through this interface; every function finds it with
// LuaGetHost. The host's debugger, recorder and media are reached through their own interfaces.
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

    // The host's own copy of the run's settings, and the stored lists it shares with the run.
    virtual const ConfigValues& GetConfig() const = 0;
    virtual const ConfigStores& GetStores() const = 0;

    // The path of the script file last started through the host; empty before.
    virtual const std::filesystem::path& GetScriptPath() const = 0;

    // The results of the scripts' test library: null until the first test set begins, and again
    // after the host starts another script file.
    virtual TestSets* GetTestSets() = 0;
    virtual TestSets& GetOrMakeTestSets() = 0;

    // --- The machine -----------------------------------------------------------------------------
    // Null while the run has no machine (the last creation failed).
    virtual Machine* GetMachine() const = 0;
    // A new machine of the model, bare or with the model's configured devices; null when the host
    // refuses or the creation fails.
    virtual Machine* CreateMachine(MachineModel model) = 0;
    virtual Machine* CreateMachineWithDefaults(MachineModel model) = 0;
    // Drops the active recording player and the imported symbols, then resets the machine: a hard
    // reset makes a new machine of the same model with its configured devices.
    virtual void ResetMachine(bool hard) = 0;
    // prohibited (and the refusal logged) while nothing may destroy or replace the machine, as
    // inside a breakpoint's snippet; ok otherwise. Roads that replace the machine behind other
    // objects (the input recorder's snapshots) ask before they change anything.
    virtual TQError CheckMachineChange() = 0;
    // Tells every listener, holding the host's listener lock.
    virtual void NotifyListeners(HostEvent event, uint32_t value) = 0;

    // --- The host's concerns ---------------------------------------------------------------------
    virtual LuaDebuggerHost& GetDebugger() = 0;
    virtual LuaRecorderHost& GetRecorder() = 0;
    virtual LuaMediaHost& GetMedia() = 0;

    // --- Assembler -------------------------------------------------------------------------------
    // One assembly run through the host's assembler (made on first use); its status.
    virtual TQError Assemble(tolz80::AssemblerOptions& options) = 0;
    // Null until the run's first assembly.
    virtual tolz80::Z80Assembler* GetAssembler() const = 0;

    // --- Pace ------------------------------------------------------------------------------------
    // The previous paused state.
    virtual bool Pause(bool pause) = 0;
    virtual bool IsPaused() const = 0;
    virtual bool GetThrottle() const = 0;
    // Listeners hear a change when a machine exists.
    virtual void SetThrottle(bool on) = 0;
    // The run's emulation speed in percent (1 to 100000), taken from the configuration when the
    // host is made.
    virtual uint32_t GetSpeedPercent() const = 0;
    virtual void SetSpeedPercent(uint32_t percent) = 0;

    // --- Files -----------------------------------------------------------------------------------
    // Whether the run may write nothing the user did not name on the command line.
    virtual bool IsReadOnly() const = 0;
};

// The host of the Lua state that L (the main state or any of its coroutines) belongs to.
LuaHost* LuaGetHost(lua_State* L);
