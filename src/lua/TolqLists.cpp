// The tolq functions that evaluate debugger expressions, switch the system-variable names, read
// the recent-file lists and pick from the file archive.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigStores.h"
#include "config/Database.h"
#include "config/FileArchive.h"
#include "config/RecentFiles.h"
#include "config/RecentLists.h"
#include "lua/LuaArguments.h"
#include "lua/LuaHost.h"
#include "lua/TolqLibrary.h"

namespace
{

// eval(expression [, base]): nil when it does not evaluate; base 16 a "$" text, 10 an integer,
// anything else as the run's number display says.
int Eval(lua_State* L)
{
    const std::string expression = LuaCheckText(L, 1);
    const std::optional<int64_t> base = LuaOptInteger(L, 2);
    const bool hex = base == 16 || (base != 10 && LuaGetHost(L)->GetDebugger().GetDisplayHex());
    int64_t value = 0;
    if (!LuaGetHost(L)->GetDebugger().EvaluateDebuggerExpression(expression, value))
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

// enable_sysvar_symbols([on]): the setting before.
int EnableSysvarSymbols(lua_State* L)
{
    LuaDebuggerHost& debugger = LuaGetHost(L)->GetDebugger();
    const bool was = debugger.GetExposeSystemVariables();
    debugger.SetExposeSystemVariables(LuaOptBoolean(L, 1).value_or(true));
    lua_pushboolean(L, was);
    return 1;
}

// The file list a script names (argument arg; not a string: "snapshot").
const RecentFiles& RecentListArgument(lua_State* L, int arg)
{
    const std::string name = LuaOptText(L, arg).value_or("snapshot");
    const int32_t rec_type = GetRecentTypeForScriptName(name);
    const RecentFiles* list =
        rec_type != 0 ? LuaGetHost(L)->GetStores().recent.GetRecentFiles(rec_type) : nullptr;
    if (list == nullptr)
        throw LuaError("Don't recognise recent list type of: " + name);
    return *list;
}

// get_recent(index [, list]): nil outside the list.
int GetRecent(lua_State* L)
{
    const int64_t index = LuaCheckInteger(L, 1);
    const RecentFiles& list = RecentListArgument(L, 2);
    const std::string* entry = index >= 0 ? list.GetEntry(static_cast<size_t>(index)) : nullptr;
    if (entry == nullptr)
        lua_pushnil(L);
    else
        LuaPushText(L, *entry);
    return 1;
}

int GetRecentCount(lua_State* L)
{
    lua_pushinteger(L, static_cast<lua_Integer>(RecentListArgument(L, 1).GetCount()));
    return 1;
}

// The run's archive, or null when the run has no open database.
FileArchive* ArchiveOf(lua_State* L)
{
    FileArchive* archive = LuaGetHost(L)->GetStores().archive;
    return archive != nullptr && Database::Get().IsOpen() ? archive : nullptr;
}

// The archive choice of load_from_archive and path_from_archive: argument 1 a boolean marks, and
// then an integer argument 2 of 0 or more picks by index; otherwise the next unselected entry,
// marked. Empty when nothing was chosen.
std::string ChooseFromArchive(lua_State* L)
{
    bool mark = true;
    std::optional<int64_t> index;
    if (const std::optional<bool> flag = LuaOptBoolean(L, 1))
    {
        mark = *flag;
        const std::optional<int64_t> given = LuaOptInteger(L, 2);
        if (given && *given >= 0)
            index = given;
    }
    FileArchive* const found = ArchiveOf(L);
    if (found == nullptr)
        return {};
    FileArchive& archive = *found;
    ArchiveEntry entry;
    // An index past every entry chooses nothing, however large.
    const auto position = static_cast<uint32_t>(std::min<int64_t>(index.value_or(0), UINT32_MAX));
    const bool chosen = index ? archive.SelectArchiveFileByIndex(entry, position, mark)
                              : archive.SelectNextArchiveFile(entry, mark);
    return chosen ? entry.name : std::string();
}

int LoadFromArchive(lua_State* L)
{
    // A load that would be refused chooses nothing, so the archive's choices stay as they were.
    if (const TQError refused = LuaGetHost(L)->CheckMachineChange(); refused != TQError::ok)
    {
        LuaPushStatus(L, refused);
        return 1;
    }
    const std::string path = ChooseFromArchive(L);
    const TQError result =
        path.empty() ? TQError::not_found : LuaGetHost(L)->GetMedia().LoadFile(path, false);
    lua_pushinteger(L, static_cast<lua_Integer>(result));
    return 1;
}

int PathFromArchive(lua_State* L)
{
    LuaPushText(L, ChooseFromArchive(L));
    return 1;
}

// files_in_archive(): entries, added by the last scan, removed by it.
int FilesInArchive(lua_State* L)
{
    int32_t total = 0;
    int32_t added = 0;
    int32_t removed = 0;
    if (FileArchive* archive = ArchiveOf(L))
    {
        archive->GetArchiveCount();
        total = archive->GetTotalFiles();
        added = archive->GetAddedFiles();
        removed = archive->GetRemovedFiles();
    }
    lua_pushinteger(L, total);
    lua_pushinteger(L, added);
    lua_pushinteger(L, removed);
    return 3;
}

// find_in_archive(search): the matching paths keyed 1, 2, 3 ...; nil without a database.
int FindInArchive(lua_State* L)
{
    const std::string search = LuaCheckText(L, 1);
    FileArchive* archive = ArchiveOf(L);
    if (archive == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    std::vector<ArchiveEntry> entries;
    archive->FindInArchive(entries, search);
    lua_createtable(L, static_cast<int>(entries.size()), 0);
    lua_Integer key = 0;
    for (const ArchiveEntry& entry : entries)
    {
        LuaPushText(L, entry.name);
        lua_rawseti(L, -2, ++key);
    }
    return 1;
}

// clang-format off
constexpr auto kListRows = std::to_array<LuaFunctionRow>({
    {"eval",                  LuaEntry<Eval>},
    {"enable_sysvar_symbols", LuaEntry<EnableSysvarSymbols>},
    {"get_recent",            LuaEntry<GetRecent>},
    {"get_recent_count",      LuaEntry<GetRecentCount>},
    {"load_from_archive",     LuaEntry<LoadFromArchive>},
    {"path_from_archive",     LuaEntry<PathFromArchive>},
    {"files_in_archive",      LuaEntry<FilesInArchive>},
    {"find_in_archive",       LuaEntry<FindInArchive>},
});
// clang-format on

} // namespace

LuaFunctionRows TolqListFunctions()
{
    return kListRows;
}
