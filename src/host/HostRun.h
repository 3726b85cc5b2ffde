#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/MessageStyle.h"
#include "foundation/NameTables.h"
#include "foundation/TQError.h"
#include "machine/HostEvent.h"

class BreakpointList;
struct ConfigStores;
struct ConfigValues;
class DataSource;
class LuaInterface;
class Machine;
class ROMCache;
struct MachineSettings;

// What the host's debugger, recorder and media reach of the run that owns them: making and
// replacing the machine, the listeners, the message queue, the pause, the read-only switch and
// the loaders the host keeps (scripts, assembly sources). Each of them sees the machine itself
// through a reference to the host's pointer, which follows every replacement.
class HostRun
{
public:
    virtual ~HostRun() = default;

    // The current machine's breakpoints; null without a machine.
    virtual BreakpointList* GetBreakpoints() const = 0;
    // The host's machine creations (see MachineHost); null when refused or failed.
    virtual Machine* CreateMachine(MachineModel model) = 0;
    virtual Machine* CreateMachineOfModel(MachineModel model) = 0;
    virtual Machine* CreateMachineWithDefaults(MachineModel model) = 0;
    // prohibited (logged) while nothing may replace the machine; ok otherwise.
    virtual TQError CheckMachineChange() = 0;
    // The ROM cache the host's machines load from: the one it was given, else its own.
    virtual ROMCache* GetROMCache() const = 0;
    // The host's own copy of the run's settings (keys, ROM files, peripheral masks).
    virtual const ConfigValues& GetConfig() const = 0;
    // The stored lists the host shares with the run (recent lists, snippets, per-file
    // customisations, controller profiles, the file archive).
    virtual const ConfigStores& GetStores() const = 0;
    // The settings the machine runs with, which the snapshot and tape readers read too.
    virtual const MachineSettings& GetMachineSettings() const = 0;
    // The machine settings' hex switch, handed to the machine at once.
    virtual void SetMachineResolveInHex(bool on) = 0;

    virtual void NotifyListeners(HostEvent event, uint32_t value) = 0;
    virtual void AddMessageForUser(const std::string& text, MessageStyle style, int32_t flags) = 0;
    // The same without flags; a style outside the known ones is shown as information.
    virtual void AddMessageForUser(const std::string& text, MessageStyle style) = 0;
    // The previous paused state.
    virtual bool Pause(bool pause) = 0;
    virtual bool IsReadOnly() const = 0;

    // The script interface; it exists once the host is made.
    virtual LuaInterface& GetLuaInterface() = 0;
    // The load road's loaders for script files and assembly sources.
    virtual TQError LoadScript(const std::shared_ptr<DataSource>& source) = 0;
    virtual TQError LoadAssemblySource(const std::shared_ptr<DataSource>& source) = 0;
};
