#include "config/TolqyLogEmitterDB.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "config/Database.h"
#include "foundation/Logger.h"
#include "support/TestData.h"

namespace
{

using dbtest::LogCapture;
using dbtest::RawDb;
using Rows = std::vector<std::vector<std::string>>;

class TolqyLogEmitterDBTest : public ::testing::Test
{
protected:
    std::filesystem::path DbPath() const { return m_dir.Path() / "Tolquin.sqlite"; }

    testsupport::TempDir m_dir;
    LogCapture m_log; // a fresh logger, destroyed before the database below
    Database m_database;
};

TEST_F(TolqyLogEmitterDBTest, EachLineBecomesARowWithTheLoggersStamp)
{
    m_database.OpenFile(DbPath());
    auto emitter = std::make_unique<TolqyLogEmitterDB>(m_database.Connection());
    EXPECT_EQ(emitter->GetKind(), TolqyLogEmitter::kKindDatabase);
    Logger::Get().AddEmitter(std::move(emitter));
    Logger::Get().Write(LogSeverity::info, "[CLI ] first");
    Logger::Get().Write(LogSeverity::error, "[HOST] it's 'quoted' \xc3\xa9");
    Logger::Get().Write(LogSeverity::success, "[TEST] third");
    Logger::Destroy();
    m_database.Close();

    RawDb db(DbPath());
    const Rows rows = db.Rows("SELECT log_severity, log_date, log_text FROM log ORDER BY rowid;");
    ASSERT_EQ(rows.size(), 3u);
    const auto& captured = m_log.Lines();
    ASSERT_EQ(captured.size(), 3u);
    const char* texts[] = {"[CLI ] first", "[HOST] it's 'quoted' \xc3\xa9", "[TEST] third"};
    const char* severities[] = {"0", "2", "3"};
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][0], severities[i]);
        EXPECT_EQ(rows[i][2], texts[i]);
        EXPECT_EQ(rows[i][1], captured[i].timeStamp);
    }
    EXPECT_EQ(db.Scalar("SELECT typeof(log_severity) FROM log LIMIT 1;"), "integer");
}

TEST_F(TolqyLogEmitterDBTest, WithoutADatabaseLinesAreSkippedUntilOneIsOpen)
{
    TolqyLogEmitterDB emitter(m_database.Connection());
    emitter.Emit(LogSeverity::warning, "2026-Jan-01 00:00:00", "[CLI ] lost");
    EXPECT_EQ(m_database.Connection().LastResult(), SQLITE_OK) << "nothing recorded";

    m_database.OpenFile(DbPath());
    emitter.Emit(LogSeverity::warning, "2026-Jan-01 00:00:01", "[CLI ] kept");
    RawDb db(DbPath());
    EXPECT_EQ(db.Rows("SELECT * FROM log;"), (Rows{{"1", "2026-Jan-01 00:00:01", "[CLI ] kept"}}));
}

TEST_F(TolqyLogEmitterDBTest, ARowThatCannotBeWrittenIsSkippedQuietly)
{
    m_database.OpenFile(DbPath());
    ASSERT_EQ(m_database.Connection().Exec("CREATE TRIGGER refuse BEFORE INSERT ON log WHEN "
                                           "NEW.log_severity=2 BEGIN SELECT RAISE(ABORT, 'no'); "
                                           "END;"),
              SQLITE_OK);
    TolqyLogEmitterDB emitter(m_database.Connection());
    emitter.Emit(LogSeverity::info, "t0", "before");
    emitter.Emit(LogSeverity::error, "t1", "refused");
    emitter.Emit(LogSeverity::info, "t2", "after");
    EXPECT_FALSE(m_database.Connection().IsCorrupt());
    RawDb db(DbPath());
    EXPECT_EQ(db.Rows("SELECT log_text FROM log ORDER BY rowid;"), (Rows{{"before"}, {"after"}}));
}

TEST_F(TolqyLogEmitterDBTest, LinesFromSeveralThreadsAllArrive)
{
    m_database.OpenFile(DbPath());
    // Speed only: the rows need not reach the disk one by one.
    ASSERT_EQ(m_database.Connection().Exec("PRAGMA synchronous=OFF;"), SQLITE_OK);
    Logger::Get().AddEmitter(std::make_unique<TolqyLogEmitterDB>(m_database.Connection()));
    constexpr int threads = 4;
    constexpr int lines = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [t]
            {
                for (int n = 0; n < lines; ++n)
                    Logger::Get().Write(LogSeverity::info,
                                        "[TEST] " + std::to_string(t) + ":" + std::to_string(n));
            });
    }
    for (auto& worker : workers)
        worker.join();
    Logger::Destroy();
    int32_t count = 0;
    ASSERT_TRUE(
        m_database.Connection().QueryInt("SELECT count(DISTINCT log_text) FROM log;", count));
    EXPECT_EQ(count, threads * lines);
}

} // namespace
