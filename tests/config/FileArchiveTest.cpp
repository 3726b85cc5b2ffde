/*
 * Runs FileArchive against real files in a temporary folder and a real SQLite file, checking what
 * the folder walk collects, how random and indexed picks mark rows, how the search filters, and
 * how a rescan merges with rows already stored. A test lays down its files first and then lists,
 * counts or picks, because the first such call builds the archive and later calls in the same run
 * reuse it. StartRun begins another run on the same database file, so rows, counts and pick marks
 * carry over while the FileArchive object does not. RawDb opens that file separately to read or
 * plant rows, and LogCapture shows which scans and resets took place.
 */
#include "config/FileArchive.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "config/Config.h"
#include "config/Database.h"
#include "support/TestData.h"

namespace
{

namespace fs = std::filesystem;
using dbtest::LogCapture;
using dbtest::RawDb;

// Logged when a random pick finds every eligible file already picked. Tests count it to tell
// whether a new cycle has begun.
const std::string kResetLine =
    "[RDK3] All files selected. All files are eligible for selection again.";

// Creates missing parent folders too, so a name such as "sub/deep/d.p" needs no other setup. The
// file holds one byte, so these tests rest on names and file types, not on valid contents.
void Touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// The set drops order and would hide a path listed twice, so tests that care about duplicates
// compare a count as well.
std::set<std::string> Names(const std::vector<ArchiveEntry>& entries)
{
    std::set<std::string> names;
    for (const ArchiveEntry& entry : entries)
        names.insert(entry.name);
    return names;
}

// One run of the program against a database file in a temporary folder: a configuration, the
// opened database and an archive over them, with the Snapshots folder inside the temporary folder.
class FileArchiveTest : public ::testing::Test
{
protected:
    // Both optional sources start switched off, so a test sees only the main folder unless it asks
    // for more. Kind 1 lets the folders of recent list 15 take part, whereas kind 2 leaves them
    // out.
    void SetUp() override
    {
        m_games = m_dir.Path() / "games";
        m_snapshots = m_dir.Path() / "Snapshots";
        fs::create_directories(m_games);
        fs::create_directories(m_snapshots);
        m_config.SetKind(1);
        m_config.ArchiveFolder = m_games.string();
        m_config.IncludeDefaultArchive = false;
        m_config.IncludeCompressedFilesInArchive = false;
        StartRun();
    }

    // A new run: the database reopened and an archive that has not been built yet.
    void StartRun()
    {
        // The old archive goes before the database under it is reopened, so no archive works
        // across two openings.
        m_archive.reset();
        m_database.OpenFile(DbPath());
        // The callback reads m_snapshots when it is called, so a test can change the folder after
        // the archive has been made.
        m_archive =
            std::make_unique<FileArchive>(m_database, m_config, [this] { return m_snapshots; });
    }

    fs::path DbPath() const { return m_dir.Path() / "Tolquin.sqlite"; }
    fs::path Game(const std::string& name) const { return m_games / name; }

    // Builds the archive if this is the run's first query, so checks on the log or on the file
    // counters belong after it.
    std::set<std::string> Listed()
    {
        std::vector<ArchiveEntry> entries;
        m_archive->ListArchive(entries);
        return Names(entries);
    }

    // Reads the stored count from the file through its own RawDb instead of asking the archive. A
    // path that is not stored gives "no row", which cannot be mistaken for a stored count of 0.
    std::string Selections(const fs::path& path) const
    {
        RawDb db(DbPath());
        return db
            .Scalar("SELECT arc_selections FROM archive WHERE arc_name='" + path.string() + "';")
            .value_or("no row");
    }

    // Declared first and therefore destroyed last, after the database whose file lies inside this
    // folder.
    testsupport::TempDir m_dir;
    fs::path m_games;
    fs::path m_snapshots;
    LogCapture m_log;
    Config m_config;
    Database m_database;
    // Declared last and therefore destroyed first, while the database and configuration it was
    // made over still exist.
    std::unique_ptr<FileArchive> m_archive;
};

// The marker file takes out "skip" and everything below it, including "skip/below". A folder whose
// name merely begins with the marker's name is walked like any other, which is why g.sna is
// expected.
TEST_F(FileArchiveTest, TheWalkTakesKnownTypesAndLeavesMarkedFoldersOut)
{
    for (const char* name :
         {"a.z80", "B.TAP", "readme.txt", "pack.zip", "noext", "sub/c.tzx", "sub/deep/d.p",
          "skip/.TolquinExcludeMe", "skip/e.sna", "skip/below/f.sna", ".TolquinExcludeMe.d/g.sna"})
        Touch(Game(name));
    fs::create_directories(Game("marker-dir/.TolquinExcludeMe")); // a folder is no marker
    Touch(Game("marker-dir/h.sna"));

    struct Case
    {
        const char* name;
        bool include_zip;
        std::set<std::string> extra;
    };
    const Case cases[] = {
        {"without compressed files", false, {}},
        {"with compressed files", true, {Game("pack.zip").string()}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_config.IncludeCompressedFilesInArchive = c.include_zip;
        StartRun();
        m_log.Clear();
        std::set<std::string> expected = {Game("a.z80").string(),
                                          Game("B.TAP").string(),
                                          Game("sub/c.tzx").string(),
                                          Game("sub/deep/d.p").string(),
                                          Game(".TolquinExcludeMe.d/g.sna").string(),
                                          Game("marker-dir/h.sna").string()};
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(Listed(), expected);
        // Six files without the compressed one and seven with pack.zip. Comparing the total with
        // the set's size also shows that no file was counted twice.
        EXPECT_EQ(m_archive->GetTotalFiles(), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(m_log.CountStartingWith("[RDK3] Excluding"), 0u)
            << "a marked sub-folder is skipped silently";
    }
}

// A link to a file is listed under the link's own path, not its target's, and only if the target
// exists.
TEST_F(FileArchiveTest, LinksToFilesCountButLinkedFoldersAndSpecialFilesDoNot)
{
    const fs::path elsewhere = m_dir.Path() / "elsewhere";
    Touch(elsewhere / "real.z80");
    Touch(Game("a.z80"));
    fs::create_symlink(elsewhere / "real.z80", Game("link.z80"));
    fs::create_symlink(m_dir.Path() / "nothing.z80", Game("dangling.z80"));
    // This link leads back to the folder being walked, so following it would find a.z80 again as
    // loop/a.z80, loop/loop/a.z80 and so on.
    fs::create_directory_symlink(m_games, Game("loop"));
    fs::create_directory_symlink(elsewhere, Game("linked-folder"));
    // The name has a known extension, so only the check for a regular file can keep the pipe out.
    ASSERT_EQ(mkfifo(Game("pipe.tap").c_str(), 0600), 0);
    EXPECT_EQ(Listed(), (std::set<std::string>{Game("a.z80").string(), Game("link.z80").string()}));
}

// Here the marker lies in the configured folder itself. That drops a.z80 along with the folder and
// is logged, unlike the silent skip of a marked sub-folder.
TEST_F(FileArchiveTest, AMarkedConfiguredFolderIsExcludedWithOneMessage)
{
    Touch(Game(".TolquinExcludeMe"));
    Touch(Game("a.z80"));
    Touch(m_snapshots / "s.sna");
    EXPECT_EQ(Listed(), (std::set<std::string>{(m_snapshots / "s.sna").string()}))
        << "nothing found, so the Snapshots folder is scanned all the same";
    EXPECT_EQ(m_log.CountStartingWith("[RDK3] Excluding following folder from Randeck: \"" +
                                      (m_games / ".TolquinExcludeMe").string() + "\""),
              1u);
}

TEST_F(FileArchiveTest, TheSnapshotsFolderIsScannedWhenAskedOrWhenNothingElseWasFound)
{
    Touch(m_snapshots / "s.sna");
    struct Case
    {
        const char* name;
        bool main_folder_has_files;
        bool include_default;
        size_t expected;
    };
    // The first case lists a.z80 alone, the second adds s.sna, and the third falls back to s.sna
    // because the main folder is empty.
    const Case cases[] = {
        {"files found, not asked", true, false, 1},
        {"files found, asked", true, true, 2},
        {"nothing found", false, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The folder is emptied but made again. A folder that cannot be opened keeps its old rows,
        // so leaving it missing would make the third case count a.z80 from the case before.
        fs::remove_all(m_games);
        fs::create_directories(m_games);
        if (c.main_folder_has_files)
            Touch(Game("a.z80"));
        m_config.IncludeDefaultArchive = c.include_default;
        StartRun();
        m_log.Clear();
        EXPECT_EQ(Listed().size(), c.expected);
        // The first and third cases both list one file, so the size alone cannot tell them apart.
        // The log line shows that Snapshots was scanned in the third and not in the first.
        EXPECT_EQ(m_log.CountStartingWith("[RDK3] Scanning the Tolquin snapshots folder: \"" +
                                          m_snapshots.string() + "\""),
                  c.expected == 2 || !c.main_folder_has_files ? 1u : 0u);
    }
}

TEST_F(FileArchiveTest, AnUnknownSnapshotsFolderIsNotTakenAsTheCurrentOne)
{
    Touch(Game("a.z80"));
    // Stores a row for a.z80 first. The empty list below then proves that the row left once no
    // folder was configured, and not merely that nothing had ever been stored.
    m_archive->GetArchiveCount();
    m_config.ArchiveFolder.clear();
    m_snapshots.clear();
    StartRun();
    m_log.Clear();
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(m_log.CountStartingWith("[RDK3] No archive folder to scan."), 1u);
}

// The main folder yields three files, its second listing the same three and "sub" one of them
// again, so seven finds must come down to three rows.
TEST_F(FileArchiveTest, APathFoundTwiceCountsOnce)
{
    Touch(Game("a.z80"));
    Touch(Game("b.z80"));
    // The main folder again as an additional folder, and one of its sub-folders.
    Touch(Game("sub/c.z80"));
    // List 15 holds the additional folders that the archive scans after the main one.
    m_config.GetRecentLists().GetRecentFiles(15)->Append(m_games.string());
    m_config.GetRecentLists().GetRecentFiles(15)->Append((m_games / "sub").string());
    // Builds the archive, which fills in the total and added counters read below.
    m_archive->GetArchiveCount();
    EXPECT_EQ(m_archive->GetTotalFiles(), 3);
    EXPECT_EQ(m_archive->GetAddedFiles(), 3);
    EXPECT_EQ(m_log.CountStartingWith("[RDK3] 3 files total, 3 added, 0 no longer in archive"), 1u);
    EXPECT_EQ(m_log.CountStartingWith("[RDK3] There are 3 available snapshots."), 1u);

    ArchiveEntry entry;
    // Indexes start at 0, so with three files 2 is the last valid one. The failed pick at 3 also
    // clears the entry, wiping the name that index 2 had left in it.
    EXPECT_TRUE(m_archive->SelectArchiveFileByIndex(entry, 2, false));
    EXPECT_FALSE(m_archive->SelectArchiveFileByIndex(entry, 3, false));
    EXPECT_TRUE(entry.name.empty());
}

// The same kind of list entry is scanned under kind 1, as the test with the folder that cannot be
// opened shows for its o.z80. Only the kind differs here.
TEST_F(FileArchiveTest, AConfigurationOfKindTwoScansNoAdditionalFolder)
{
    const fs::path other = m_dir.Path() / "other";
    Touch(other / "o.z80");
    Touch(Game("a.z80"));
    m_config.GetRecentLists().GetRecentFiles(15)->Append(other.string());
    m_config.SetKind(2);
    EXPECT_EQ(Listed(), (std::set<std::string>{Game("a.z80").string()}));
}

// Each marked pick takes its file out of the draw until all eligible files have had their turn, so
// three picks from three files must be three different names, whatever the random order.
TEST_F(FileArchiveTest, RandomPicksGoThroughEveryFileBeforeAnyComesAgain)
{
    for (const char* name : {"a.z80", "b.tap", "c.sna"})
        Touch(Game(name));
    std::set<std::string> picked;
    ArchiveEntry entry;
    for (int pick = 0; pick < 3; ++pick)
    {
        ASSERT_TRUE(m_archive->SelectNextArchiveFile(entry, true));
        EXPECT_EQ(entry.selections, 1);
        EXPECT_FALSE(entry.lastSelected.empty());
        picked.insert(entry.name);
    }
    EXPECT_EQ(picked.size(), 3u);
    EXPECT_EQ(m_log.CountStartingWith(kResetLine), 0u);

    // The fourth pick finds all three files marked, so the marks are cleared and the line is
    // logged. The counts survive the reset, so whichever file comes next goes from 1 to 2.
    ASSERT_TRUE(m_archive->SelectNextArchiveFile(entry, true));
    EXPECT_EQ(m_log.CountStartingWith(kResetLine), 1u);
    EXPECT_EQ(entry.selections, 2);
    EXPECT_EQ(picked.count(entry.name), 1u);
}

// The marks are stored in the database, not in the archive object. After two of three files are
// picked, the new run has one left to choose and needs no reset.
TEST_F(FileArchiveTest, ACycleOfPicksGoesOnInTheNextRun)
{
    for (const char* name : {"a.z80", "b.tap", "c.sna"})
        Touch(Game(name));
    std::set<std::string> picked;
    ArchiveEntry entry;
    for (int pick = 0; pick < 2; ++pick)
    {
        ASSERT_TRUE(m_archive->SelectNextArchiveFile(entry, true));
        picked.insert(entry.name);
    }
    StartRun();
    ASSERT_TRUE(m_archive->SelectNextArchiveFile(entry, true));
    EXPECT_EQ(picked.count(entry.name), 0u) << "the file the first run did not pick";
    EXPECT_EQ(entry.selections, 1);
    EXPECT_EQ(m_log.CountStartingWith(kResetLine), 0u);
}

// The first pick needs no reset, and each later one finds the only file already marked. By the
// fourth pick the count is 4 and the reset line has appeared 3 times.
TEST_F(FileArchiveTest, WithOneFileEveryLaterPickStartsANewCycle)
{
    Touch(Game("only.z80"));
    ArchiveEntry entry;
    for (int pick = 1; pick <= 4; ++pick)
    {
        SCOPED_TRACE(pick);
        ASSERT_TRUE(m_archive->SelectNextArchiveFile(entry, true));
        EXPECT_EQ(entry.name, Game("only.z80").string());
        EXPECT_EQ(entry.selections, pick);
        EXPECT_EQ(m_log.CountStartingWith(kResetLine), static_cast<size_t>(pick - 1));
    }
}

// The cycle runs over eligible files only. After the first pick game.z80 is used up, so each later
// pick starts a new cycle even though the script and both sources were never picked.
TEST_F(FileArchiveTest, RandomPicksNeverChooseScriptsOrSources)
{
    for (const char* name : {"run.lua", "code.asm", "code.S", "game.z80"})
        Touch(Game(name));
    ArchiveEntry entry;
    for (int pick = 0; pick < 4; ++pick)
    {
        ASSERT_TRUE(m_archive->SelectNextArchiveFile(entry, true));
        EXPECT_EQ(entry.name, Game("game.z80").string());
    }
    EXPECT_EQ(Listed().size(), 4u) << "they stay in the archive for the user to name";
    EXPECT_EQ(Selections(Game("run.lua")), "0");
}

// A pick without marking works as a preview. It leaves count and mark as they were, so asking
// twice gives the same entry and not a fresh draw.
TEST_F(FileArchiveTest, ARandomPickWithoutMarkingLeavesTheCycleAlone)
{
    Touch(Game("a.z80"));
    Touch(Game("b.z80"));
    ArchiveEntry first;
    ArchiveEntry again;
    ASSERT_TRUE(m_archive->SelectNextArchiveFile(first, false));
    ASSERT_TRUE(m_archive->SelectNextArchiveFile(again, false));
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.selections, 0);
    EXPECT_EQ(Selections(first.name), "0");
}

// Unlike random picks, picks by index also reach scripts: d.lua is one of the four, and the names
// gathered must equal the whole list.
TEST_F(FileArchiveTest, PickByIndexCoversTheSetAndMarksOnlyWhenAsked)
{
    for (const char* name : {"a.z80", "b.tap", "c.sna", "d.lua"})
        Touch(Game(name));
    std::set<std::string> names;
    ArchiveEntry entry;
    for (uint32_t index = 0; index < 4; ++index)
    {
        SCOPED_TRACE(index);
        ASSERT_TRUE(m_archive->SelectArchiveFileByIndex(entry, index, false));
        EXPECT_EQ(entry.selections, 0);
        EXPECT_EQ(entry.lastSelected, "");
        names.insert(entry.name);
    }
    EXPECT_EQ(names, Listed());

    ASSERT_TRUE(m_archive->SelectArchiveFileByIndex(entry, 1, true));
    EXPECT_EQ(entry.selections, 1);
    EXPECT_FALSE(entry.lastSelected.empty());
    EXPECT_EQ(Selections(entry.name), "1");

    // With four rows, 4 is the first index past the end. The largest value would become -1 as a
    // signed 32-bit number and must not reach a row that way. Either failure leaves a blank entry.
    for (const uint32_t index : {4u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(index);
        EXPECT_FALSE(m_archive->SelectArchiveFileByIndex(entry, index, true));
        EXPECT_EQ(entry, ArchiveEntry{});
    }
}

TEST(ArchiveFilterTest, SplitsExtensionTermsFromWords)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> extensions;
        std::string words;
    };
    // Extensions come out in lower case with a leading dot, and empty items between commas are
    // dropped, so "ext:,,sna," gives just ".sna". The "ext:" prefix itself must be in lower case,
    // otherwise the term counts as a word. Remaining words are joined by single spaces, and "%"
    // and "_" pass through unchanged.
    const Case cases[] = {
        {"ext:TAP,tzx", {".tap", ".tzx"}, ""},
        {"ext:", {}, ""},
        {"manic  miner ext:z80", {".z80"}, "manic miner"},
        {"EXT:tap", {}, "EXT:tap"},
        {" ext:,,sna, jet ", {".sna"}, "jet"},
        {"", {}, ""},
        {"50%_off", {}, "50%_off"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<std::string> extensions;
        std::string words;
        ParseArchiveFilter(c.text, extensions, words);
        EXPECT_EQ(extensions, c.extensions);
        EXPECT_EQ(words, c.words);
    }
}

TEST_F(FileArchiveTest, SearchMatchesWordsAnywhereAndExtensionsExactly)
{
    for (const char* name : {"Manic Miner.z80", "manic miner.TAP", "ManicMiner.z80",
                             "Jet Set Willy.tzx", "jetpac.sna", "tap.z80"})
        Touch(Game(name));
    // The archive is built before the extra row is planted. A scan afterwards would not find that
    // path on disk and would remove the row.
    m_archive->GetArchiveCount();
    {
        // A row without any "." in its name, as another program may have stored it.
        RawDb db(DbPath());
        ASSERT_EQ(db.Exec("INSERT INTO archive(arc_set, arc_name, arc_date_added, arc_selections, "
                          "arc_selected, arc_omit, arc_date_last_selected, arc_sortval) VALUES(1, "
                          "'/x/tapnodot', '', 0, 0, 0, '', 0);"),
                  SQLITE_OK);
    }
    struct Case
    {
        const char* text;
        std::set<std::string> expected;
    };
    // The words are matched as one phrase without regard to case, so "manic miner" does not find
    // "ManicMiner.z80". A plain "tap" also matches inside an extension, while "ext:tap" needs the
    // whole extension and so rejects both tap.z80 and the name without a dot.
    const Case cases[] = {
        {"ext:TAP,tzx", {"manic miner.TAP", "Jet Set Willy.tzx"}},
        {"manic  miner ext:z80", {"Manic Miner.z80"}},
        {"MINER", {"Manic Miner.z80", "manic miner.TAP", "ManicMiner.z80"}},
        {"jet ext:sna", {"jetpac.sna"}},
        {"ext:gif", {}},
        {"tap", {"manic miner.TAP", "tap.z80", "/x/tapnodot"}},
        {"tap ext:tap", {"manic miner.TAP"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<ArchiveEntry> entries;
        const size_t count = m_archive->FindInArchive(entries, c.text);
        std::set<std::string> expected;
        // Names starting with "/" are stored paths already, while the others are files in the main
        // folder.
        for (const std::string& name : c.expected)
            expected.insert(name.front() == '/' ? name : Game(name).string());
        EXPECT_EQ(Names(entries), expected);
        EXPECT_EQ(count, entries.size());
    }

    std::vector<ArchiveEntry> all;
    // Six files on disk plus the planted row make seven.
    EXPECT_EQ(m_archive->FindInArchive(all, "ext:"), 7u) << "no term lists everything";
    std::vector<ArchiveEntry> appended = {ArchiveEntry{"kept", "", "", 0}};
    EXPECT_EQ(m_archive->FindInArchive(appended, "jetpac"), 1u);
    ASSERT_EQ(appended.size(), 2u) << "results are appended";
    EXPECT_FALSE(appended[1].dateAdded.empty());
}

// A folder that cannot be opened says nothing about its files, so their rows must not be taken as
// removed.
TEST_F(FileArchiveTest, AFolderThatCannotBeOpenedKeepsItsRowsAndHistory)
{
    const fs::path other = m_dir.Path() / "other";
    Touch(Game("a.z80"));
    Touch(Game("b.z80"));
    Touch(other / "o.z80");
    m_config.GetRecentLists().GetRecentFiles(15)->Append(other.string());
    ArchiveEntry entry;
    // An unmarked pick builds the archive, so both rows exist before they are marked by name.
    ASSERT_TRUE(m_archive->SelectArchiveFileByIndex(entry, 0, false));
    for (const char* name : {"a.z80", "b.z80"})
    {
        // Only the name is replaced and the other fields stay from the earlier pick, because the
        // name identifies the row to mark.
        entry.name = Game(name).string();
        ASSERT_TRUE(m_archive->MarkArchiveFileSelected(entry));
    }

    // The main folder is gone (an unplugged drive): its rows and selections stay.
    fs::rename(m_games, m_dir.Path() / "games.away");
    StartRun();
    m_log.Clear();
    // Three rows are still listed although the total is 1: the total counts what this run's scan
    // found, which is o.z80, while the rows for a.z80 and b.z80 are merely kept.
    EXPECT_EQ(Listed().size(), 3u);
    EXPECT_EQ(m_archive->GetTotalFiles(), 1);
    EXPECT_EQ(m_archive->GetRemovedFiles(), 0);
    EXPECT_EQ(Selections(Game("a.z80")), "1");
    EXPECT_EQ(m_log.CountStartingWith("[RDK3] Unable to open archive folder"), 1u);
    ASSERT_FALSE(m_log.Lines().empty());
    for (const auto& line : m_log.Lines())
    {
        if (line.text.rfind("[RDK3] Unable to open", 0) == 0)
        {
            EXPECT_EQ(line.severity, LogSeverity::warning) << "a warning";
        }
    }

    // Back with one file fewer: that file leaves, the other keeps its history.
    fs::rename(m_dir.Path() / "games.away", m_games);
    // The folder can be opened again in the next run, so a missing file now does count as removed.
    fs::remove(Game("b.z80"));
    StartRun();
    EXPECT_EQ(Listed(),
              (std::set<std::string>{Game("a.z80").string(), (other / "o.z80").string()}));
    EXPECT_EQ(m_archive->GetRemovedFiles(), 1);
    EXPECT_EQ(Selections(Game("a.z80")), "1");

    // A main folder that is a plain file cannot be opened either.
    fs::remove_all(m_games);
    Touch(m_games);
    StartRun();
    // a.z80 stays beside o.z80. Treating the plain file as an empty folder would have left one
    // row.
    EXPECT_EQ(Listed().size(), 2u);
}

// The main folder opens and is really empty, so its rows do go, unlike those of a folder that
// cannot be opened.
TEST_F(FileArchiveTest, AScanThatFindsNothingEmptiesTheSet)
{
    Touch(Game("a.z80"));
    Touch(Game("b.z80"));
    m_archive->GetArchiveCount();
    fs::remove(Game("a.z80"));
    fs::remove(Game("b.z80"));
    StartRun();
    m_log.Clear();
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(m_log.CountStartingWith("[RDK3] 0 files total, 0 added, 2 no longer in archive"), 1u);
    ArchiveEntry entry;
    EXPECT_FALSE(m_archive->SelectNextArchiveFile(entry, true));
}

TEST_F(FileArchiveTest, OtherSetsAreLeftAlone)
{
    {
        RawDb db(DbPath());
        // The planted row belongs to set 0, names no scanned file and is already marked. A scan,
        // listing or cycle reset that ignored the set would remove it, show it or clear its mark.
        ASSERT_EQ(db.Exec("INSERT INTO archive(arc_set, arc_name, arc_date_added, arc_selections, "
                          "arc_selected, arc_omit, arc_date_last_selected, arc_sortval) VALUES(0, "
                          "'/gui/set.z80', '', 5, 1, 0, '', 0);"),
                  SQLITE_OK);
    }
    Touch(Game("a.z80"));
    ArchiveEntry entry;
    ASSERT_TRUE(m_archive->SelectNextArchiveFile(entry, true));
    ASSERT_TRUE(m_archive->SelectNextArchiveFile(entry, true)); // resets set 1 only
    EXPECT_EQ(Listed(), (std::set<std::string>{Game("a.z80").string()}));
    RawDb db(DbPath());
    // Checks count and mark together: "5,1" means that neither the two picks nor the reset touched
    // set 0.
    EXPECT_EQ(db.Scalar("SELECT arc_selections || ',' || arc_selected FROM archive WHERE "
                        "arc_set=0;"),
              "5,1");
}

TEST_F(FileArchiveTest, TheArchiveIsBuiltOncePerRun)
{
    Touch(Game("a.z80"));
    EXPECT_EQ(Listed().size(), 1u);
    Touch(Game("b.z80"));
    EXPECT_EQ(Listed().size(), 1u) << "a file added during the run waits for the next run";
    // Two listings have run but only one scan is logged. This is counted before StartRun because
    // the next run scans again.
    EXPECT_EQ(m_log.CountStartingWith("[RDK3] Scanning the main archive folder: \"" +
                                      m_games.string() + "\""),
              1u);
    StartRun();
    EXPECT_EQ(Listed().size(), 2u);
}

TEST_F(FileArchiveTest, ALargeRemovalCompactsTheFile)
{
    {
        RawDb db(DbPath());
        // Plants 3000 rows whose names are padded with 400 characters each, over a megabyte in
        // total, so that removing them frees many database pages. The number in each name keeps
        // the paths distinct.
        ASSERT_EQ(db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                          "i<3000) INSERT INTO archive(arc_set, arc_name, arc_date_added, "
                          "arc_selections, arc_selected, arc_omit, arc_date_last_selected, "
                          "arc_sortval) SELECT 1, '/gone/' || i || printf('%.400c', 'x'), '', 0, "
                          "0, 0, '', 0 FROM n;"),
                  SQLITE_OK);
    }
    Touch(Game("a.z80"));
    m_archive->GetArchiveCount();
    EXPECT_EQ(m_archive->GetRemovedFiles(), 3000);
    RawDb db(DbPath());
    // SQLite keeps pages freed by a deletion on its free list until the file is compacted, so a
    // count of 0 shows that the space was given back.
    EXPECT_EQ(db.Scalar("PRAGMA freelist_count;"), "0");
}

TEST_F(FileArchiveTest, WithoutADatabaseThePicksFindNothing)
{
    Touch(Game("a.z80"));
    Touch(m_snapshots / "s.sna");
    // The fixture's archive is dropped so that the scan lines counted below can come only from the
    // local one.
    m_archive.reset();
    Database unopened;
    FileArchive archive(unopened, m_config, [this] { return m_snapshots; });
    std::vector<ArchiveEntry> entries;
    EXPECT_EQ(archive.ListArchive(entries), 0u);
    ArchiveEntry entry;
    EXPECT_FALSE(archive.SelectNextArchiveFile(entry, true));
    EXPECT_FALSE(archive.SelectArchiveFileByIndex(entry, 0, true));
    EXPECT_EQ(archive.FindInArchive(entries, "ext:sna"), 0u);
    EXPECT_EQ(m_log.CountStartingWith("[RDK3] Scanning the main archive folder"), 0u)
        << "no database file was opened";
    // Four queries ran but Snapshots was scanned once. The archive counts as built even though
    // nothing could be stored, so later calls do not repeat the walk.
    EXPECT_EQ(m_log.CountStartingWith("[RDK3] Scanning the Tolquin snapshots folder"), 1u);
    EXPECT_TRUE(archive.IsReady());
}

} // namespace
