// The tolq functions that manage the current machine's breakpoints. A breakpoint is described by a
// table of named fields, applied one by one to a record of defaults. Without a machine there is no
// list: additions give 0 and the queries false.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/ConfigStores.h"
#include "config/SnippetStore.h"
#include "foundation/Logger.h"
#include "foundation/PageDescriptor.h"
#include "lua/LuaArguments.h"
#include "lua/LuaHost.h"
#include "lua/TolqLibrary.h"
#include "machine/BreakpointList.h"
#include "machine/Machine.h"

namespace
{

constexpr int64_t kAnyPage = 255;
constexpr int64_t kHighestROMId = 19;
constexpr int64_t kHighestRAMPage = 9;
constexpr int64_t kHighestSnippet = 10;
// Ids are handed out from 1 on in 32 bits, so 0 names none.
constexpr uint32_t kNoBreakpointId = 0;

// A number given as an id: one outside the ids' range names no breakpoint, rather than the id its
// low 32 bits would make.
uint32_t BreakpointIdOf(int64_t value)
{
    return value > 0 && value <= int64_t{UINT32_MAX} ? static_cast<uint32_t>(value)
                                                     : kNoBreakpointId;
}

struct TypeName
{
    std::string_view name;
    uint32_t bits;
};

// clang-format off
constexpr auto kTypeNames = std::to_array<TypeName>({
    {"mem_read",        kBreakpointMemRead},
    {"mem_write",       kBreakpointMemWrite},
    {"mem_readwrite",   kBreakpointMemRead | kBreakpointMemWrite},
    {"port_read",       kBreakpointPortRead},
    {"port_write",      kBreakpointPortWrite},
    {"port_readwrite",  kBreakpointPortRead | kBreakpointPortWrite},
    {"op_read",         kBreakpointOpRead},
    {"r_countdown",     kBreakpointRCountdown},
    {"int_taken",       kBreakpointIntTaken},
    {"di/halt",         kBreakpointDIHalt},
    {"condition",       kBreakpointCondition},
    {"int_retriggered", kBreakpointIntRetriggered},
    {"nmi_taken",       kBreakpointNMITaken},
});

constexpr auto kBreakWhenNames = std::to_array<std::string_view>({
    "always", "equal_to", "equal_or_greater", "multiple_of", "never",
});
// clang-format on

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::string ParameterValueText(const NamedParameter::Value& value)
{
    if (const bool* flag = std::get_if<bool>(&value))
        return *flag ? "true" : "false";
    if (const int64_t* number = std::get_if<int64_t>(&value))
        return std::to_string(*number);
    if (const std::string* text = std::get_if<std::string>(&value))
        return *text;
    return {};
}

// The value in the kind the key takes; anything else is the wrong-kind error.
template <typename T> const T& Expect(const NamedParameter& entry)
{
    if (const T* value = std::get_if<T>(&entry.value))
        return *value;
    throw LuaError("Invalid breakpoint \"" + entry.name +
                   "\" parameter: " + ParameterValueText(entry.value) + "\n");
}

uint64_t SnippetByName(const LuaHost& host, const std::string& name)
{
    const auto& snippets = host.GetStores().snippets.GetSnippets();
    const auto same = [&](const std::string& other)
    {
        return std::equal(name.begin(), name.end(), other.begin(), other.end(),
                          [](unsigned char a, unsigned char b)
                          { return std::tolower(a) == std::tolower(b); });
    };
    for (size_t i = 0; i < snippets.size(); ++i)
    {
        if (same(snippets[i].name))
            return i + 1;
    }
    return 0;
}

void SetPage(Breakpoint& bp, const NamedParameter& entry, bool rom)
{
    const int64_t page = Expect<int64_t>(entry);
    const int64_t highest = rom ? kHighestROMId : kHighestRAMPage;
    if ((page < 0 || page > highest) && page != kAnyPage)
        throw LuaError((rom ? "Invalid ROM: " : "Invalid RAM: ") + std::to_string(page));
    bp.rom = rom ? static_cast<uint8_t>(page) : kAnyPage;
    bp.ram = rom ? kAnyPage : static_cast<uint8_t>(page);
}

// A 16-bit value: an integer's low bits, or an address text through the host's parser, which
// may also set the pages.
bool ParseAddress(LuaHost& host, Breakpoint& bp, const NamedParameter& entry, uint16_t& out,
                  bool with_pages)
{
    if (const int64_t* number = std::get_if<int64_t>(&entry.value))
    {
        out = static_cast<uint16_t>(*number);
        return true;
    }
    PageDescriptor descriptor{0, static_cast<RamId>(bp.ram), static_cast<RomId>(bp.rom)};
    if (!host.GetDebugger().ParseBreakpointAddress(Expect<std::string>(entry), descriptor))
        return false;
    out = descriptor.address;
    if (with_pages)
    {
        bp.ram = static_cast<uint8_t>(descriptor.ram_page);
        bp.rom = static_cast<uint8_t>(descriptor.rom_id);
    }
    return true;
}

void ApplyEntry(LuaHost& host, Breakpoint& bp, const NamedParameter& entry)
{
    const std::string& key = entry.name;
    if (key == "id")
        bp.id = BreakpointIdOf(Expect<int64_t>(entry));
    else if (key == "type")
    {
        const std::string& name = Expect<std::string>(entry);
        const auto found = std::find_if(kTypeNames.begin(), kTypeNames.end(),
                                        [&](const TypeName& row) { return row.name == name; });
        if (found == kTypeNames.end())
            throw LuaError("Invalid breakpoint type: " + name);
        bp.type = found->bits;
    }
    else if (key == "address")
    {
        if (!ParseAddress(host, bp, entry, bp.address, true))
            throw LuaError("Invalid breakpoint address: " + ParameterValueText(entry.value));
    }
    else if (key == "address_mask")
    {
        if (!ParseAddress(host, bp, entry, bp.addressMask, false))
            throw LuaError("Invalid breakpoint address mask: " + ParameterValueText(entry.value));
    }
    else if (key == "rom" || key == "ram")
        SetPage(bp, entry, key == "rom");
    else if (key == "condition")
        bp.condition = Trimmed(Expect<std::string>(entry));
    else if (key == "comment")
        bp.comment = Trimmed(Expect<std::string>(entry));
    else if (key == "snippet")
    {
        if (const std::string* name = std::get_if<std::string>(&entry.value))
            bp.snippet = SnippetByName(host, *name);
        else
        {
            const int64_t number = Expect<int64_t>(entry);
            if (number < 0 || number > kHighestSnippet)
                throw LuaError("Invalid snippet number: " + std::to_string(number));
            bp.snippet = static_cast<uint64_t>(number);
        }
    }
    else if (key == "break_when")
    {
        const std::string& name = Expect<std::string>(entry);
        const auto found = std::find(kBreakWhenNames.begin(), kBreakWhenNames.end(), name);
        if (found == kBreakWhenNames.end())
            throw LuaError("Invalid " + key + " value of \"" + name + "\"");
        bp.breakWhen = static_cast<BreakWhen>(found - kBreakWhenNames.begin());
    }
    else if (key == "break_when_count")
        bp.breakWhenCount = static_cast<uint32_t>(Expect<int64_t>(entry));
    else if (key == "one_shot")
        bp.oneShot = Expect<bool>(entry);
    else
    {
        Logger::Get().Write(LogSeverity::warning,
                            "[LUAI] Ignoring unknown breakpoint parameter with name \"" + key +
                                "\"");
    }
}

void Apply(LuaHost& host, Breakpoint& bp, const std::vector<NamedParameter>& entries)
{
    for (const NamedParameter& entry : entries)
        ApplyEntry(host, bp, entry);
}

BreakpointList* GetList(lua_State* L)
{
    const Machine* machine = LuaGetHost(L)->GetMachine();
    return machine != nullptr ? machine->GetBreakpoints() : nullptr;
}

// add_breakpoint{...}: the new breakpoint's id (0 without a machine).
int AddBreakpoint(lua_State* L)
{
    const std::vector<NamedParameter> entries = LuaReadParameterTable(L);
    Breakpoint bp;
    Apply(*LuaGetHost(L), bp, entries);
    BreakpointList* list = GetList(L);
    lua_pushinteger(L, list != nullptr ? list->Add(bp) : 0);
    return 1;
}

// amend_breakpoint{id = n, ...}: false when amended, true when not. The inverted sense is kept on
// purpose: scripts written for it test the result this way round.
int AmendBreakpoint(lua_State* L)
{
    const std::vector<NamedParameter> entries = LuaReadParameterTable(L);
    LuaHost& host = *LuaGetHost(L);
    Breakpoint wanted;
    Apply(host, wanted, entries);
    BreakpointList* list = GetList(L);
    const Breakpoint* found = list != nullptr ? list->Find(wanted.id) : nullptr;
    if (found == nullptr)
    {
        lua_pushboolean(L, 1);
        return 1;
    }
    Breakpoint copy = *found;
    Apply(host, copy, entries);
    lua_pushboolean(L, !list->Amend(copy));
    return 1;
}

int DeleteAllBreakpoints(lua_State* L)
{
    if (BreakpointList* list = GetList(L))
        list->DeleteAll();
    return 0;
}

uint32_t CheckId(lua_State* L)
{
    return BreakpointIdOf(LuaCheckInteger(L, 1));
}

int DeleteBreakpoint(lua_State* L)
{
    const uint32_t id = CheckId(L);
    BreakpointList* list = GetList(L);
    lua_pushboolean(L, list != nullptr && list->Delete(id));
    return 1;
}

// True when the id exists; the flag changes only when it differs.
int SetEnabled(lua_State* L, bool enabled)
{
    const uint32_t id = CheckId(L);
    BreakpointList* list = GetList(L);
    const Breakpoint* found = list != nullptr ? list->Find(id) : nullptr;
    if (found != nullptr && found->enabled != enabled)
    {
        Breakpoint copy = *found;
        copy.enabled = enabled;
        list->Amend(copy);
    }
    lua_pushboolean(L, found != nullptr);
    return 1;
}

int EnableBreakpoint(lua_State* L)
{
    return SetEnabled(L, true);
}

int DisableBreakpoint(lua_State* L)
{
    return SetEnabled(L, false);
}

int IsBreakpoint(lua_State* L)
{
    const uint32_t id = CheckId(L);
    const BreakpointList* list = GetList(L);
    lua_pushboolean(L, list != nullptr && list->Find(id) != nullptr);
    return 1;
}

// clang-format off
constexpr auto kBreakpointRows = std::to_array<LuaFunctionRow>({
    {"add_breakpoint",         LuaEntry<AddBreakpoint>},
    {"amend_breakpoint",       LuaEntry<AmendBreakpoint>},
    {"delete_all_breakpoints", LuaEntry<DeleteAllBreakpoints>},
    {"delete_breakpoint",      LuaEntry<DeleteBreakpoint>},
    {"disable_breakpoint",     LuaEntry<DisableBreakpoint>},
    {"enable_breakpoint",      LuaEntry<EnableBreakpoint>},
    {"is_breakpoint",          LuaEntry<IsBreakpoint>},
});
// clang-format on

} // namespace

LuaFunctionRows TolqBreakpointFunctions()
{
    return kBreakpointRows;
}
