/*
 * Maintains a short list of paths, newest first, together with a log of the changes made to it.
 * Adding and removing go through FindEntry, which compares with IsSamePath, so two spellings of
 * one path share an entry. Each of these edits changes the entries first and calls NoteChange
 * afterwards, because NoteChange may rebuild the log from the entries. Replaying a log with Apply
 * uses the same edits, so they are noted in the receiving list as well.
 */
#include "config/RecentFiles.h"

namespace
{

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Splits off a share prefix: two separators followed by a name, up to the next separator.
std::string_view ShareRootName(std::string_view path)
{
    // Three or more leading separators are an ordinary run and not a share, so "///a" equals "/a".
    // For "//nas/roms" the result is "//nas".
    if (path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1]) || IsSeparator(path[2]))
        return {};
    std::size_t end = 2;
    while (end < path.size() && !IsSeparator(path[end]))
        ++end;
    return path.substr(0, end);
}

} // namespace

bool RecentFiles::IsSamePath(std::string_view a, std::string_view b)
{
    const std::string_view root_a = ShareRootName(a);
    const std::string_view root_b = ShareRootName(b);
    if (root_a != root_b)
        return false;
    a.remove_prefix(root_a.size());
    b.remove_prefix(root_b.size());

    // Walk both texts, treating every run of separators as one separator.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        const bool sep_a = IsSeparator(a[i]);
        const bool sep_b = IsSeparator(b[j]);
        if (sep_a != sep_b)
            return false;
        // Both runs are skipped whole, whatever their lengths and kinds, so "a//b" matches "a\b".
        if (sep_a)
        {
            while (i < a.size() && IsSeparator(a[i]))
                ++i;
            while (j < b.size() && IsSeparator(b[j]))
                ++j;
            continue;
        }
        if (a[i] != b[j])
            return false;
        ++i;
        ++j;
    }
    // Both texts must be used up: "a/b/" differs from "a/b" because its last separator is left
    // over.
    return i == a.size() && j == b.size();
}

std::deque<std::string>::iterator RecentFiles::FindEntry(std::string_view path)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    {
        if (IsSamePath(*it, path))
            return it;
    }
    return m_entries.end();
}

void RecentFiles::NoteChange(Change::Kind kind, std::string_view path)
{
    if (m_changes.size() >= kMaxChanges)
    {
        // A long run of changes: what the list holds now stands for all of them.
        m_changes.clear();
        m_changes.push_back({Change::Kind::empty, {}});
        // Goes from oldest to newest, since each replayed add puts its path in front. The entries
        // already include the current change, so the 65th change leaves at most 11 records: one
        // empty and ten adds.
        for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry)
            m_changes.push_back({Change::Kind::add, *entry});
        return;
    }
    m_changes.push_back({kind, std::string(path)});
}

void RecentFiles::RemoveAll()
{
    m_entries.clear();
    m_changed = true;
    NoteChange(Change::Kind::empty, {});
}

void RecentFiles::Apply(const std::vector<Change>& changes)
{
    for (const Change& change : changes)
    {
        switch (change.kind)
        {
        case Change::Kind::add:
            Add(change.path);
            break;
        case Change::Kind::remove:
            Remove(change.path);
            break;
        case Change::Kind::empty:
            RemoveAll();
            break;
        }
    }
}

void RecentFiles::Add(std::string_view path)
{
    const auto found = FindEntry(path);
    if (found != m_entries.end())
        m_entries.erase(found);
    else if (m_entries.size() >= kCapacity)
        m_entries.pop_back();
    // One entry has made room where needed: a full list of 10 drops to 9 and returns to 10 here.
    if (m_entries.size() < kCapacity)
        m_entries.emplace_front(path);
    m_changed = true;
    NoteChange(Change::Kind::add, path);
}

void RecentFiles::Append(std::string_view path)
{
    // When a stored list repeats a path, the first and therefore newer position is kept. Nothing
    // is noted as a change.
    if (m_entries.size() >= kCapacity || FindEntry(path) != m_entries.end())
        return;
    m_entries.emplace_back(path);
    m_changed = true;
}

void RecentFiles::Remove(std::string_view path)
{
    const auto found = FindEntry(path);
    if (found == m_entries.end())
        return;
    m_entries.erase(found);
    m_changed = true;
    NoteChange(Change::Kind::remove, path);
}

const std::string* RecentFiles::GetEntry(std::size_t index) const
{
    return index < m_entries.size() ? &m_entries[index] : nullptr;
}

int32_t GetRecentTypeForFileClass(FileClass file_class)
{
    switch (file_class)
    {
    case FileClass::snapshot:
        return 1;
    case FileClass::tape:
        return 8;
    case FileClass::mdrv:
        return 3;
    case FileClass::disk:
        return 6;
    case FileClass::poke:
        return 4;
    case FileClass::assembly:
        return 10;
    case FileClass::screenshot:
        return 16;
    default:
        return 2;
    }
}

int32_t GetRecentTypeForScriptName(std::string_view name)
{
    // Needed because list 16 is a file list with an empty script name, which an empty argument
    // would otherwise match.
    if (name.empty())
        return 0;
    for (const RecentListInfo& info : kRecentLists)
    {
        if (info.isFileList && info.scriptName == name)
            return info.recType;
    }
    return 0;
}
