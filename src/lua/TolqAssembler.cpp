// The tolq functions of the assembler: assembling text or a file into the current machine (and
// running it), the last assembly's statistics and expressions over its symbols.

#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "assembler/Z80AsmExpressionEvaluator.h"
#include "assembler/Z80Assembler.h"
#include "config/ConfigValues.h"
#include "foundation/DataSource.h"
#include "foundation/LogLevel.h"
#include "lua/LuaArguments.h"
#include "lua/LuaHost.h"
#include "lua/TolqLibrary.h"
#include "machine/BreakpointList.h"
#include "machine/Machine.h"

namespace
{

constexpr uint32_t kProgramCounter = 0;

enum Option : size_t
{
    trace,
    verbose,
    read_only,
    quiet,
    execute,
};

// The text at argument 1, a number by its Lua text.
std::string AssemblySource(lua_State* L)
{
    const int kind = lua_type(L, 1);
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER)
        throw LuaError("assemble_inline: missing assembly");
    return LuaCheckBytes(L, 1);
}

// The five switches; every one given must be a boolean, checked before anything runs.
std::vector<NamedParameter> ReadOptions(lua_State* L)
{
    std::vector<NamedParameter> options = {
        {"trace", LogLevel{LuaGetHost(L)->GetConfig().AssemblerLogLevel} >= LogLevel::everything},
        {"verbose", false},
        {"readonly", false},
        {"quiet", true},
        {"execute", false},
    };
    LuaReadNamedParameters(L, options);
    for (const NamedParameter& option : options)
    {
        if (!std::holds_alternative<bool>(option.value))
            throw LuaError("assemble_inline: incorrect value type");
    }
    return options;
}

bool Flag(const std::vector<NamedParameter>& options, Option which)
{
    return std::get<bool>(options[which].value);
}

// The machine's running T-state total when the host began copying the assembly into it; 0 when
// nothing was copied.
lua_Integer ExecStartTime(const tolz80::Z80Assembler& assembler)
{
    return static_cast<lua_Integer>(assembler.GetRequests().hostValue);
}

// Runs from the first byte emitted until the fetch at the end address, where a one-shot
// breakpoint stops it once.
void Execute(LuaHost& host, const tolz80::Z80Assembler& assembler)
{
    const Machine* machine = host.GetMachine();
    BreakpointList* list = machine != nullptr ? machine->GetBreakpoints() : nullptr;
    if (list == nullptr)
        return;
    const tolz80::AssemblerRequests& requests = assembler.GetRequests();
    Breakpoint stop;
    stop.address = requests.finalAddress;
    stop.oneShot = true;
    (void)list->Add(stop);
    host.GetDebugger().SetZ80Register(kProgramCounter, requests.startAddress.value_or(0));
    host.Pause(false);
}

// The body of assemble and assemble_file: status, 0 and the T-state the copy began at.
int AssembleSource(lua_State* L, bool from_file)
{
    const std::string text = AssemblySource(L);
    const std::vector<NamedParameter> options = ReadOptions(L);
    LuaHost& host = *LuaGetHost(L);

    tolz80::AssemblerOptions assembler_options;
    auto source = std::make_shared<DataSource>();
    if (from_file)
        source->SetPath(text);
    else
        source->SetInMemoryData(memview(text), ":memory:");
    assembler_options.source = source;
    assembler_options.folder = host.GetScriptPath().parent_path();
    assembler_options.memCopyMode = tolz80::MemCopyMode::over_existing;
    assembler_options.trace = Flag(options, trace);
    assembler_options.verbose = Flag(options, verbose);
    assembler_options.readOnly = Flag(options, read_only) || host.IsReadOnly();
    assembler_options.statistics = !Flag(options, quiet);

    const TQError status = host.Assemble(assembler_options);
    const tolz80::Z80Assembler* assembler = host.GetAssembler();
    if (IsOk(status) && Flag(options, execute) && assembler != nullptr)
        Execute(host, *assembler);
    lua_pushinteger(L, static_cast<lua_Integer>(status));
    lua_pushinteger(L, 0);
    lua_pushinteger(L, assembler != nullptr ? ExecStartTime(*assembler) : 0);
    return 3;
}

int Assemble(lua_State* L)
{
    return AssembleSource(L, false);
}

int AssembleFile(lua_State* L)
{
    return AssembleSource(L, true);
}

void SetIntegerField(lua_State* L, const char* name, int64_t value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
}

// get_assembler_stats(): the last assembly's figures; nil before the first.
int GetAssemblerStats(lua_State* L)
{
    LuaHost& host = *LuaGetHost(L);
    const tolz80::Z80Assembler* assembler = host.GetAssembler();
    if (assembler == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    const tolz80::AssemblerRequests& requests = assembler->GetRequests();
    lua_createtable(L, 0, 8);
    SetIntegerField(L, "num_instructions", static_cast<int64_t>(requests.instructions));
    SetIntegerField(L, "num_undoc_instructions",
                    static_cast<int64_t>(requests.undocumentedInstructions));
    SetIntegerField(L, "num_lines", static_cast<int64_t>(requests.linesProcessed));
    lua_pushnumber(L, static_cast<lua_Number>(requests.seconds));
    lua_setfield(L, -2, "assemble_time");
    SetIntegerField(L, "exec_mode", static_cast<int64_t>(requests.executeMode));
    SetIntegerField(L, "address", requests.finalAddress);
    SetIntegerField(L, "exec_start_time", ExecStartTime(*assembler));
    if (requests.endAddress)
        SetIntegerField(L, "program_start_address", *requests.endAddress);
    return 1;
}

// assembler_eval(expression [, base]): an integer (base 10), a hexadecimal text (base 16) or nil.
int AssemblerEval(lua_State* L)
{
    const std::string expression = LuaCheckText(L, 1);
    bool hex = LuaGetHost(L)->GetDebugger().GetDisplayHex();
    if (const std::optional<int64_t> base = LuaOptInteger(L, 2); base == 10 || base == 16)
        hex = *base == 16;
    tolz80::Z80Assembler* assembler = LuaGetHost(L)->GetAssembler();
    int64_t value = 0;
    if (assembler == nullptr ||
        !tolz80::Z80AsmExpressionEvaluator(*assembler).Evaluate(expression, value))
    {
        lua_pushnil(L);
        return 1;
    }
    if (hex)
        LuaPushText(L, FormatNumberHex(value, 0));
    else
        lua_pushinteger(L, value);
    return 1;
}

// clang-format off
constexpr auto kAssemblerRows = std::to_array<LuaFunctionRow>({
    {"assemble",            LuaEntry<Assemble>},
    {"assemble_file",       LuaEntry<AssembleFile>},
    {"get_assembler_stats", LuaEntry<GetAssemblerStats>},
    {"assembler_eval",      LuaEntry<AssemblerEval>},
});
// clang-format on

} // namespace

LuaFunctionRows TolqAssemblerFunctions()
{
    return kAssemblerRows;
}
