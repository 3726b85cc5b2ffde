#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Config;
class Database;

// One archived file as handed to a caller. The picks fill name, selections and lastSelected; the
// list and the search fill dateAdded as well.
struct ArchiveEntry
{
    std::string name;         // the full path as the folder walk gave it (UTF-8)
    std::string lastSelected; // engine date text; empty when never selected
    std::string dateAdded;    // engine date text
    int32_t selections = 0;

    void Clear() { *this = ArchiveEntry{}; }
    bool operator==(const ArchiveEntry&) const = default;
};

// Splits a search text at every space. A term starting with "ext:" (exactly so) lists extensions
// separated by ","; each non-empty one is appended lower-cased with a leading "." to extensions.
// Every other non-empty term is appended to words, one space between terms.
void ParseArchiveFilter(std::string_view text, std::vector<std::string>& extensions,
                        std::string& words);

// Randeck: the loadable files found below the configured archive folders, kept in the database's
// "archive" table with how often and when each was picked, so that a cycle of random picks goes on
// from one run to the next. The archive is built on first use in a run: the folders are walked
// into the in-memory table live.file, then the stored set is brought in line with it by one DELETE
// and one INSERT ... SELECT, and the file is compacted when a quarter of it is free.
//
// A folder holding a file ".TolquinExcludeMe" is left out together with everything below it. A
// folder that cannot be read (missing, unmounted, no permission) keeps its stored rows and their
// selection history: files are only forgotten when their folder was read and they were not there.
//
// Only regular files are taken (a link to one counts as the file); links to folders are not
// followed, so a link back up the tree cannot make the walk endless.
//
// Random picks take only data files (snapshots, screenshots, tapes, disks, cartridges, pokes,
// archives of them): a script or assembly source runs only when the user names it.
//
// Main thread only. Statements are cached in the database's slots.
class FileArchive
{
public:
    static constexpr const char* s_excludeMarker = ".TolquinExcludeMe";

    // default_folder answers the program's own Snapshots folder when the archive is initialised.
    FileArchive(Database& database, const Config& config,
                std::function<std::filesystem::path()> default_folder);
    FileArchive(const FileArchive&) = delete;
    FileArchive& operator=(const FileArchive&) = delete;

    // Builds the archive when this run has not done so yet; then the counters are valid.
    void GetArchiveCount();
    // Distinct paths found by the scan.
    int32_t GetTotalFiles() const { return m_totalFiles; }
    int32_t GetAddedFiles() const { return m_addedFiles; }
    int32_t GetRemovedFiles() const { return m_removedFiles; }
    bool IsReady() const { return m_ready; }

    // The steps of building the archive; GetArchiveCount runs them.
    void InitialiseArchive();
    void ScanArchiveFolder(const std::filesystem::path& folder);
    void InsertLiveFile(const std::filesystem::path& path);
    void UpdateArchiveFromLive();

    // Every file of the set becomes eligible again, in a new random order.
    void ResetArchiveSelections();
    // Counts a selection of entry.name and reads back its count and date; false when no row was
    // read back.
    bool MarkArchiveFileSelected(ArchiveEntry& entry);
    // The next file of the current cycle; when the cycle is used up a new one starts. With mark
    // false the file is returned without being counted as picked.
    bool SelectNextArchiveFile(ArchiveEntry& entry, bool mark);
    // The file at a 0-based position of the set, in the engine's row order.
    bool SelectArchiveFileByIndex(ArchiveEntry& entry, uint32_t index, bool mark);
    // Append to entries and return how many were appended.
    size_t ListArchive(std::vector<ArchiveEntry>& entries);
    size_t FindInArchive(std::vector<ArchiveEntry>& entries, std::string_view text);

private:
    void WalkFolder(const std::filesystem::path& root);
    void KeepRowsBelow(const std::filesystem::path& folder, const std::string& reason);
    void KeepRowsOfUnreadFolders();
    void ReleaseSlots();
    size_t ReadEntries(size_t slot, const char* text, std::string_view pattern,
                       const std::vector<std::string>& extensions,
                       std::vector<ArchiveEntry>& entries);

    Database& m_database;
    const Config& m_config;
    std::function<std::filesystem::path()> m_defaultFolder;
    int32_t m_totalFiles = 0;
    int32_t m_addedFiles = 0;
    int32_t m_removedFiles = 0;
    bool m_ready = false;
    // A found path that could not be entered would look gone to the synchronisation.
    bool m_liveInsertFailed = false;
    // Folders (with a trailing separator) whose stored rows stay because they could not be read.
    std::vector<std::string> m_unreadFolders;
};
