/*
 * Runs the serialiser against a real SQLite file in a temporary directory and looks at the result
 * from both sides. Most tests first let Read fill a new file with the factory settings, then
 * change rows through a second, raw connection, and read the file into a fresh Config. Read
 * returns true for a configured database and false when the factory settings were used instead.
 * Write takes a selector for the part to store and works as one transaction. Captured log lines
 * beginning with [CSBS] show whether a key was warned about.
 */
#include "config/ConfigSerialiser.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "config/Config.h"
#include "config/ConfigKeys.h"
#include "config/Database.h"
#include "config/ProfileManager.h"
#include "support/TestData.h"

namespace
{

namespace fs = std::filesystem;
using dbtest::LogCapture;
using dbtest::RawDb;
using Rows = std::vector<std::vector<std::string>>;

// The name of the key follows this text directly in the logged line.
const std::string kWarning = "[CSBS] Couldn't query config key: ";

// Holds what one test needs: a directory, the database the serialiser works on and the captured
// log. The Config objects belong to the tests, since several of them compare two runs.
class ConfigSerialiserTest : public ::testing::Test
{
protected:
    fs::path DbPath() const { return m_dir.Path() / "Tolquin.sqlite"; }

    // A run's read on a fresh configuration object; the database stays open in m_database.
    bool ReadInto(Config& config)
    {
        // Opens the file just when it is closed. A test that calls Close first therefore reads
        // from a reopened file, and the others go on with the same connection.
        if (!m_database.IsOpen())
            m_database.OpenFile(DbPath());
        // Kind 1 keeps the keys in the table guiconfig; kind 2, tried further down, uses
        // configuration.
        config.SetKind(1);
        ConfigSerialiser serialiser(config, m_database.Connection());
        return serialiser.Read();
    }

    // Doesn't open the database, so a ReadInto or an OpenFile has to come first. The result is
    // false when the write failed.
    bool WriteFrom(Config& config, int32_t what)
    {
        ConfigSerialiser serialiser(config, m_database.Connection());
        return serialiser.Write(what);
    }

    // The first run on a new file: factory settings written.
    void MakeFactoryDatabase()
    {
        Config config;
        // False is the sign that the file held no configuration yet. A failed ASSERT leaves this
        // helper only; the calling test would carry on.
        ASSERT_FALSE(ReadInto(config));
    }

    // Declared before the database, so it is destroyed after it: members go in reverse order, and
    // the directory has to outlast the file in it.
    testsupport::TempDir m_dir;
    Database m_database;
    LogCapture m_log;
};

TEST_F(ConfigSerialiserTest, TheFirstRunWritesTheFactoryConfiguration)
{
    Config config;
    EXPECT_FALSE(ReadInto(config));
    // Every key the run reads is missing, which is no fault on a first run: not one warning.
    EXPECT_EQ(m_log.CountStartingWith("[CSBS]"), 0u);
    // The timing line proves that Read itself called Write, and did so once.
    EXPECT_EQ(m_log.CountStartingWith("[TIMR] ConfigSerialiser::Write (0) took "), 1u);
    m_database.Close();

    RawDb db(DbPath());
    EXPECT_EQ(db.Scalar("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(db.Scalar("PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(db.Scalar("PRAGMA user_version;"), "1");
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM sqlite_master WHERE type='table';"), "18");
    // With kind 1 this table holds the creator row and no keys.
    EXPECT_EQ(db.Rows("SELECT * FROM configuration;"), (Rows{{"created by", "Tolquin 2.0.6"}}));
    // 162 keys of the key pass and the three profile choices, every value stored as text.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM guiconfig;"), "165");
    // SQLite keeps a type per value and not per column, so the numbers could have gone in as
    // integers. A NULL would be counted here too.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM guiconfig WHERE typeof(cfg_value)<>'text';"), "0");
    // In the order of the ORDER BY below. The rows show the stored forms: a bool as 0 or 1, a
    // double with its decimal point, and an empty text as a row with an empty value.
    const Rows expected_values = {
        {"ControllerKeyProfile", "Default"},
        {"DebuggerLastPokeAddress", "16384"},
        {"DisplayScale", "2.0"},
        {"EmulationSpeedPercent", "100"},
        {"ImportedFromTQ1", "0"},
        {"LastOptionsPage", "0"},
        {"LateTimings", "1"},
        {"SrchFilter", ""},
    };
    EXPECT_EQ(db.Rows("SELECT cfg_key, cfg_value FROM guiconfig WHERE cfg_key IN "
                      "('EmulationSpeedPercent','LateTimings','DisplayScale',"
                      "'DebuggerLastPokeAddress','SrchFilter','ImportedFromTQ1',"
                      "'LastOptionsPage','ControllerKeyProfile') ORDER BY cfg_key;"),
              expected_values);
    const Rows snippets = db.Rows("SELECT snp_type, snp_num, snp_name FROM snippet ORDER BY "
                                  "snp_num;");
    // Asserted because the next checks index the first and the last row. Snippet numbers start at
    // 1, so row 9 is snippet 10.
    ASSERT_EQ(snippets.size(), 10u);
    EXPECT_EQ(snippets[0],
              (std::vector<std::string>{"0", "1", "Select A Random Game From Archive"}));
    EXPECT_EQ(snippets[9], (std::vector<std::string>{"0", "10", "<Empty>"}));
    EXPECT_EQ(db.Scalar("SELECT snp_code FROM snippet WHERE snp_num=10;"), "-- Snippet 10\n");
    EXPECT_EQ(
        db.Rows("SELECT snc_uuid, snc_displayname, snc_model, snc_peripherals, "
                "snc_ambiguousmodel, snc_profile FROM snapcustom ORDER BY rowid;"),
        (Rows{{"3230c7bcb3b93a4564457ade419928150b8027b3", "Junglefever.rzx", "1", "8", "0", ""},
              {"160651476ae451adc1671b8e024a80c097971a97", "Chuckie.rzx", "1", "8", "0", ""}}));
    EXPECT_EQ(db.Rows("SELECT prf_profile_name, prf_ctrl_name, prf_emulated_joy, prf_keys FROM "
                      "profile;"),
              (Rows{{"Default", "Tolquin Keyboard", "0", "Left:O,Right:P,Up:Q,Down:A,B1:M"}}));
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM recent;"), "0");
}

TEST_F(ConfigSerialiserTest, ALaterRunFindsEveryKeyAndWritesNothing)
{
    MakeFactoryDatabase();
    m_log.Clear();
    // SQLite counts the changed rows per connection, from its opening on. The comparison works
    // because ReadInto finds the database still open and uses the same connection.
    const int changes_before = sqlite3_total_changes(m_database.Connection().Handle());
    Config config;
    EXPECT_TRUE(ReadInto(config));
    EXPECT_EQ(m_log.CountStartingWith("[CSBS]"), 0u);
    EXPECT_EQ(m_log.CountStartingWith("[TIMR]"), 0u) << "no write on a configured database";
    EXPECT_EQ(sqlite3_total_changes(m_database.Connection().Handle()), changes_before);
    // Loading rows into these stores must not mark them as changed, or the next write would store
    // them again for no reason.
    EXPECT_FALSE(config.GetSnippets().IsChanged());
    EXPECT_FALSE(config.GetSnapCustoms().IsChanged());
    // The two built-in records are also rows in the file by now; reading them must not double
    // them.
    EXPECT_EQ(config.GetSnapCustoms().GetRecords().size(), 2u);
}

// A value of the key's type that differs from the factory one and survives the key's read rule.
ConfigValue OtherValue(const ConfigKey& key)
{
    const ConfigValue factory = GetFactoryValue(key);
    switch (key.type)
    {
    case ConfigKeyType::Bool:
        return !std::get<bool>(factory);
    case ConfigKeyType::Int32:
    {
        const int32_t value = std::get<int32_t>(factory);
        // A key without a range accepts any number, so a step away from the factory value is
        // enough: 10 becomes 3.
        if (key.rule.kind == ConfigReadRuleKind::Keep)
            return value - 7;
        // Both bounds pass the rule unchanged, so the one that isn't the factory value is taken.
        // IF1Microdrives, with a range of 0 to 8 and a factory value of 2, gets 0.
        return static_cast<int32_t>(value == key.rule.low ? key.rule.high : key.rule.low);
    }
    case ConfigKeyType::UInt16:
        // The factory values of these keys are 16, 19 and 16384, so adding 1000 stays well below
        // 65536.
        return static_cast<uint16_t>(std::get<uint16_t>(factory) + 1000);
    case ConfigKeyType::Int64:
    {
        // This rule keeps 32 bits and extends the sign, so the value has to fit in 32 bits to come
        // back unchanged. A negative one also tries the sign.
        if (key.rule.kind == ConfigReadRuleKind::SignExtend32)
            return int64_t{-2};
        const int64_t value = std::get<int64_t>(factory);
        // The upper bound first: AutorunSnippetNum goes from 0 to 10.
        return value == key.rule.high ? key.rule.low : key.rule.high;
    }
    case ConfigKeyType::Double:
        // Lies inside the 1 to 4 range of the scales, is exact in binary, and has two decimals, so
        // text cut to one decimal would be noticed.
        return 3.25;
    case ConfigKeyType::Text:
        // The single quotes would break an SQL statement glued together from text, and the
        // accented letter takes two bytes in UTF-8.
        return std::string("text with \xc3\xa9 and 'quotes'");
    case ConfigKeyType::WideText:
        // Has characters of two and three bytes, because these keys have a wide type and their
        // text has to come back byte for byte.
        return std::string("/games/\xc3\xa9t\xc3\xa9/\xe2\x82\xac.tap");
    }
    // Reached just for a type without a case. SetConfigValue refuses a bool for a key of another
    // type, so the calling test would fail at its assertion.
    return false;
}

TEST_F(ConfigSerialiserTest, EveryKeySurvivesAWriteAndAReopen)
{
    MakeFactoryDatabase();
    Config written;
    ASSERT_TRUE(ReadInto(written));
    for (const ConfigKey& key : kConfigKeys)
    {
        // Leaves out the profile keys and ImportedFromTQ1, which the key pass doesn't read back.
        if (key.IsReadByKeyPass())
        {
            ASSERT_EQ(SetConfigValue(written, key, OtherValue(key)), TQError::ok) << key.name;
        }
    }
    EXPECT_TRUE(WriteFrom(written, ConfigSerialiser::s_writeEverything));
    // Makes the next ReadInto open the file again, so the values have to come from disk.
    m_database.Close();

    m_log.Clear();
    // Starts with factory values, and OtherValue differs from those, so a key that was skipped on
    // reading can't pass unnoticed.
    Config read;
    EXPECT_TRUE(ReadInto(read));
    EXPECT_EQ(m_log.CountStartingWith("[CSBS]"), 0u);
    for (const ConfigKey& key : kConfigKeys)
    {
        SCOPED_TRACE(std::string(key.name));
        if (key.IsReadByKeyPass())
        {
            EXPECT_EQ(GetConfigValue(read, key), OtherValue(key));
        }
    }
}

// Follows stored values through the engine's conversion and then the key's rule. A NULL speed
// converts to 0 and is clamped to 1; a PlayMode of 2 is refused and leaves the factory 1; a text
// with an embedded zero byte ends at that byte.
TEST_F(ConfigSerialiserTest, StoredTextsAreReadByTheEngineRulesAndTheKeyRules)
{
    MakeFactoryDatabase();
    struct Case
    {
        const char* key;
        const char* stored; // SQL literal
        ConfigValue expected;
    };
    const Case cases[] = {
        {"ShowInformationBarMessages", "'true'", false},
        {"Issue2", "'1'", true},
        {"Issue2", "'2'", true},
        {"Issue2", "NULL", false},
        {"LateTimings", "'yes'", false},
        {"EmulationSpeedPercent", "'0'", int32_t{1}},
        {"EmulationSpeedPercent", "'250000'", int32_t{100000}},
        {"EmulationSpeedPercent", "'-5'", int32_t{100000}},
        {"EmulationSpeedPercent", "'fast'", int32_t{1}},
        {"EmulationSpeedPercent", "'  42 %'", int32_t{42}},
        {"EmulationSpeedPercent", "NULL", int32_t{1}},
        {"PlayTime", "'12abc'", int32_t{12}},
        {"PlayTime", "'2.9'", int32_t{2}},
        {"PlayMode", "'2'", int32_t{1}},
        {"PlaySelection", "'1'", int32_t{1}},
        {"IF1Microdrives", "'9'", int32_t{2}},
        {"IF1Microdrives", "'8'", int32_t{8}},
        {"DisplayScale", "'0.5'", 1.0},
        {"DisplayScale", "'9'", 4.0},
        {"DisplayScale", "'big'", 1.0},
        {"DisplayScale", "'2.75'", 2.75},
        {"DisplayBorder", "'150'", int32_t{100}},
        {"AutorunSnippetNum", "'12'", int64_t{10}},
        {"LastSnippetViewed", "'12'", int64_t{9}},
        {"LastOptionsPage", "'4294967295'", int64_t{-1}},
        {"ZX80RAMSize", "'70000'", uint16_t{4464}},
        {"SrchFilter", "''", std::string()},
        {"SrchFilter", "'a' || char(0) || 'b'", std::string("a")},
        {"ArchiveFolder", "'/m\xc3\xbcsic'", std::string("/m\xc3\xbcsic")},
    };
    // The cases work on one file and their updates pile up. This does no harm, as each case checks
    // just its own key and sets it anew.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
        {
            RawDb db(DbPath());
            // The value is pasted in as SQL instead of being bound, so a case can also be NULL or
            // an expression such as the one with char(0).
            ASSERT_EQ(db.Exec(std::string("UPDATE guiconfig SET cfg_value=") + c.stored +
                              " WHERE cfg_key='" + c.key + "';"),
                      SQLITE_OK);
        }
        m_log.Clear();
        Config config;
        EXPECT_TRUE(ReadInto(config));
        const ConfigKey* key = FindConfigKey(c.key);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(GetConfigValue(config, *key), c.expected);
        // Clamped and refused values are accepted without a word; a warning is kept for a query
        // that fails.
        EXPECT_EQ(m_log.CountStartingWith("[CSBS]"), 0u);
    }
}

TEST_F(ConfigSerialiserTest, ANullTextKeepsTheMemberSilently)
{
    MakeFactoryDatabase();
    {
        RawDb db(DbPath());
        ASSERT_EQ(db.Exec("UPDATE guiconfig SET cfg_value=NULL WHERE cfg_key IN "
                          "('SrchFilter','ArchiveFolder');"),
                  SQLITE_OK);
    }
    m_log.Clear();
    Config config;
    // Set before the read, since a run on a configured database doesn't reset the members first.
    // Whatever is still there afterwards was not touched by the read.
    config.SrchFilter = "before";
    config.ArchiveFolder = "/before";
    EXPECT_TRUE(ReadInto(config));
    EXPECT_EQ(config.SrchFilter, "before");
    EXPECT_EQ(config.ArchiveFolder, "/before");
    EXPECT_EQ(m_log.CountStartingWith("[CSBS]"), 0u);
}

TEST_F(ConfigSerialiserTest, AMissingKeyRowKeepsTheMemberSilently)
{
    MakeFactoryDatabase();
    {
        RawDb db(DbPath());
        ASSERT_EQ(db.Exec("DELETE FROM guiconfig WHERE cfg_key='TapeVolume';"), SQLITE_OK);
    }
    m_log.Clear();
    Config config;
    // Differs from the factory value 20, so falling back to the factory setting would show as
    // well.
    config.TapeVolume = 77;
    // One absent key doesn't turn the file into a new one: the read still counts as a configured
    // run, and no factory write follows.
    EXPECT_TRUE(ReadInto(config));
    EXPECT_EQ(config.TapeVolume, 77);
    EXPECT_EQ(m_log.CountStartingWith("[CSBS]"), 0u);
}

TEST_F(ConfigSerialiserTest, AStoredValueTheEngineCannotReadWarnsAndKeepsTheMember)
{
    MakeFactoryDatabase();
    {
        // The value of one key is computed with an integer overflow, an error at the step.
        RawDb db(DbPath());
        // Puts a view in the place of the table. It passes the other keys through as they are, so
        // the failure stays limited to TapeVolume and the rest of the pass can be checked.
        ASSERT_EQ(db.Exec("ALTER TABLE guiconfig RENAME TO stored;"
                          "CREATE VIEW guiconfig AS SELECT cfg_key, CASE cfg_key WHEN 'TapeVolume' "
                          "THEN abs(-9223372036854775807 - 1) ELSE cfg_value END AS cfg_value "
                          "FROM stored;"),
                  SQLITE_OK);
    }
    m_log.Clear();
    Config config;
    config.TapeVolume = 77;
    EXPECT_TRUE(ReadInto(config));
    EXPECT_EQ(config.TapeVolume, 77);
    // A key other than the failing one still has its stored value, so the pass doesn't stop at the
    // error.
    EXPECT_EQ(config.PlayTime, 120);
    // Counts the whole log and not just the warnings, so a timing line from an unwanted write
    // would fail here too.
    ASSERT_EQ(m_log.Lines().size(), 1u);
    EXPECT_EQ(m_log.Lines()[0].severity, LogSeverity::warning);
    EXPECT_EQ(m_log.Lines()[0].text, kWarning + "TapeVolume");
}

TEST_F(ConfigSerialiserTest, KindTwoUsesTheConfigurationTable)
{
    m_database.OpenFile(DbPath(), 0);
    Config config;
    config.SetKind(2);
    ConfigSerialiser serialiser(config, m_database.Connection());
    EXPECT_EQ(serialiser.GetTableName(), "configuration");
    // The creator row is already in this table, yet the read reports a first run: a row that isn't
    // a key doesn't make the database configured.
    EXPECT_FALSE(serialiser.Read());
    m_database.Close();
    RawDb db(DbPath());
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM guiconfig;"), "0");
    // The 165 keys, including the three profile choices, plus the creator row.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM configuration;"), "166") << "keys and creator row";
    EXPECT_EQ(db.Scalar("SELECT cfg_value FROM configuration WHERE cfg_key='PlayTime';"), "120");
}

TEST_F(ConfigSerialiserTest, WriteOfAnUnknownSelectorIsAnEmptyTransaction)
{
    MakeFactoryDatabase();
    Config config;
    ASSERT_TRUE(ReadInto(config));
    // Gives the write something it could store, in the lists and in the keys; with nothing pending
    // the test would prove little.
    config.GetRecentLists().GetRecentFiles(1)->Add("/a.z80");
    config.PlayTime = 5;
    const int changes_before = sqlite3_total_changes(m_database.Connection().Handle());
    // The unknown selector is no error. It stores nothing and leaves the changed flag set, so a
    // later write with a proper selector still finds the new entry.
    EXPECT_TRUE(WriteFrom(config, 7));
    EXPECT_EQ(sqlite3_total_changes(m_database.Connection().Handle()), changes_before);
    EXPECT_TRUE(config.GetRecentLists().GetRecentFiles(1)->IsChanged());
}

TEST_F(ConfigSerialiserTest, TheEndOfRunWriteStoresOnlyTheChangedLists)
{
    MakeFactoryDatabase();
    {
        RawDb db(DbPath());
        // One row for a file list and one for a text history, neither changed by this run. Both
        // have to be there untouched after the write.
        ASSERT_EQ(db.Exec("INSERT INTO recent VALUES(1, 1, '/old.z80'), (7, 1, 'history');"),
                  SQLITE_OK);
    }
    Config config;
    ASSERT_TRUE(ReadInto(config));
    config.GetRecentLists().GetRecentFiles(8)->Add("/tapes/b.tap");
    // The latest entry goes to the front, so a.tap gets order 1 and b.tap order 2.
    config.GetRecentLists().GetRecentFiles(8)->Add("/tapes/a.tap");
    config.PlayTime = 5; // not stored by the end-of-run write
    EXPECT_TRUE(WriteFrom(config, ConfigSerialiser::s_writeRecent));
    // A successful write clears the flag; otherwise the next one would store the same list again.
    EXPECT_FALSE(config.GetRecentLists().GetRecentFiles(8)->IsChanged());

    RawDb db(DbPath());
    EXPECT_EQ(db.Rows("SELECT rec_type, rec_order, rec_filename FROM recent ORDER BY rec_type, "
                      "rec_order;"),
              (Rows{{"1", "1", "/old.z80"},
                    {"7", "1", "history"},
                    {"8", "1", "/tapes/a.tap"},
                    {"8", "2", "/tapes/b.tap"}}));
    EXPECT_EQ(db.Scalar("SELECT cfg_value FROM guiconfig WHERE cfg_key='PlayTime';"), "120");
}

TEST_F(ConfigSerialiserTest, RunsSharingTheFileKeepEachOthersRecentEntries)
{
    MakeFactoryDatabase();
    {
        RawDb db(DbPath());
        ASSERT_EQ(db.Exec("INSERT INTO recent VALUES(1, 1, '/old.z80'), (1, 2, '/bad.z80');"),
                  SQLITE_OK);
    }
    // Two runs read the same lists; the second stores its own before the first ends.
    Config first;
    ASSERT_TRUE(ReadInto(first));
    Database other_database;
    other_database.OpenFile(DbPath());
    Config second;
    second.SetKind(1);
    // The second run needs its own Database object, because the first one still has its connection
    // open on the same file.
    ASSERT_TRUE(ConfigSerialiser(second, other_database.Connection()).Read());

    second.GetRecentLists().GetRecentFiles(1)->Add("/second.z80");
    ASSERT_TRUE(ConfigSerialiser(second, other_database.Connection())
                    .Write(ConfigSerialiser::s_writeRecent));
    first.GetRecentLists().GetRecentFiles(1)->Add("/first.z80");
    first.GetRecentLists().GetRecentFiles(1)->Remove("/bad.z80");
    // The file holds second, old, bad at this point. The first run doesn't know of second.z80; its
    // add and its removal are applied to the list in the file, which gives first, second, old.
    // Writing its own copy of the list would lose the other run's entry.
    EXPECT_TRUE(WriteFrom(first, ConfigSerialiser::s_writeRecent));

    const Rows expected = {{"/first.z80"}, {"/second.z80"}, {"/old.z80"}};
    RawDb db(DbPath());
    EXPECT_EQ(db.Rows("SELECT rec_filename FROM recent WHERE rec_type=1 ORDER BY rec_order;"),
              expected);
    EXPECT_EQ(first.GetRecentLists().GetRecentFiles(1)->GetCount(), 3u)
        << "the run sees the list it stored";
    // The recorded changes are used up by the write. If they stayed, the next write would apply
    // them once more.
    EXPECT_TRUE(first.GetRecentLists().GetRecentFiles(1)->GetChanges().empty());
}

TEST_F(ConfigSerialiserTest, ListsAndHistoriesAreReadBackInOrderAndBounded)
{
    MakeFactoryDatabase();
    {
        RawDb db(DbPath());
        // Twelve rows for the snapshot list, one a repeat of an earlier path.
        std::string sql = "INSERT INTO recent VALUES";
        // Row 3 gets the path of row 1, the others a path with their own number.
        for (int n = 1; n <= 12; ++n)
            sql += std::string(n > 1 ? "," : "") + "(1," + std::to_string(n) + ",'/s/" +
                   std::to_string(n == 3 ? 1 : n) + ".z80')";
        sql += ",(1,13,NULL);";
        ASSERT_EQ(db.Exec(sql), SQLITE_OK);
        // A recursive query that counts from 1 to 150 and inserts a history row for each number.
        ASSERT_EQ(db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                          "i<150) INSERT INTO recent SELECT 7, i, 'text ' || i FROM n;"),
                  SQLITE_OK);
    }
    Config config;
    ASSERT_TRUE(ReadInto(config));
    const auto& entries = config.GetRecentLists().GetRecentFiles(1)->GetEntries();
    // Ten entries are kept. The repeated path of row 3 takes up no place, so the list reaches row
    // 11 and only row 12 is left over.
    const std::vector<std::string> expected = {"/s/1.z80",  "/s/2.z80", "/s/4.z80", "/s/5.z80",
                                               "/s/6.z80",  "/s/7.z80", "/s/8.z80", "/s/9.z80",
                                               "/s/10.z80", "/s/11.z80"};
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.end()), expected);
    // Leaving out the repeated and the surplus rows doesn't count as a change, so the file isn't
    // rewritten for it.
    EXPECT_FALSE(config.GetRecentLists().GetRecentFiles(1)->IsChanged());
    const auto& texts = config.GetRecentLists().GetTextHistory(7)->GetTexts();
    // A history keeps its last hundred texts, oldest first, so 150 rows leave 51 to 150. The file
    // lists above keep the first rows instead, as their newest entry has the lowest order.
    ASSERT_EQ(texts.size(), 100u);
    EXPECT_EQ(texts.front(), "text 51");
    EXPECT_EQ(texts.back(), "text 150");
}

TEST(ConfigSerialiserHistoryText, LongTextsAreCutBetweenCharacters)
{
    const std::string prefix_4097 = "--Truncated as was 4097 bytes in length:";
    // The sums in the cases rest on this length: 4096 - 40 leaves 4056 bytes of the text behind
    // the note.
    ASSERT_EQ(prefix_4097.size(), 40u);
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string euro = "\xe2\x82\xac";
    // 4200 bytes: 4056 of them fit behind the note; a three-byte character at 4055 crosses the cut.
    const std::string straddling = std::string(4055, 'a') + euro + std::string(142, 'b');
    // The last two cases differ by where the three-byte character ends. Starting at 4055 it would
    // need bytes up to 4057 and is dropped whole, for 4095 bytes in all; starting at 4053 it ends
    // with byte 4055, the last that fits.
    const Case cases[] = {
        {"short text whole", "abc", "abc"},
        {"exactly 4096 bytes whole", std::string(4096, 'x'), std::string(4096, 'x')},
        {"4097 bytes cut to 4096", std::string(4097, 'y'), prefix_4097 + std::string(4056, 'y')},
        {"a character across the cut is left out", straddling,
         "--Truncated as was 4200 bytes in length:" + std::string(4055, 'a')},
        {"a character ending at the cut is kept",
         std::string(4053, 'a') + euro + std::string(144, 'z'),
         "--Truncated as was 4200 bytes in length:" + std::string(4053, 'a') + euro},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string cut = ConfigSerialiser::CutHistoryText(c.text);
        EXPECT_LE(cut.size(), ConfigSerialiser::s_maxHistoryText);
        // A plain comparison with the sizes as message, because EXPECT_EQ would print both texts,
        // each of about four thousand characters.
        EXPECT_TRUE(cut == c.expected)
            << "got " << cut.size() << " bytes, expected " << c.expected.size();
    }
}

TEST_F(ConfigSerialiserTest, SnippetRowsReplaceTheirBuiltInsOnly)
{
    MakeFactoryDatabase();
    {
        RawDb db(DbPath());
        // Each row tries one condition: number 4 is valid and replaces its built-in, number 5 has
        // a NULL code, numbers 0 and 11 lie outside 1 to 10, and the last row has a valid number
        // but another type.
        ASSERT_EQ(db.Exec("UPDATE snippet SET snp_name='Mine', snp_code='print(4)' WHERE "
                          "snp_num=4;"
                          "UPDATE snippet SET snp_code=NULL WHERE snp_num=5;"
                          "INSERT INTO snippet VALUES(0, 0, 'zero', 'x'), (0, 11, 'eleven', 'x'),"
                          "(1, 6, 'other program', 'y');"),
                  SQLITE_OK);
    }
    Config config;
    ASSERT_TRUE(ReadInto(config));
    // A Config that has read nothing holds the built-in snippets, which serve as the expected
    // values.
    Config factory;
    const SnippetStore& snippets = config.GetSnippets();
    for (int n = 1; n <= 10; ++n)
    {
        SCOPED_TRACE(n);
        if (n == 4)
            EXPECT_EQ(*snippets.Find(n), (Snippet{"Mine", "print(4)"}));
        else
            EXPECT_EQ(*snippets.Find(n), *factory.GetSnippets().Find(n));
    }
    EXPECT_FALSE(snippets.IsChanged());

    // Writing them keeps the rows of another snippet type.
    config.GetSnippets().SetChanged(true);
    EXPECT_TRUE(WriteFrom(config, ConfigSerialiser::s_writeSnippets));
    RawDb db(DbPath());
    // The rows numbered 0 and 11 are gone: the write replaces all rows of type 0 with the ten
    // snippets in memory.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM snippet WHERE snp_type=0;"), "10");
    EXPECT_EQ(db.Rows("SELECT snp_num, snp_name FROM snippet WHERE snp_type=1;"),
              (Rows{{"6", "other program"}}));
}

TEST_F(ConfigSerialiserTest, AFailingStatementRollsTheWholeWriteBack)
{
    MakeFactoryDatabase();
    {
        RawDb db(DbPath());
        // Lets the delete of the old snippets succeed and makes the first insert fail, so the
        // transaction breaks off with work already done.
        ASSERT_EQ(db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON snippet BEGIN SELECT "
                          "RAISE(ABORT, 'refused'); END;"),
                  SQLITE_OK);
    }
    Config config;
    ASSERT_TRUE(ReadInto(config));
    config.GetSnippets().SetChanged(true);
    config.GetRecentLists().GetRecentFiles(8)->Add("/t.tap");
    config.PlayTime = 99;
    // Snippets, a list and a key are all pending, so the checks below can tell a full rollback
    // from a partial one.
    EXPECT_FALSE(WriteFrom(config, ConfigSerialiser::s_writeEverything));
    // The flags stay set, so a later write tries again.
    EXPECT_TRUE(config.GetSnippets().IsChanged());
    EXPECT_TRUE(config.GetRecentLists().GetRecentFiles(8)->IsChanged());

    RawDb db(DbPath());
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM snippet;"), "10") << "the delete was undone";
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM recent;"), "0");
    EXPECT_EQ(db.Scalar("SELECT cfg_value FROM guiconfig WHERE cfg_key='PlayTime';"), "120");
    // No transaction is left open.
    sqlite3_busy_timeout(db.Handle(), 0);
    // With the busy timeout at 0 this insert would fail at once if the serialiser's connection
    // still held the write lock.
    EXPECT_EQ(db.Exec("INSERT INTO log VALUES(0, 'd', 't');"), SQLITE_OK);
}

TEST_F(ConfigSerialiserTest, WithoutADatabaseTheFactoryConfigurationIsUsedSilently)
{
    Database never_opened;
    Config config;
    config.PlayTime = 5;
    // The connection belongs to a Database without a file. The serialiser accepts it, and Read
    // answers as on a first run, with the factory settings.
    ConfigSerialiser serialiser(config, never_opened.Connection());
    EXPECT_FALSE(serialiser.Read());
    // The 5 set above is replaced, so this path resets the members, unlike a read from a
    // configured database.
    EXPECT_EQ(config.PlayTime, 120);
    EXPECT_EQ(m_log.CountStartingWith("[CSBS]"), 0u);
    EXPECT_FALSE(serialiser.Write(ConfigSerialiser::s_writeRecent));
}

TEST_F(ConfigSerialiserTest, UnreadableKeyTableGivesTheFactorySettingsAndAFailedWrite)
{
    m_database.OpenFile(DbPath());
    // OpenFile has created the tables, so this takes away just the key table and leaves the rest
    // of the schema usable.
    ASSERT_EQ(m_database.Connection().Exec("DROP TABLE guiconfig;"), SQLITE_OK);
    Config config;
    config.PlayTime = 5;
    ConfigSerialiser serialiser(config, m_database.Connection());
    EXPECT_FALSE(serialiser.Read());
    EXPECT_EQ(config.PlayTime, 120);
    EXPECT_EQ(m_log.CountStartingWith("[CSBS]"), 0u) << "no statement, no warning";
    // A table that isn't there is an ordinary SQL error and must not be taken for damage, which
    // would get the file moved aside.
    EXPECT_FALSE(m_database.Connection().IsCorrupt());
    EXPECT_FALSE(serialiser.Write(ConfigSerialiser::s_writeEverything));
    // The rest of the factory write was rolled back with the failed keys.
    int32_t snippets = -1;
    // The variable starts at -1, so the zero below has to come from the query.
    ASSERT_TRUE(m_database.Connection().QueryInt("SELECT count(*) FROM snippet;", snippets));
    EXPECT_EQ(snippets, 0);
}

TEST_F(ConfigSerialiserTest, ACorruptKeyTableIsNoticedAndTheFileMovedAsideAtClose)
{
    MakeFactoryDatabase();
    int32_t root = 0;
    // Asks for the page where the table begins while the database is still readable.
    ASSERT_TRUE(m_database.Connection().QueryInt(
        "SELECT rootpage FROM sqlite_master WHERE name='guiconfig';", root));
    m_database.Close();
    {
        // Opening for input and output keeps the content; output alone would truncate the file.
        // The stream closes at the end of the block, so the bytes are on their way to the file
        // before the next open.
        std::fstream file(DbPath(), std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers its pages from 1, so with 16384 bytes to a page, page 5 would begin at 4
        // * 16384 = 65536. The garbage overwrites the page header there.
        file.seekp(static_cast<std::streamoff>(root - 1) * 16384);
        const std::string garbage(64, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        ASSERT_TRUE(file);
    }

    const auto read_file = [](const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    // Taken before the damaged file is opened again, to compare with the moved file at the end.
    const std::string damaged = read_file(DbPath());

    Config config;
    config.PlayTime = 5;
    EXPECT_FALSE(ReadInto(config));
    EXPECT_TRUE(m_database.Connection().IsCorrupt());
    EXPECT_EQ(config.PlayTime, 120) << "the run goes on with the factory settings";
    // Nothing is written into a damaged file: not the factory settings, not the lists.
    config.GetRecentLists().GetRecentFiles(1)->Add("/game.z80");
    // The write is refused as a whole once the connection is marked as corrupt, although a list
    // has a new entry.
    EXPECT_FALSE(WriteFrom(config, ConfigSerialiser::s_writeRecent));
    m_database.Close();
    // The file is moved at Close and not when the damage is found. Equal bytes show that neither
    // the read nor the refused write altered it.
    EXPECT_EQ(read_file(DbPath().string() + "_corrupted_1.sqlite"), damaged);

    // The name has to be free, together with the -wal and -shm files: a leftover log next to a new
    // database of the same name would not belong to it.
    EXPECT_FALSE(fs::exists(DbPath()));
    EXPECT_FALSE(fs::exists(DbPath().string() + "-wal"));
    EXPECT_FALSE(fs::exists(DbPath().string() + "-shm"));
    EXPECT_TRUE(fs::exists(DbPath().string() + "_corrupted_1.sqlite"));
}

TEST_F(ConfigSerialiserTest, TheSmallTablesSurviveAWriteAndAReopen)
{
    MakeFactoryDatabase();
    Config written;
    ASSERT_TRUE(ReadInto(written));
    written.SetPeripheral(1, 0x28);
    written.SetPeripheral(2, 0);
    written.SetSnapCustom({"0123456789abcdef0123456789abcdef01234567", "Game.z80",
                           MachineModel::spectrum128, 4, "Pad", true});
    written.GetWindowPlacements()[3] = {10, 20, 300, 200, 2, false, true};
    // Added out of order; the result is a sorted set, so the order of adding isn't kept.
    written.GetMessagesShown().Add(42);
    written.GetMessagesShown().Add(7);
    ROMSettings& rom = written.GetROMSettings()[5];
    rom = {"/roms/\xc3\xa9.rom", "/roms/s.sym", "/roms/l.lst", 2, true, true, false, true};
    written.GetDebugMemoryTabs()[2] = {"Tab", "hl", "00", "ff", "3", 0xC000, true, true};
    written.GetRecentLists().GetTextHistory(14)->Add("find this");
    written.GetRecentLists().GetTextHistory(14)->SetChanged(true);
    written.GetRecentLists().GetRecentFiles(10)->Add("/src/\xe2\x82\xac.asm");
    ProfileManager& profiles = written.GetProfiles();
    ControllerProfile* pad = profiles.GetOrCreateProfile("Pad", "Gamepad X");
    pad->emulatedJoystick = EmulatedJoystick::kempston;
    ASSERT_EQ(pad->Parse(true, "Left:Z,Right:X,Up:K,Down:M,B1:Fire,B2:N"), TQError::ok);
    // Taken after parsing, so the comparison uses the profile's own way of writing its keys and
    // not the text given to Parse.
    const std::string pad_keys = pad->ToString();
    profiles.GetChoices()[1].profileName = "Pad";
    // The lines above edit plain fields through a pointer and a reference, which the manager can't
    // notice, so it is told by hand.
    profiles.SetChanged(true);
    EXPECT_TRUE(WriteFrom(written, ConfigSerialiser::s_writeEverything));
    m_database.Close();

    Config read;
    ASSERT_TRUE(ReadInto(read));
    EXPECT_EQ(read.GetPeripherals().GetMasks(), (std::map<uint32_t, int32_t>{{1, 0x28}}))
        << "a model without peripherals is not stored";
    EXPECT_EQ(read.GetSnapCustoms().GetRecords(), written.GetSnapCustoms().GetRecords());
    WindowPlacement window = written.GetWindowPlacements()[3];
    // The two flags describe the record's state in memory and not the window: after a read it
    // counts as loaded and unchanged. The same holds for the changed flags of the ROM and tab
    // records below.
    window.loaded = true;
    window.changed = false;
    EXPECT_EQ(read.GetWindowPlacements()[3], window);
    EXPECT_FALSE(read.GetWindowPlacements()[4].loaded);
    EXPECT_EQ(read.GetMessagesShown().GetIds(), (std::set<int32_t>{7, 42}));
    ROMSettings rom_read = rom;
    rom_read.changed = false;
    EXPECT_EQ(read.GetROMSettings()[5], rom_read);
    DebugMemoryTabRecord tab = written.GetDebugMemoryTabs()[2];
    tab.changed = false;
    // Asserted before the entry is looked up, because operator[] on a map adds an absent entry
    // instead of failing.
    ASSERT_EQ(read.GetDebugMemoryTabs().size(), 1u);
    EXPECT_EQ(read.GetDebugMemoryTabs()[2], tab);
    EXPECT_EQ(read.GetRecentLists().GetTextHistory(14)->GetTexts(),
              std::deque<std::string>{"find this"});
    EXPECT_EQ(read.GetRecentLists().GetRecentFiles(10)->GetEntries(),
              std::deque<std::string>{"/src/\xe2\x82\xac.asm"});
    const ControllerProfile* pad_read = read.GetProfiles().FindProfile("Pad", "Gamepad X");
    ASSERT_NE(pad_read, nullptr);
    EXPECT_EQ(pad_read->ToString(), pad_keys);
    EXPECT_EQ(pad_read->emulatedJoystick, EmulatedJoystick::kempston);
    EXPECT_EQ(read.GetProfiles().GetChoices()[1].profileName, "Pad");
    EXPECT_EQ(profiles.GetChoices()[0].profileName, "Default");
}

TEST_F(ConfigSerialiserTest, OddRowsOfTheSmallTablesAreSkipped)
{
    MakeFactoryDatabase();
    {
        RawDb db(DbPath());
        // Mixes usable and unusable rows: window 14 is the last valid number while 15 and -1 are
        // outside, the tab address 70000 is too large for 16 bits, and the NULLs stand in columns
        // that need a text.
        ASSERT_EQ(db.Exec("INSERT INTO windows VALUES(15, 1, 1, 1, 1, 1), (-1, 1, 1, 1, 1, 1),"
                          "(14, 5, 6, 7, 8, 9);"
                          "INSERT INTO rom VALUES(256, 1, 'r0', 0, 0, 's0', 0, 'l0'),"
                          "(20, 1, 'r20', 0, 0, 's', 0, 'l'), (3, 1, 'r3', 0, 0, NULL, 0, 'l');"
                          "INSERT INTO dbgmemorytab VALUES(0, 1, 'e', 0, '', '', '', 'zero'),"
                          "(4, 70000, 'e', 1, 'f', 'r', 'c', 'four');"
                          "INSERT INTO snapcustom VALUES('nul', 'n', 1, 0, 0, NULL);"
                          "INSERT INTO messages_shown VALUES(3), (1);"
                          "INSERT INTO peripherals VALUES(4, 0);"),
                  SQLITE_OK);
    }
    Config config;
    ASSERT_TRUE(ReadInto(config));
    const auto& windows = config.GetWindowPlacements();
    // Goes through all windows, so a rejected number that ended up in some other slot would be
    // found.
    for (size_t id = 0; id < windows.size(); ++id)
        EXPECT_EQ(windows[id].loaded, id == 14) << id;
    EXPECT_EQ(windows[14].state, 9);
    // ROM number 256 isn't rejected but lands in slot 0, which fits a number cut to its low eight
    // bits.
    EXPECT_EQ(config.GetROMSettings()[0].romFile, "r0");
    EXPECT_TRUE(config.GetROMSettings()[0].useROM);
    EXPECT_EQ(config.GetROMSettings()[3].romFile, "") << "a NULL text skips the whole row";
    ASSERT_EQ(config.GetDebugMemoryTabs().size(), 1u);
    // The address wraps to 16 bits, 70000 - 65536 = 4464, while tab number 0 is left out
    // altogether.
    EXPECT_EQ(config.GetDebugMemoryTabs().at(4).address, 4464);
    EXPECT_EQ(config.GetDebugMemoryTabs().at(4).tabName, "four");
    EXPECT_EQ(config.GetSnapCustoms().GetRecords().size(), 2u) << "the built-in rows only";
    EXPECT_EQ(config.GetMessagesShown().GetIds(), (std::set<int32_t>{1, 3}));
    // A mask of 0 is kept when it comes from the file, although a write doesn't store such a
    // model.
    EXPECT_EQ(config.GetPeripherals().GetMasks(), (std::map<uint32_t, int32_t>{{4, 0}}));
    EXPECT_FALSE(config.GetPeripherals().IsChanged());
}

} // namespace
