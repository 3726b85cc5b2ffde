/*
 * Runs Database against real SQLite files in a temporary folder and checks what opening, upgrading
 * and closing leave on disk. The usual path is to prepare a file, open it with Database in an
 * inner block, then look at it through RawDb, a separate connection. Leaving the block destroys
 * the Database, which closes the file and moves a corrupt one aside. MakeCorruptFile supplies the
 * damaged files, while the renaming tests need no database content at all.
 */
#include "config/Database.h"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "config/DatabaseSchema.h"
#include "support/TestData.h"

namespace
{

namespace fs = std::filesystem;
using dbtest::RawDb;

// Kept in name order, because TableNames sorts by name and the vectors are compared element by
// element. A new table goes in at its sorted place.
const std::vector<std::string> kTables = {
    "archive",   "blob",    "breakpoints",    "configuration", "dbgcache", "dbgmemorytab",
    "guiconfig", "log",     "messages_shown", "peripherals",   "profile",  "recent",
    "rom",       "rzxpart", "scripts",        "snapcustom",    "snippet",  "windows",
};

std::vector<std::string> TableNames(const RawDb& db)
{
    std::vector<std::string> names;
    for (const auto& row :
         db.Rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"))
        names.push_back(row[0]);
    return names;
}

class DatabaseTest : public ::testing::Test
{
protected:
    fs::path DbPath() const { return m_dir.Path() / "Tolquin.sqlite"; }

    testsupport::TempDir m_dir;
};

TEST_F(DatabaseTest, ANewFileGetsTheWholeSchemaInWalMode)
{
    {
        Database database;
        database.OpenFile(DbPath());
        EXPECT_TRUE(database.IsOpen());
        EXPECT_EQ(database.Mode(), 1);
        EXPECT_EQ(database.ArchiveSet(), 1);
        EXPECT_EQ(database.Connection().LastResult(), SQLITE_OK);
        int32_t cache = 0;
        // cache_size belongs to a connection and isn't stored in the file, so it can't be checked
        // through the RawDb below.
        ASSERT_TRUE(database.Connection().QueryInt("PRAGMA cache_size;", cache));
        EXPECT_EQ(cache, 14000);
        database.Close();
        EXPECT_FALSE(database.IsOpen());
    }
    ASSERT_TRUE(fs::exists(DbPath()));
    RawDb db(DbPath());
    EXPECT_EQ(TableNames(db), kTables);
    EXPECT_EQ(db.Scalar("PRAGMA user_version;"), "1");
    EXPECT_EQ(db.Scalar("PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(db.Scalar("PRAGMA integrity_check;"), "ok");
    // Asked for before the first write, so the new file really has it.
    EXPECT_EQ(db.Scalar("PRAGMA page_size;"), "16384");
    EXPECT_EQ(db.Rows("SELECT cfg_key, cfg_value FROM configuration;"),
              (std::vector<std::vector<std::string>>{{"created by", "Tolquin 2.0.6"}}));
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM pragma_table_info('snapcustom') WHERE "
                        "name='snc_profile';"),
              "1");
}

TEST_F(DatabaseTest, ReopeningKeepsDataAndTheFirstCreatorRow)
{
    {
        Database database;
        database.OpenFile(DbPath());
    }
    {
        RawDb db(DbPath());
        // sqlite3_exec stops at the first failing statement, so SQLITE_OK means that all four ran.
        // The file is already at version 1, which is why the next opening drops the extra table.
        ASSERT_EQ(db.Exec("UPDATE configuration SET cfg_value='Tolquin 1.9' WHERE "
                          "cfg_key='created by'; INSERT INTO recent VALUES(1, 0, 'a.z80');"
                          "DROP TABLE profile; CREATE TABLE file(x);"),
                  SQLITE_OK);
    }
    {
        Database database;
        database.OpenFile(DbPath());
        EXPECT_TRUE(database.IsOpen());
    }
    RawDb db(DbPath());
    EXPECT_EQ(TableNames(db), kTables) << "profile made again, the old table file dropped";
    EXPECT_EQ(db.Scalar("SELECT cfg_value FROM configuration;"), "Tolquin 1.9");
    EXPECT_EQ(db.Scalar("SELECT rec_filename FROM recent;"), "a.z80");
    // A missing table would give an empty optional, not "0", so this checks both that profile
    // exists and that it has no rows.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM profile;"), "0");
}

TEST_F(DatabaseTest, SchemaVersionDecidesWhatHappensToTheOldFileTable)
{
    struct Case
    {
        const char* name;
        int version;
        int expected_version;
        bool file_table_stays;
    };
    // Version 0 is what SQLite reports for a file that was never marked. Such a file goes to 1 and
    // keeps its table, so the drop waits for an opening that finds 1.
    const Case cases[] = {
        {"older file is marked version 1 and keeps its table", 0, 1, true},
        {"version 1 drops it", 1, 1, false},
        {"a newer version is left alone", 5, 5, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(DbPath());
        {
            RawDb db(DbPath());
            ASSERT_EQ(db.Exec("CREATE TABLE file(x); PRAGMA user_version=" +
                              std::to_string(c.version) + ";"),
                      SQLITE_OK);
        }
        {
            Database database;
            database.OpenFile(DbPath());
        }
        RawDb db(DbPath());
        EXPECT_EQ(db.Scalar("PRAGMA user_version;"), std::to_string(c.expected_version));
        EXPECT_EQ(db.Scalar("SELECT count(*) FROM sqlite_master WHERE name='file';"),
                  c.file_table_stays ? "1" : "0");
    }
}

TEST_F(DatabaseTest, AnOldSnapCustomTableGetsTheProfileColumnAndKeepsItsRows)
{
    {
        RawDb db(DbPath());
        // The table has no snc_profile. CREATE TABLE IF NOT EXISTS passes over a table that is
        // there, so the opening has to add the column separately, without losing the row.
        ASSERT_EQ(db.Exec("CREATE TABLE snapcustom(snc_uuid TEXT,snc_displayname TEXT,snc_model "
                          "INTEGER,snc_peripherals INTEGER, snc_ambiguousmodel INTEGER,"
                          "UNIQUE(snc_uuid));"
                          "INSERT INTO snapcustom VALUES('abc', 'Game.z80', 1, 8, 0);"),
                  SQLITE_OK);
    }
    {
        Database database;
        database.OpenFile(DbPath());
        EXPECT_EQ(database.Connection().LastResult(), SQLITE_OK);
    }
    RawDb db(DbPath());
    // quote() gives the value as an SQL literal: a text comes back in quotes, a NULL as the bare
    // word.
    EXPECT_EQ(db.Rows("SELECT snc_uuid, snc_displayname, snc_model, snc_peripherals, "
                      "snc_ambiguousmodel, quote(snc_profile) FROM snapcustom;"),
              (std::vector<std::vector<std::string>>{{"abc", "Game.z80", "1", "8", "0", "''"}}));
}

TEST_F(DatabaseTest, AFileThatCannotBeOpenedLeavesNoConnection)
{
    Database database;
    // SQLite creates a missing file but not its parent folders.
    database.OpenFile(m_dir.Path() / "missing" / "folder" / "Tolquin.sqlite");
    EXPECT_FALSE(database.IsOpen());
    EXPECT_FALSE(database.Connection().HasHandle());
    EXPECT_EQ(database.Connection().LastResult(), SQLITE_CANTOPEN);
    EXPECT_EQ(database.Connection().Exec("SELECT 1;"), SQLITE_NOTFOUND);
    EXPECT_EQ(database.GetStatement(1, "SELECT 1;"), nullptr);
    database.Close();
}

TEST_F(DatabaseTest, AFIFOIsNoDatabaseAndIsNotWaitedOn)
{
    Database database;
    // Opening a FIFO can block until something opens its other end, so the first check is that
    // OpenFile comes back at all.
    EXPECT_TRUE(testsupport::ReturnsDespiteFIFO(DbPath(), [&] { database.OpenFile(DbPath()); }));
    EXPECT_FALSE(database.IsOpen());
    EXPECT_EQ(database.Connection().LastResult(), SQLITE_CANTOPEN);
}

TEST_F(DatabaseTest, AFailedCreationTextRollsTheOpenBack)
{
    // An index that takes the name of a table to be made makes its creation text fail after the
    // creator row was already written.
    {
        RawDb db(DbPath());
        // Tables and indexes share one set of names in SQLite, and IF NOT EXISTS doesn't excuse an
        // index, so creating the table log fails.
        ASSERT_EQ(db.Exec("CREATE TABLE other(a); CREATE INDEX log ON other(a);"), SQLITE_OK);
    }
    Database database;
    database.OpenFile(DbPath());
    EXPECT_TRUE(database.IsOpen()) << "the connection itself was made";
    // IsOpen is no proof of a usable schema: it is true here while Open gives false.
    EXPECT_FALSE(database.Open());
    EXPECT_EQ(database.Connection().LastResult(), SQLITE_ERROR);

    // No transaction was left open: another connection can write at once, and the creator row
    // of the failed sequence is gone.
    RawDb other(DbPath());
    // With no waiting time, a lock still held gives SQLITE_BUSY at once.
    sqlite3_busy_timeout(other.Handle(), 0);
    EXPECT_EQ(other.Exec("INSERT INTO other VALUES(1);"), SQLITE_OK);
    // Creating a table is part of the transaction in SQLite, so the rollback removes the whole
    // configuration table, not just its row.
    EXPECT_EQ(other.Scalar("SELECT count(*) FROM sqlite_master WHERE name='configuration';"), "0");
    EXPECT_EQ(database.Connection().Exec("SELECT count(*) FROM other;"), SQLITE_OK);
}

TEST_F(DatabaseTest, OpeningAgainClosesFirstAndEmptiesTheSlots)
{
    Database database;
    database.OpenFile(DbPath());
    ASSERT_TRUE(database.GetStatement(3, "SELECT 1;"));
    database.OpenFile(m_dir.Path() / "second.sqlite");
    EXPECT_TRUE(database.IsOpen());
    // SQLite gives back the full path it resolved, so the expected one is resolved too, in case
    // the temporary folder is reached through a link.
    EXPECT_EQ(fs::path(sqlite3_db_filename(database.Connection().Handle(), "main")),
              fs::weakly_canonical(m_dir.Path() / "second.sqlite"));
    EXPECT_EQ(database.Path(), m_dir.Path() / "second.sqlite");
    // The slot was emptied, so this text is prepared anew on the new connection.
    auto& statement = database.GetStatement(3, "SELECT 2;");
    ASSERT_TRUE(statement);
    statement->Step();
    // A slot left filled would ignore the new text and give 1.
    int32_t value = 0;
    EXPECT_TRUE(statement->ReadColumns(0, value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(fs::exists(m_dir.Path() / "second.sqlite"));
}

TEST_F(DatabaseTest, GetStatementRetriesAFailedPrepareAndFreshensACachedOne)
{
    Database database;
    database.OpenFile(DbPath());
    EXPECT_EQ(database.GetStatement(7, "SELECT FROM nowhere;"), nullptr);
    EXPECT_EQ(database.Connection().LastResult(), SQLITE_ERROR);
    // Clears the recorded error, so the SQLITE_ERROR checked next can come only from a second
    // attempt.
    database.Connection().Record(SQLITE_OK);
    EXPECT_EQ(database.GetStatement(7, "SELECT FROM nowhere;"), nullptr);
    EXPECT_EQ(database.Connection().LastResult(), SQLITE_ERROR) << "tried again";
    auto& statement = database.GetStatement(7, "SELECT 7;");
    ASSERT_TRUE(statement);
    EXPECT_EQ(database.Connection().LastResult(), SQLITE_OK);
    statement->Step();
    // Leaves the cached statement stepped and with an error result, so the next call has something
    // to reset.
    statement->SetResult(SQLITE_RANGE);
    auto& again = database.GetStatement(7, "ignored once cached");
    // GetStatement returns a reference to the slot, so equal addresses mean the same slot.
    // SQLITE_NOTFOUND below is the state before a first step.
    EXPECT_EQ(&again, &statement);
    EXPECT_EQ(again->Result(), SQLITE_OK);
    EXPECT_EQ(again->State(), SQLITE_NOTFOUND);
}

TEST_F(DatabaseTest, LiveIsAttachedOnceAndTakesEachNameOnce)
{
    Database database;
    database.AttachLive();
    EXPECT_FALSE(database.IsLiveAttached()) << "no connection";

    database.OpenFile(DbPath());
    database.AttachLive();
    ASSERT_TRUE(database.IsLiveAttached());
    database.AttachLive();
    EXPECT_EQ(database.Connection().LastResult(), SQLITE_OK) << "a second attach is not tried";
    // This text isn't SQL, so an empty slot would fail to prepare and stop the test here.
    auto& insert = database.GetStatement(0, "unused: slot 0 is prepared by the attach");
    ASSERT_TRUE(insert);
    // The third name repeats the first. Its step must still end in SQLITE_DONE, not in a
    // constraint error, so 3 inserts leave 2 rows.
    for (const char* name : {"/a/b.z80", "/a/c.tap", "/a/b.z80"})
    {
        EXPECT_EQ(insert->BindText(1, name), SQLITE_OK);
        insert->Step();
        EXPECT_EQ(insert->State(), SQLITE_DONE);
        // A stepped statement refuses new bindings until it is reset, so this comes before the
        // next BindText.
        EXPECT_EQ(insert->Reset(), SQLITE_OK);
    }
    int32_t count = 0;
    ASSERT_TRUE(database.Connection().QueryInt("SELECT count(*) FROM live.file;", count));
    EXPECT_EQ(count, 2);
    // Only the in-memory database holds it.
    EXPECT_EQ(database.Connection().Exec("SELECT * FROM main.file;"), SQLITE_ERROR);
}

void Overwrite(const fs::path& path, std::streamoff offset, size_t length, char byte)
{
    // Opening for reading and writing keeps the content; writing alone would truncate the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file);
    file.seekp(offset);
    const std::string garbage(length, byte);
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file);
}

// A database whose table "log" spans several pages, then garbage over its root, an interior
// page of that table's tree.
void MakeCorruptFile(const fs::path& path)
{
    int64_t root = 0;
    {
        Database database;
        database.OpenFile(path);
        // 3000 rows of 200 hex digits make 600000 characters, more than 36 pages of 16384 bytes
        // can hold, so the root has to become an interior page.
        ASSERT_EQ(database.Connection().Exec(
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                      "i<3000) INSERT INTO log SELECT 0, 'date', hex(randomblob(100)) FROM n;"),
                  SQLITE_OK);
        int32_t root_page = 0;
        ASSERT_TRUE(database.Connection().QueryInt(
            "SELECT rootpage FROM sqlite_master WHERE name='log';", root_page));
        // Held in 64 bits for the byte offset below. Pages are numbered from 1, so a root on page
        // 5 starts at 4 * 16384 = 65536.
        root = root_page;
        // Closed before the garbage is written, as a page still in the write-ahead log would be
        // read in place of the damaged one.
        database.Close();
    }
    ASSERT_FALSE(fs::exists(path.string() + "-wal")) << "closing checkpoints the log";
    // The page header (an interior table page is type 5) and its cell pointers become garbage.
    Overwrite(path, (root - 1) * 16384, 64, '\x5a');
}

TEST_F(DatabaseTest, ACorruptFileIsDetectedAndMovedAsideAtClose)
{
    MakeCorruptFile(DbPath());
    {
        Database database;
        database.OpenFile(DbPath());
        ASSERT_TRUE(database.IsOpen());
        EXPECT_FALSE(database.Connection().IsCorrupt()) << "the schema pages are sound";
        // max(log_text) needs the rows themselves, so the query has to go through the damaged root
        // page.
        EXPECT_EQ(database.Connection().Exec("SELECT count(*), max(log_text) FROM log;"),
                  SQLITE_CORRUPT);
        EXPECT_TRUE(database.Connection().IsCorrupt());
        // The run goes on.
        EXPECT_EQ(database.Connection().Exec("INSERT INTO recent VALUES(1, 0, 'x');"), SQLITE_OK);
        EXPECT_TRUE(database.Connection().IsCorrupt());
    }
    EXPECT_FALSE(fs::exists(DbPath()));
    EXPECT_TRUE(fs::exists(m_dir.Path() / "Tolquin.sqlite_corrupted_1.sqlite"));

    // The next run starts with a new file.
    Database database;
    database.OpenFile(DbPath());
    EXPECT_FALSE(database.Connection().IsCorrupt());
    database.Close();
    EXPECT_TRUE(fs::exists(DbPath()));
}

TEST_F(DatabaseTest, AReadOnlyOpeningChangesNothingInTheFolder)
{
    // Each file as a read-only run finds it: nothing upgraded, created, moved or touched.
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool opened;
        bool corrupt_after_read;
    };
    // The make functions close what they write; in the first, the temporary Database ends with its
    // statement. The second file has a guiconfig table so that the INSERT below fails for being
    // read-only, not for a missing table.
    const Case cases[] = {
        {"a sound file", [](const fs::path& path) { Database().OpenFile(path); }, true, false},
        {"an old file that a writing run would upgrade",
         [](const fs::path& path)
         {
             RawDb db(path);
             ASSERT_EQ(db.Exec("CREATE TABLE file(x); CREATE TABLE snapcustom(snc_uuid TEXT);"
                               "CREATE TABLE guiconfig(cfg_key TEXT, cfg_value TEXT);"),
                       SQLITE_OK);
         },
         true, false},
        {"a damaged file that a writing run would move aside",
         [](const fs::path& path) { MakeCorruptFile(path); }, true, true},
        {"no file at all", [](const fs::path&) {}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        const fs::path path = folder.Path() / "Tolquin.sqlite";
        c.make(path);
        // Compared only after the Database is gone, since closing is when a writing run moves a
        // damaged file.
        const auto before = testsupport::FolderState(folder.Path());
        {
            Database database;
            database.OpenFileReadOnly(path, 1);
            EXPECT_EQ(database.IsOpen(), c.opened);
            EXPECT_TRUE(database.IsReadOnly());
            // The result is dropped because it differs by case, for example when the old file has
            // no log table. The read is there to run into the damage.
            static_cast<void>(
                database.Connection().Exec("SELECT count(*), max(log_text) FROM log;"));
            static_cast<void>(database.Connection().Exec("SELECT * FROM guiconfig;"));
            EXPECT_EQ(database.Connection().IsCorrupt(), c.corrupt_after_read);
            EXPECT_EQ(database.Connection().Exec("INSERT INTO guiconfig VALUES('k', 'v');"),
                      c.opened ? SQLITE_READONLY : SQLITE_NOTFOUND);
        }
        EXPECT_EQ(testsupport::FolderState(folder.Path()), before);
    }
}

TEST_F(DatabaseTest, ADamagedFileMovedAsideAtOnceIsNotMovedAgainAtClose)
{
    MakeCorruptFile(DbPath());
    Database database;
    database.OpenFile(DbPath());
    EXPECT_EQ(database.Connection().Exec("SELECT count(*), max(log_text) FROM log;"),
              SQLITE_CORRUPT);
    // The corrupt mark must not outlive this call, or the next close would move the new file as
    // well.
    EXPECT_EQ(database.CloseAndMoveAside(), m_dir.Path() / "Tolquin.sqlite_corrupted_1.sqlite");
    EXPECT_FALSE(database.IsOpen());
    EXPECT_FALSE(fs::exists(DbPath()));

    // A new file in its place, sound: closing leaves both where they are.
    database.OpenFile(DbPath());
    EXPECT_FALSE(database.Connection().IsCorrupt());
    database.Close();
    EXPECT_TRUE(fs::exists(DbPath()));
    EXPECT_FALSE(fs::exists(m_dir.Path() / "Tolquin.sqlite_corrupted_2.sqlite"));
}

TEST_F(DatabaseTest, RenameTakesTheFirstFreeNumberAndMovesTheCompanions)
{
    // Renaming goes by name, so a word in each file is enough, and it shows which file ended up
    // where.
    auto touch = [](const fs::path& path, const char* content)
    { std::ofstream(path, std::ios::binary) << content; };
    const std::string base = DbPath().string();
    touch(DbPath(), "main");
    touch(base + "-wal", "wal");
    touch(base + "-shm", "shm");
    touch(base + "_corrupted_1.sqlite", "older");
    // A stray journal of number 2 makes 2 taken as well.
    touch(base + "_corrupted_2.sqlite-wal", "stray");

    // Number 1 is taken by a main file and 2 by a journal alone, so 3 is used. The companions need
    // the same number, since SQLite finds a journal by its database's name.
    Database::RenameCorruptedFile(DbPath());

    auto read = [](const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_FALSE(fs::exists(DbPath()));
    EXPECT_FALSE(fs::exists(base + "-wal"));
    EXPECT_FALSE(fs::exists(base + "-shm"));
    EXPECT_EQ(read(base + "_corrupted_1.sqlite"), "older");
    EXPECT_EQ(read(base + "_corrupted_3.sqlite"), "main");
    EXPECT_EQ(read(base + "_corrupted_3.sqlite-wal"), "wal");
    EXPECT_EQ(read(base + "_corrupted_3.sqlite-shm"), "shm");
    EXPECT_EQ(read(base + "_corrupted_2.sqlite-wal"), "stray");
}

TEST_F(DatabaseTest, RenameTakesNoNameThatAFolderOrALinkHolds)
{
    const std::string base = DbPath().string();
    std::ofstream(DbPath(), std::ios::binary) << "main";
    fs::create_directory(base + "_corrupted_1.sqlite");
    // The link's target is never made. fs::exists follows links and reports false for such a one,
    // so a check built on it would take 2 as free.
    fs::create_symlink(base + "_elsewhere", base + "_corrupted_2.sqlite");
    // A link on a companion's name rules out 3 as well, which leaves 4.
    fs::create_symlink(base + "_elsewhere", base + "_corrupted_3.sqlite-shm");

    Database::RenameCorruptedFile(DbPath());

    EXPECT_FALSE(fs::exists(DbPath()));
    EXPECT_TRUE(fs::is_directory(base + "_corrupted_1.sqlite"));
    EXPECT_TRUE(fs::is_symlink(base + "_corrupted_2.sqlite"));
    EXPECT_TRUE(fs::is_symlink(base + "_corrupted_3.sqlite-shm"));
    EXPECT_TRUE(fs::is_regular_file(base + "_corrupted_4.sqlite"));
}

TEST_F(DatabaseTest, ASoundFileStaysWhereItIs)
{
    {
        Database database;
        database.OpenFile(DbPath());
        // An ordinary SQL error must not count as corruption, or closing would move a good file.
        EXPECT_NE(database.Connection().Exec("SELECT * FROM nowhere;"), SQLITE_OK);
    }
    EXPECT_TRUE(fs::exists(DbPath()));
    EXPECT_FALSE(fs::exists(DbPath().string() + "_corrupted_1.sqlite"));
}

TEST(DatabaseSchemaText, TheCreationTextsMakeEachTableOnce)
{
    size_t creates = 0;
    // Texts that create no table add 0, and a table created twice would push the count above the
    // number of names.
    for (const char* text : dbschema::s_creationTexts)
        creates += std::string(text).starts_with("CREATE TABLE IF NOT EXISTS ") ? 1 : 0;
    EXPECT_EQ(creates, dbschema::s_tableNames.size());
    // The page size has to be chosen while the database is still empty, so its text must run
    // before the first CREATE TABLE.
    EXPECT_STREQ(dbschema::s_creationTexts.front(), dbschema::s_pageSizeText);
}

} // namespace
