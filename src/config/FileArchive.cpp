/*
 * Builds a stored list of loadable files from folders on disk and hands entries out at random, by
 * position, as a full list or by search. Picks and listings first call GetArchiveCount, which on
 * first use walks the folders into the in-memory table live.file and then brings the archive table
 * in line with it. Failures met on the way are collected in m_liveInsertFailed and
 * m_unreadFolders, and the synchronisation looks at both before it deletes a row. After that the
 * picks work on the table through cached statements, which are reset after use so that they can be
 * bound again.
 */
#include "config/FileArchive.h"

#include <exception>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "config/Config.h"
#include "config/Database.h"
#include "config/Statement.h"
#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "foundation/NameTables.h"
#include "foundation/Unicode.h"

namespace fs = std::filesystem;

namespace
{

const std::string kFileArchiveTag = "[RDK3] ";

// The statement slots of the database that the archive uses, with their texts.
constexpr size_t kInsertLiveSlot = 0;
constexpr size_t kNextSlot = 1;
constexpr size_t kMarkSlot = 2;
constexpr size_t kListSlot = 3;
constexpr size_t kFindSlot = 5;
constexpr size_t kIndexSlot = 7;
constexpr size_t kReadBackSlot = 10;

// OR IGNORE lets a path that is already entered pass without an error; InsertLiveFile then sees 0
// changed rows and does not count it again.
constexpr const char* kInsertLiveText = "INSERT OR IGNORE INTO live.file(fil_name) VALUES(?);";
// Scripts and assembly sources are never chosen at random: they run code.
constexpr const char* kNextText =
    "SELECT arc_name, arc_selections FROM archive WHERE arc_set=? AND arc_selected=0 AND "
    "arc_omit=0 AND arc_name NOT LIKE '%.lua' AND arc_name NOT LIKE '%.s' AND arc_name NOT LIKE "
    "'%.asm' ORDER by arc_sortval LIMIT 1;";
// arc_selected takes the file out of the current cycle, while arc_selections counts on across
// cycles. The date is UTC text.
constexpr const char* kMarkText =
    "UPDATE archive SET arc_selected=1, arc_selections=(arc_selections+1),"
    "arc_date_last_selected=datetime('now') WHERE arc_set=? AND arc_name=?;";
constexpr const char* kListText = "SELECT arc_name,arc_date_added,arc_selections,"
                                  "arc_date_last_selected FROM archive WHERE arc_set=?;";
// Same columns in the same order as kListText, because ReadEntries reads the rows of both.
constexpr const char* kFindText =
    "SELECT arc_name,arc_date_added,arc_selections,arc_date_last_selected FROM archive WHERE "
    "arc_set=? AND arc_name LIKE ?;";
constexpr const char* kIndexText = "SELECT arc_name,arc_selections,arc_date_last_selected FROM "
                                   "archive WHERE arc_set=? LIMIT 1 OFFSET ?;";
constexpr const char* kReadBackText = "SELECT arc_selections,arc_date_last_selected FROM archive "
                                      "WHERE arc_set=? AND arc_name=?;";
// Copies the stored names below a folder into live.file, so the synchronisation keeps them.
constexpr const char* kKeepText =
    "INSERT OR IGNORE INTO live.file(fil_name) SELECT arc_name FROM archive WHERE arc_set=?1 AND "
    "substr(arc_name,1,length(?2))=?2;";

void Log(const std::string& text)
{
    Logger::Get().Write(LogSeverity::info, kFileArchiveTag + text);
}
void Warn(const std::string& text)
{
    Logger::Get().Write(LogSeverity::warning, kFileArchiveTag + text);
}

std::string QuotedPath(const fs::path& path)
{
    return "\"" + path.string() + "\"";
}

// Changes A to Z and nothing else, so the bytes of multi-byte UTF-8 characters stay intact and the
// locale plays no part.
std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The message belongs to the latest engine call on the handle, so ask for it right after the
// failure, before any other SQL runs.
std::string EngineMessage(Database& database)
{
    sqlite3* handle = database.Connection().Handle();
    return handle != nullptr ? sqlite3_errmsg(handle) : "";
}

// A folder that is missing or cannot be read gives false here instead of throwing. It therefore
// goes on to WalkFolder, which notes it as unread and so keeps its rows.
bool HoldsExcludeMarker(const fs::path& folder)
{
    std::error_code error;
    return fs::is_regular_file(fs::status(folder / FileArchive::s_excludeMarker, error));
}

} // namespace

// Adds to both outputs without clearing them, so a caller wanting a fresh result passes them in
// empty. "manic ext:TAP,,z80 miner" gives the extensions ".tap" and ".z80" and the words "manic
// miner".
void ParseArchiveFilter(std::string_view text, std::vector<std::string>& extensions,
                        std::string& words)
{
    size_t start = 0;
    // After the last term start becomes size + 1, which ends the loop. An empty text makes one
    // pass with an empty term.
    while (start <= text.size())
    {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view term = text.substr(start, end - start);
        start = end + 1;
        if (term.empty())
            continue;
        if (term.rfind("ext:", 0) == 0)
        {
            const std::string list = AsciiLower(std::string(term.substr(4)));
            size_t piece_start = 0;
            while (piece_start <= list.size())
            {
                size_t piece_end = list.find(',', piece_start);
                if (piece_end == std::string::npos)
                    piece_end = list.size();
                if (piece_end > piece_start)
                    extensions.push_back("." + list.substr(piece_start, piece_end - piece_start));
                piece_start = piece_end + 1;
            }
            continue;
        }
        if (!words.empty())
            words += ' ';
        words += term;
    }
}

// The database and the configuration are held by reference and must outlive the archive.
FileArchive::FileArchive(Database& database, const Config& config,
                         std::function<fs::path()> default_folder)
    : m_database(database), m_config(config), m_defaultFolder(std::move(default_folder))
{
}

void FileArchive::ReleaseSlots()
{
    // A slot is emptied by taking it and dropping what it holds. Slot 0 names live.file, so it is
    // only prepared while live is attached; at any other time it is already empty.
    if (m_database.IsLiveAttached())
        m_database.GetStatement(kInsertLiveSlot, kInsertLiveText).reset();
    const std::pair<size_t, const char*> slots[] = {
        {kNextSlot, kNextText}, {kMarkSlot, kMarkText},   {kListSlot, kListText},
        {kFindSlot, kFindText}, {kIndexSlot, kIndexText}, {kReadBackSlot, kReadBackText},
    };
    // VACUUM, which may end the build, fails while another statement on the connection is still in
    // the middle of a read; emptied slots cannot be.
    for (const auto& [slot, text] : slots)
        m_database.GetStatement(slot, text).reset();
}

void FileArchive::GetArchiveCount()
{
    if (m_ready)
        return;
    // InsertLiveFile counts upwards from here, so a retry after a failed build would otherwise add
    // to the leftovers of the first try.
    m_totalFiles = 0;
    m_addedFiles = 0;
    m_removedFiles = 0;
    ReleaseSlots();
    try
    {
        InitialiseArchive();
    }
    catch (const std::exception& error)
    {
        // Nothing of the walk may reach the script that asked; the next use tries again.
        Warn(std::string("Unable to build the archive: ") + error.what());
        return;
    }
    // Reached unless the build threw. A failed DELETE or INSERT is logged, not thrown, so such a
    // build still counts as done and is not repeated.
    m_ready = true;
}

void FileArchive::InitialiseArchive()
{
    m_liveInsertFailed = false;
    m_unreadFolders.clear();
    if (!m_config.ArchiveFolder.empty() && m_database.Mode() == 1)
    {
        const fs::path folder(m_config.ArchiveFolder);
        Log("Scanning the main archive folder: " + QuotedPath(folder));
        ScanArchiveFolder(folder);
    }
    if (m_config.GetKind() != 2)
    {
        if (const RecentFiles* folders = m_config.GetRecentLists().GetRecentFiles(15))
        {
            for (const std::string& entry : folders->GetEntries())
            {
                const fs::path folder(entry);
                Log("Scanning additional archive folder: " + QuotedPath(folder));
                ScanArchiveFolder(folder);
            }
        }
    }
    // Tested after the other scans, because the default folder is also the fallback when they
    // found nothing, for example when the configured folder is missing.
    if (m_config.IncludeDefaultArchive || m_totalFiles == 0)
    {
        const fs::path folder = m_defaultFolder ? m_defaultFolder() : fs::path();
        Log("Scanning the Tolquin snapshots folder: " + QuotedPath(folder));
        ScanArchiveFolder(folder);
    }
    // Runs once, after every scan: it deletes rows that live.file lacks, so running it earlier
    // would drop the files of folders still to be walked.
    UpdateArchiveFromLive();
    Log("There are " + std::to_string(m_totalFiles) + " available snapshots.");
    // Comes after the synchronisation, whose DELETE can be what frees the pages. The result is
    // dropped because the archive works just as well uncompacted.
    static_cast<void>(m_database.Connection().VacuumIfFragmented());
}

void FileArchive::ScanArchiveFolder(const fs::path& folder)
{
    m_database.AttachLive();
    if (folder.empty())
    {
        // An empty name would be taken as the current folder.
        Warn("No archive folder to scan.");
        return;
    }
    // An excluded folder is not noted as unread, so its stored rows leave the archive at the
    // synchronisation unless another scan enters them.
    if (HoldsExcludeMarker(folder))
    {
        Log("Excluding following folder from Randeck: " + QuotedPath(folder / s_excludeMarker));
        return;
    }
    WalkFolder(folder);
}

void FileArchive::KeepRowsBelow(const fs::path& folder, const std::string& reason)
{
    Warn(reason + QuotedPath(folder));
    // Appending an empty name adds the trailing separator: "/games" becomes "/games/", which does
    // not match "/games2/a.tap".
    std::string prefix = (folder / "").string();
    // An empty prefix would match every stored name and keep the whole set.
    if (!prefix.empty())
        m_unreadFolders.push_back(std::move(prefix));
}

// Walks with its own stack instead of recursion, and checks errors folder by folder, so one bad
// folder does not end the walk. The root's exclude marker is checked by ScanArchiveFolder, those
// of the subfolders here.
void FileArchive::WalkFolder(const fs::path& root)
{
    // Directory links are not followed (a link to a parent would never end); a link to a file
    // counts as the file.
    std::vector<fs::path> pending{root};
    while (!pending.empty())
    {
        // Taken out by value, since pushing subfolders further down can move the vector's storage.
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        // With the default options a denied permission is reported as an error. If it were
        // skipped, the folder would look empty and its rows would be deleted.
        fs::directory_iterator entry(folder, error);
        if (error)
        {
            KeepRowsBelow(folder, "Unable to open archive folder, its stored files are kept: ");
            continue;
        }
        const fs::directory_iterator end;
        while (!error && entry != end)
        {
            const fs::path& path = entry->path();
            std::error_code type_error;
            const fs::file_status status = entry->status(type_error);
            // Tested before type_error, because a missing file may set that as well.
            if (status.type() == fs::file_type::not_found)
            {
                // Gone since the folder was listed, or a link to nothing: not a file to load.
            }
            else if (type_error)
            {
                Warn("Unable to read the type of " + QuotedPath(path) + ": " +
                     type_error.message());
            }
            else if (fs::is_directory(status))
            {
                std::error_code link_error;
                // Leaving a marked folder out of pending leaves out its whole subtree, as nothing
                // below it is ever listed.
                if (!entry->is_symlink(link_error) && !link_error && !HoldsExcludeMarker(path))
                    pending.push_back(path);
            }
            else if (!fs::is_regular_file(status))
            {
                // A pipe or device named like a tape would hang the load that picked it.
            }
            else if (FileTypeFromPath(path) != FileType::unknown ||
                     (m_config.IncludeCompressedFilesInArchive && IsZipPath(path)))
            {
                InsertLiveFile(path);
            }
            // A failed step sets error and ends the loop, so the check after it can tell a
            // broken-off listing from a complete one. Files entered before the break stay in
            // live.file.
            entry.increment(error);
        }
        if (error)
            KeepRowsBelow(folder, "Unable to read all of archive folder, its stored files are "
                                  "kept: ");
    }
}

// Enters one path into live.file. Any failure sets m_liveInsertFailed, because a path missing from
// that table would look like a deleted file.
void FileArchive::InsertLiveFile(const fs::path& path)
{
    auto& statement = m_database.GetStatement(kInsertLiveSlot, kInsertLiveText);
    if (!statement || !m_database.IsLiveAttached())
    {
        m_liveInsertFailed = true;
        return;
    }
    statement->BindText16(1, utils::Utf8ToUtf16(path.string()));
    if (statement->Result() == SQLITE_OK)
        statement->Step();
    // An INSERT returns no rows, so SQLITE_DONE is its success.
    if (statement->State() == SQLITE_DONE)
    {
        // A path met twice (a folder configured twice, or inside another) counts once.
        if (sqlite3_changes(m_database.Connection().Handle()) > 0)
            ++m_totalFiles;
    }
    else
    {
        m_database.Connection().Record(statement->State());
        m_liveInsertFailed = true;
    }
    // The statement stays cached for the next path, and SQLite refuses new bindings on one that
    // was stepped and not reset.
    static_cast<void>(statement->Reset());
}

// Makes the stored files of unread folders look found by copying their names into live.file. It
// has to run before the DELETE in UpdateArchiveFromLive, which spares the names listed there.
void FileArchive::KeepRowsOfUnreadFolders()
{
    if (m_unreadFolders.empty() || !m_database.IsLiveAttached())
        return;
    // Held locally instead of in a slot, so it is gone before live is detached. Its text compares
    // with substr, not LIKE, so "%" or "_" in a folder name is taken literally.
    auto statement = m_database.Connection().Prepare(kKeepText);
    if (!statement)
    {
        m_liveInsertFailed = true;
        return;
    }
    for (const std::string& prefix : m_unreadFolders)
    {
        statement->Bind(1, m_database.ArchiveSet(), prefix);
        if (statement->Result() == SQLITE_OK)
            statement->Step();
        if (statement->State() != SQLITE_DONE)
        {
            m_database.Connection().Record(statement->State());
            m_liveInsertFailed = true;
        }
        static_cast<void>(statement->Reset());
    }
}

// Brings the stored set in line with live.file, then gives live up. With a and b stored and b and
// c found, a is removed, c is added and b keeps its row with its history. The order matters:
// unread folders are filled in first, and live is detached after both statements have read it.
void FileArchive::UpdateArchiveFromLive()
{
    m_database.AttachLive();
    KeepRowsOfUnreadFolders();
    DbConnection& connection = m_database.Connection();
    const std::string set = std::to_string(m_database.ArchiveSet());

    if (m_liveInsertFailed)
    {
        // live.file misses files that are there; deleting by it would lose their history.
        Warn("Not every file found could be entered; no file leaves the archive in this run.");
        m_removedFiles = 0;
    }
    else if (connection.Exec("DELETE FROM archive WHERE arc_set=" + set +
                             " AND arc_name NOT IN (SELECT fil_name FROM live.file);") != SQLITE_OK)
    {
        Log("Unable to update the file database from the in-memory version: " +
            EngineMessage(m_database));
        m_removedFiles = 0;
    }
    else
    {
        // Read at once, because the INSERT below replaces the engine's change count.
        m_removedFiles = sqlite3_changes(connection.Handle());
    }

    // OR IGNORE leaves known files as they are. New ones start unselected with a random sort
    // value, which mixes them into the running cycle.
    if (connection.Exec("INSERT OR IGNORE INTO archive (arc_set, arc_name, arc_date_added, "
                        "arc_selections, arc_selected, arc_omit, arc_date_last_selected, "
                        "arc_sortval) SELECT " +
                        set +
                        ", fil_name, datetime('now'), 0, 0, 0, '', random() FROM live.file;") !=
        SQLITE_OK)
    {
        Log("Unable to update the file database from the in-memory version:" +
            EngineMessage(m_database));
        m_addedFiles = 0;
    }
    else
    {
        m_addedFiles = sqlite3_changes(connection.Handle());
    }

    // The cached insert names live.file: it goes before live does.
    if (m_database.IsLiveAttached())
        m_database.GetStatement(kInsertLiveSlot, kInsertLiveText).reset();
    // Detaching discards the in-memory table, so a later build does not start with names from this
    // one.
    static_cast<void>(connection.Exec("DETACH live;"));
    m_database.SetLiveAttached(false);
    Log(std::to_string(m_totalFiles) + " files total, " + std::to_string(m_addedFiles) +
        " added, " + std::to_string(m_removedFiles) + " no longer in archive");
}

// Clears the flags and draws new sort values, but leaves arc_selections and arc_date_last_selected
// alone, so the history outlives the cycle.
void FileArchive::ResetArchiveSelections()
{
    if (m_database.Connection().Exec("UPDATE archive SET arc_selected=0, arc_sortval=random() "
                                     "WHERE arc_set=" +
                                     std::to_string(m_database.ArchiveSet()) + ";") != SQLITE_OK)
        Log("Unable to set all files ready for selection.");
    else
        Log("All files selected. All files are eligible for selection again.");
}

// The new count and date are worked out inside the UPDATE, so they are fetched with a second
// query. An UPDATE that matches no row also ends in SQLITE_DONE; the query then finds nothing and
// the result is false.
bool FileArchive::MarkArchiveFileSelected(ArchiveEntry& entry)
{
    auto& update = m_database.GetStatement(kMarkSlot, kMarkText);
    if (!update)
        return false;
    update->Bind(1, m_database.ArchiveSet(), entry.name);
    if (update->Result() == SQLITE_OK)
        update->Step();
    bool read_back = false;
    if (update->State() == SQLITE_DONE)
    {
        if (auto& query = m_database.GetStatement(kReadBackSlot, kReadBackText))
        {
            query->Bind(1, m_database.ArchiveSet(), entry.name);
            if (query->Result() == SQLITE_OK)
                query->Step();
            if (query->HasRow())
            {
                int32_t selections = 0;
                static_cast<void>(query->ReadColumns(0, selections));
                entry.selections = selections;
                read_back = query->ReadColumns(1, entry.lastSelected);
            }
            static_cast<void>(query->Reset());
        }
    }
    else
    {
        m_database.Connection().Record(update->State());
    }
    static_cast<void>(update->Reset());
    return read_back;
}

// Takes the unselected row with the lowest sort value. With mark false the row stays unselected,
// so the same file can come up again on the next call.
bool FileArchive::SelectNextArchiveFile(ArchiveEntry& entry, bool mark)
{
    GetArchiveCount();
    entry.Clear();
    if (m_totalFiles == 0)
        return false;
    // The first attempt may find the cycle used up and reset it, and the second then picks from
    // the new one. With three files all picked, the fourth call goes this way. The limit of two
    // stops the loop when every row is omitted or a script, where a reset changes nothing.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        auto& statement = m_database.GetStatement(kNextSlot, kNextText);
        if (!statement)
            continue;
        statement->Bind(1, m_database.ArchiveSet());
        statement->Step();
        const int32_t state = statement->State();
        if (state == SQLITE_ROW)
        {
            std::string name;
            int32_t selections = 0;
            if (statement->ReadColumns(0, name))
            {
                static_cast<void>(statement->ReadColumns(1, selections));
                entry.name = std::move(name);
                entry.selections = selections;
            }
            // Ends the read before the UPDATE in MarkArchiveFileSelected changes the same table.
            static_cast<void>(statement->Reset());
            if (mark && !entry.name.empty())
                static_cast<void>(MarkArchiveFileSelected(entry));
        }
        else
        {
            static_cast<void>(statement->Reset());
            // SQLITE_DONE means that no eligible row is left. Any other state is an engine error,
            // which is recorded without resetting, so the progress of the cycle is kept.
            if (state == SQLITE_DONE)
                ResetArchiveSelections();
            else
                m_database.Connection().Record(state);
        }
        if (!entry.name.empty())
            return true;
    }
    return false;
}

bool FileArchive::SelectArchiveFileByIndex(ArchiveEntry& entry, uint32_t index, bool mark)
{
    GetArchiveCount();
    entry.Clear();
    // GetArchiveCount has to run first, as the total is 0 until then. With 5 files the valid
    // positions are 0 to 4.
    if (index >= static_cast<uint32_t>(m_totalFiles))
        return false;
    auto& statement = m_database.GetStatement(kIndexSlot, kIndexText);
    if (!statement)
        return false;
    statement->Bind(1, m_database.ArchiveSet(), index);
    if (statement->Result() == SQLITE_OK)
    {
        statement->Step();
        if (statement->HasRow())
        {
            // Read into a local row, so a failed read leaves entry cleared instead of half filled.
            ArchiveEntry row;
            if (statement->ReadColumns(0, row.name, row.selections, row.lastSelected))
            {
                entry = std::move(row);
                static_cast<void>(statement->Reset());
                if (mark)
                    static_cast<void>(MarkArchiveFileSelected(entry));
                return !entry.name.empty();
            }
        }
    }
    static_cast<void>(statement->Reset());
    return !entry.name.empty();
}

// Shared by the list and the search. Matching rows are appended to what entries already holds, and
// the return value counts the new ones alone.
size_t FileArchive::ReadEntries(size_t slot, const char* text, std::string_view pattern,
                                const std::vector<std::string>& extensions,
                                std::vector<ArchiveEntry>& entries)
{
    auto& statement = m_database.GetStatement(slot, text);
    if (!statement)
        return 0;
    statement->Bind(1, m_database.ArchiveSet());
    // kListText has no second parameter and is called with an empty pattern. The search pattern
    // holds at least "%%", so its parameter gets bound.
    if (statement->Result() == SQLITE_OK && !pattern.empty())
        statement->Bind(2, pattern);
    size_t count = 0;
    if (statement->Result() == SQLITE_OK)
    {
        for (statement->Step(); statement->HasRow(); statement->Step())
        {
            ArchiveEntry row;
            if (!statement->ReadColumns(0, row.name) ||
                !statement->ReadColumns(1, row.dateAdded, row.selections, row.lastSelected))
                continue;
            if (!extensions.empty())
            {
                const size_t dot = row.name.rfind('.');
                // The last dot counts: "Game.TAP" gives ".tap" and "a.tap.gz" gives ".gz". A name
                // without a dot gives an empty text, which matches no candidate because those
                // start with a dot.
                const std::string extension =
                    dot == std::string::npos ? std::string() : AsciiLower(row.name.substr(dot));
                bool wanted = false;
                for (const std::string& candidate : extensions)
                    wanted = wanted || candidate == extension;
                if (!wanted)
                    continue;
            }
            entries.push_back(std::move(row));
            ++count;
        }
        // The loop ends at any state other than a row. After an error the entries read so far stay
        // and are counted, and the error is recorded.
        if (statement->State() != SQLITE_DONE)
            m_database.Connection().Record(statement->State());
    }
    static_cast<void>(statement->Reset());
    return count;
}

size_t FileArchive::ListArchive(std::vector<ArchiveEntry>& entries)
{
    GetArchiveCount();
    return ReadEntries(kListSlot, kListText, {}, {}, entries);
}

// The words are matched as one phrase, so "manic miner" finds names holding exactly that sequence,
// though LIKE ignores ASCII case. Extensions are checked afterwards in ReadEntries, and a file
// must pass both tests.
size_t FileArchive::FindInArchive(std::vector<ArchiveEntry>& entries, std::string_view text)
{
    std::vector<std::string> extensions;
    std::string words;
    ParseArchiveFilter(text, extensions, words);
    if (extensions.empty() && words.empty())
        return ListArchive(entries);
    GetArchiveCount();
    // With extensions alone the pattern becomes "%%", which matches every name and leaves the
    // choice to the extension check.
    return ReadEntries(kFindSlot, kFindText, "%" + words + "%", extensions, entries);
}
