// The configuration database as runs find it: read-only runs that must leave every byte and time
// of the folder as it was, damaged files that are set aside before anything is written into
// them, files that are no database at all, and runs at the same time that share the file.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "ProgramFixture.h"
#include "support/TestData.h"
#include "support/ZipTestArchive.h"

namespace
{

namespace fs = std::filesystem;
using clitest::ProgramResult;
using clitest::ReadWholeFile;

// Rows of one column of a query on the database, read without changing it.
std::vector<std::string> Column(const fs::path& database, const std::string& sql)
{
    std::vector<std::string> values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
        {
            while (sqlite3_step(statement) == SQLITE_ROW)
            {
                const auto* text = sqlite3_column_text(statement, 0);
                values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return values;
}

void Exec(const fs::path& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

class ConfigurationFolderTest : public clitest::ProgramFixture
{
protected:
    // A 48K SNA of our own: a plain header (SP in RAM) and empty RAM.
    std::string WriteSNA(const std::string& name)
    {
        std::string bytes(27 + 49152, '\0');
        bytes[23] = '\x00';
        bytes[24] = '\x80';
        testsupport::WriteWholeFile(m_work / name, bytes);
        return name;
    }

    std::vector<std::string> RecentSnapshots() const
    {
        return Column(DatabasePath(),
                      "SELECT rec_filename FROM recent WHERE rec_type=1 ORDER BY rec_order;");
    }

    // Garbage over the root page of the key table: the file opens, its keys cannot be read.
    void DamageKeyTable(const fs::path& database)
    {
        const std::vector<std::string> root =
            Column(database, "SELECT rootpage FROM sqlite_master WHERE name='guiconfig';");
        ASSERT_EQ(root.size(), 1u);
        std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(std::stoi(root[0]) - 1) * 16384);
        const std::string garbage(64, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        ASSERT_TRUE(file);
    }
};

TEST_F(ConfigurationFolderTest, ReadOnlyRunsLeaveEveryByteAndTimeOfTheFolder)
{
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        const char* warning;
    };
    const Case cases[] = {
        {"no configuration folder yet", [] {}, nullptr},
        {"a database of an earlier run",
         [this] {
             ASSERT_EQ(Run({"--machine", "48k"}).status, 0);
         },
         nullptr},
        {"an old database a writing run would upgrade",
         [this]
         {
             fs::create_directories(DatabasePath().parent_path());
             Exec(DatabasePath(),
                  "CREATE TABLE file(x); CREATE TABLE snapcustom(snc_uuid TEXT);"
                  "CREATE TABLE guiconfig(cfg_key TEXT PRIMARY KEY, cfg_value TEXT);"
                  "INSERT INTO guiconfig VALUES('PlayTime', '30');");
         },
         nullptr},
        {"a damaged database a writing run would move aside",
         [this]
         {
             ASSERT_EQ(Run({"--machine", "48k"}).status, 0);
             DamageKeyTable(DatabasePath());
         },
         "(database disk image is malformed) and will not be saved."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_config);
        fs::create_directories(m_config);
        c.prepare();
        const std::string game = WriteSNA("game.sna");
        const auto before = testsupport::FolderState(m_config);

        const ProgramResult result = Run({"--readonly", game, "--state"});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("[HOST] Loading game.sna\n"), std::string::npos) << result.out;
        EXPECT_EQ(testsupport::FolderState(m_config), before);
        if (c.warning != nullptr)
        {
            EXPECT_NE(result.out.find("[CLI ] Settings could not be read from " +
                                      DatabasePath().string() + " " + c.warning),
                      std::string::npos)
                << result.out;
        }
    }
}

TEST_F(ConfigurationFolderTest, ADamagedDatabaseIsSetAsideBeforeAnythingIsWrittenIntoIt)
{
    // The file itself, or a link to a file kept elsewhere: either way the damaged bytes stay as
    // they were, and the run goes on with a new file holding the factory settings and this run.
    for (const bool through_link : {false, true})
    {
        SCOPED_TRACE(through_link ? "through a link" : "the file itself");
        fs::remove_all(m_config);
        ASSERT_EQ(Run({WriteSNA("first.sna")}).status, 0);
        fs::path damaged = DatabasePath();
        if (through_link)
        {
            damaged = m_root.Path() / "kept-elsewhere.sqlite";
            fs::rename(DatabasePath(), damaged);
            fs::create_symlink(damaged, DatabasePath());
        }
        DamageKeyTable(damaged);
        const std::string damaged_bytes = ReadWholeFile(damaged);

        const ProgramResult result = Run({WriteSNA("second.sna")});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        const fs::path saved = DatabasePath().string() + "_corrupted_1.sqlite";
        EXPECT_NE(result.out.find("[CLI ] The configuration database " + DatabasePath().string() +
                                  " is damaged: it has been moved aside as " + saved.string() +
                                  " and a new one started.\n"),
                  std::string::npos)
            << result.out;
        // Through the link the saved name leads to the file kept elsewhere, unchanged too.
        EXPECT_TRUE(ReadWholeFile(saved) == damaged_bytes) << "the damaged file was written to";
        EXPECT_EQ(fs::is_symlink(saved), through_link);
        EXPECT_EQ(RecentSnapshots(), std::vector<std::string>{"second.sna"});
        EXPECT_EQ(
            Column(DatabasePath(), "SELECT cfg_value FROM guiconfig WHERE cfg_key='PlayTime';"),
            std::vector<std::string>{"120"});
    }
}

TEST_F(ConfigurationFolderTest, AFileThatIsNoDatabaseStaysAndTheRunSaysSoWithoutFailing)
{
    fs::create_directories(DatabasePath().parent_path());
    testsupport::WriteWholeFile(DatabasePath(), "my shopping list");
    const ProgramResult result = Run({WriteSNA("game.sna"), "--state"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[CLI ] Settings could not be read from " + DatabasePath().string() +
                              " (file is not a database) and will not be saved.\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(ReadWholeFile(DatabasePath()), "my shopping list");
    EXPECT_EQ(testsupport::FolderState(DatabasePath().parent_path()).size(), 1u);
}

TEST_F(ConfigurationFolderTest, RunsAtTheSameTimeKeepEachOthersRecentEntries)
{
    ASSERT_EQ(Run({"--machine", "48k"}).status, 0);
    constexpr int kRuns = 8;
    std::vector<pid_t> runs;
    std::vector<std::string> games;
    for (int i = 0; i < kRuns; ++i)
    {
        games.push_back(WriteSNA("game" + std::to_string(i) + ".sna"));
        const std::string stem = (m_root.Path() / ("run" + std::to_string(i))).string();
        runs.push_back(Start({games.back()}, stem + ".out", stem + ".err"));
    }
    for (int i = 0; i < kRuns; ++i)
    {
        const std::string stem = (m_root.Path() / ("run" + std::to_string(i))).string();
        const ProgramResult result =
            Wait(runs[static_cast<size_t>(i)], stem + ".out", stem + ".err");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
    }
    std::vector<std::string> stored = RecentSnapshots();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, games);
}

} // namespace
