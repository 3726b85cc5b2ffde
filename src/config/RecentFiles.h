#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NameTables.h"

// The paths most recently used for one class of file, newest first, at most ten. Paths are UTF-8
// and compared as paths: '/' and '\' both separate, a run of separators counts as one, and
// everything else (letter case included) must match exactly.
//
// Several runs may share the stored lists. Besides the entries, a list keeps the changes made to
// it since it was read (adds, removals, emptying), so that a write can apply this run's changes to
// the list as it is stored by then, instead of putting back the whole list it read at the start.
class RecentFiles
{
public:
    static constexpr std::size_t kCapacity = 10;
    // Changes kept before they are folded into "empty it, then add what the list holds now".
    static constexpr std::size_t kMaxChanges = 64;

    struct Change
    {
        enum class Kind : uint8_t
        {
            add,
            remove,
            empty,
        };
        Kind kind;
        std::string path;
    };

    // Makes the path the newest entry: an equal entry moves to the front (taking the new text),
    // otherwise the oldest is dropped when the list is full. Always marks the list changed.
    void Add(std::string_view path);
    // Adds the path behind the others, as when the list is read back; a path already present or a
    // full list changes nothing.
    void Append(std::string_view path);
    // Drops the first entry equal to the path; nothing when there is none.
    void Remove(std::string_view path);
    // Empties the list without touching the flag, as a read does before it fills the list.
    void Clear() { m_entries.clear(); }
    // Empties the list as a change of this run, marking it changed.
    void RemoveAll();

    // This run's changes since the list was read or last stored, oldest first.
    const std::vector<Change>& GetChanges() const { return m_changes; }
    void ForgetChanges() { m_changes.clear(); }
    // Applies changes, in order, to this list.
    void Apply(const std::vector<Change>& changes);
    // The entries become those of another list; the changes stay.
    void TakeEntries(const RecentFiles& other) { m_entries = other.m_entries; }

    std::size_t GetCount() const { return m_entries.size(); }
    // The entry at a 0-based index from the front; null at or beyond the count.
    const std::string* GetEntry(std::size_t index) const;
    const std::deque<std::string>& GetEntries() const { return m_entries; }

    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    // Path equality as the lists use it. A share prefix ("\\server" or "//server") is a root name
    // and must match code unit for code unit.
    static bool IsSamePath(std::string_view a, std::string_view b);

private:
    std::deque<std::string>::iterator FindEntry(std::string_view path);
    void NoteChange(Change::Kind kind, std::string_view path);

    std::deque<std::string> m_entries;
    std::vector<Change> m_changes;
    bool m_changed = false;
};

// The number under which a recent-file list or text history is stored, with the name by which
// scripts choose a file list (empty for none).
struct RecentListInfo
{
    int32_t recType;
    bool isFileList;
    std::string_view scriptName;
};

// Every stored list, by rec_type.
// clang-format off
inline constexpr std::array<RecentListInfo, 17> kRecentLists{{
    {1,  true,  "snapshot"},
    {2,  true,  "script"},
    {3,  true,  "mdrv"},
    {4,  true,  "poke"},
    {5,  true,  "roll"},
    {6,  true,  "disk"},
    {7,  false, ""},
    {8,  true,  "tape"},
    {9,  false, ""},
    {10, true,  "source"},
    {11, false, ""},
    {12, false, ""},
    {13, false, ""},
    {14, false, ""},
    {15, true,  "archive"},
    {16, true,  ""},
    {17, false, ""},
}};
// clang-format on

// The file list that remembers files of a class: snapshots 1, tapes 8, microdrive cartridges 3,
// disks 6, pokes 4, assembly sources 10, screenshots 16, and 2 for scripts and everything else.
int32_t GetRecentTypeForFileClass(FileClass file_class);

// The rec_type of the file list scripts call by this name (exact, case-sensitive); 0 for none.
int32_t GetRecentTypeForScriptName(std::string_view name);
