/*
 * Exercises DbConnection on its own, first without a handle, then on a small file that the fixture
 * opens through the SQLite API and hands over with SetHandle. Exec and Prepare leave their result
 * in LastResult, where the next one replaces it, while the corrupt flag stays once set. The
 * fragmentation rule is checked on plain numbers and then through VacuumIfFragmented on a file
 * with free pages.
 */
#include "config/DbConnection.h"

#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "support/TestData.h"

namespace
{

TEST(DbConnectionWithoutHandle, EveryOperationFindsNoDatabaseAndRecordsNothing)
{
    DbConnection connection;
    // A marker: finding it again at the end shows that the calls between recorded nothing.
    connection.Record(SQLITE_BUSY);
    EXPECT_EQ(connection.Exec("SELECT 1;"), SQLITE_NOTFOUND);
    EXPECT_EQ(connection.Prepare("SELECT 1;"), nullptr);
    int32_t value = 5;
    EXPECT_FALSE(connection.QueryInt("SELECT 1;", value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(connection.SetUserVersion(), SQLITE_NOTFOUND);
    EXPECT_EQ(connection.LastResult(), SQLITE_BUSY);
    EXPECT_FALSE(connection.IsCorrupt());
}

class DbConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open((m_dir.Path() / "c.sqlite").string().c_str(), &handle), SQLITE_OK);
        m_connection.SetHandle(handle);
    }
    // The fixture opened the handle, so it closes it. TearDown runs before the members are
    // destroyed, so the file is closed before m_dir goes.
    void TearDown() override { sqlite3_close_v2(m_connection.Handle()); }

    testsupport::TempDir m_dir;
    DbConnection m_connection;
};

TEST_F(DbConnectionTest, ExecAndPrepareRecordTheirResults)
{
    EXPECT_EQ(m_connection.Exec("CREATE TABLE x(a); INSERT INTO x VALUES(1);"), SQLITE_OK);
    EXPECT_EQ(m_connection.LastResult(), SQLITE_OK);
    EXPECT_EQ(m_connection.Exec("SELECT * FROM missing;"), SQLITE_ERROR);
    EXPECT_EQ(m_connection.LastResult(), SQLITE_ERROR);

    EXPECT_EQ(m_connection.Prepare(std::string("SELECT nonsense FROM x;")), nullptr);
    EXPECT_EQ(m_connection.LastResult(), SQLITE_ERROR);
    auto statement = m_connection.Prepare("SELECT a FROM x;");
    ASSERT_TRUE(statement);
    EXPECT_EQ(m_connection.LastResult(), SQLITE_OK);
    EXPECT_EQ(statement->Result(), SQLITE_OK);
    EXPECT_EQ(statement->State(), SQLITE_NOTFOUND);

    // A text with nothing in it gives no statement to run.
    EXPECT_EQ(m_connection.Prepare("   "), nullptr);
    // SQLite itself reports SQLITE_OK and no statement for a blank text, so the connection has to
    // record something else for a caller to see the failure.
    EXPECT_NE(m_connection.LastResult(), SQLITE_OK);
    EXPECT_FALSE(m_connection.IsCorrupt());
}

TEST_F(DbConnectionTest, OnlyACorruptResultSetsTheFlagAndItStays)
{
    m_connection.Record(SQLITE_ERROR);
    EXPECT_FALSE(m_connection.IsCorrupt());
    m_connection.Record(SQLITE_CORRUPT);
    EXPECT_TRUE(m_connection.IsCorrupt());
    EXPECT_EQ(m_connection.Exec("SELECT 1;"), SQLITE_OK);
    EXPECT_EQ(m_connection.LastResult(), SQLITE_OK);
    EXPECT_TRUE(m_connection.IsCorrupt());
}

TEST_F(DbConnectionTest, QueryIntReadsTheFirstRowOnly)
{
    ASSERT_EQ(m_connection.Exec("CREATE TABLE x(a); INSERT INTO x VALUES(3),(4);"), SQLITE_OK);
    int32_t value = -1;
    EXPECT_TRUE(m_connection.QueryInt("SELECT a FROM x ORDER BY a;", value));
    EXPECT_EQ(value, 3);
    // Set back to a value that no row holds, to show that neither an empty result nor a broken
    // query writes to it.
    value = -1;
    EXPECT_FALSE(m_connection.QueryInt("SELECT a FROM x WHERE a > 10;", value));
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(m_connection.QueryInt("SELECT broken FROM;", value));
    EXPECT_EQ(value, -1);
}

TEST_F(DbConnectionTest, SetUserVersionMarksVersionOne)
{
    EXPECT_EQ(m_connection.SetUserVersion(), SQLITE_OK);
    // A new file also has version 0, so the 1 can come only from SetUserVersion.
    int32_t version = 0;
    ASSERT_TRUE(m_connection.QueryInt("PRAGMA user_version;", version));
    EXPECT_EQ(version, 1);
}

TEST(DbConnectionFragmentation, AQuarterOfFreePagesIsFragmented)
{
    struct Case
    {
        int32_t free_pages;
        int32_t page_count;
        bool fragmented;
    };
    // The cases fit free_pages >= page_count / 4 in whole numbers: 3 / 4 is 0, so 0 of 3 is
    // fragmented, while 4 / 4 is 1 and 0 of 4 is not. 2147483647 / 4 is 536870911, the limit in
    // the last two.
    const Case cases[] = {
        {24, 100, false},
        {25, 100, true},
        {0, 0, true},
        {0, 4, false},
        {0, 3, true},
        {1, 8, false},
        {2, 8, true},
        {100, 100, true},
        // The quarter is taken without overflowing on a huge file.
        {536870910, 2147483647, false},
        {536870911, 2147483647, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.free_pages) + " of " + std::to_string(c.page_count));
        EXPECT_EQ(DbConnection::IsFragmented(c.free_pages, c.page_count), c.fragmented);
    }
}

TEST_F(DbConnectionTest, VacuumRunsOnlyWhenAQuarterOfThePagesAreFree)
{
    ASSERT_EQ(m_connection.Exec("CREATE TABLE x(a); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                "SELECT i+1 FROM n WHERE i<2000) INSERT INTO x SELECT "
                                "hex(randomblob(200)) FROM n;"),
              SQLITE_OK);
    // SQLITE_DONE means that no vacuum was needed, SQLITE_OK below that one ran.
    EXPECT_EQ(m_connection.VacuumIfFragmented(), SQLITE_DONE);

    // Nine rows in ten go. Without auto-vacuum, SQLite keeps the emptied pages in the file as free
    // pages, so their share passes a quarter.
    ASSERT_EQ(m_connection.Exec("DELETE FROM x WHERE rowid > 200;"), SQLITE_OK);
    int32_t pages_before = 0;
    ASSERT_TRUE(m_connection.QueryInt("PRAGMA main.page_count", pages_before));
    EXPECT_EQ(m_connection.VacuumIfFragmented(), SQLITE_OK);
    int32_t pages_after = 0;
    int32_t free_after = -1;
    ASSERT_TRUE(m_connection.QueryInt("PRAGMA main.page_count", pages_after));
    ASSERT_TRUE(m_connection.QueryInt("PRAGMA main.freelist_count", free_after));
    EXPECT_LT(pages_after, pages_before);
    EXPECT_EQ(free_after, 0);
}

} // namespace
