// The lists and small tables the configuration keeps in tables of their own: each goes to the
// database only when its changed flag says so, and comes back as it went.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "config/Config.h"
#include "config/ConfigSerialiser.h"
#include "config/Database.h"
#include "config/ProfileManager.h"
#include "support/TestData.h"

namespace
{

namespace fs = std::filesystem;
using dbtest::LogCapture;
using dbtest::RawDb;
using Rows = std::vector<std::vector<std::string>>;

class StoredTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The first run on a new file: the factory configuration is written.
        Config config;
        ASSERT_FALSE(Read(config));
    }

    fs::path DbPath() const { return m_dir.Path() / "Tolquin.sqlite"; }

    bool Read(Config& config)
    {
        if (!m_database.IsOpen())
            m_database.OpenFile(DbPath());
        config.SetKind(1);
        ConfigSerialiser serialiser(config, m_database.Connection());
        return serialiser.Read();
    }

    bool Write(Config& config, int32_t what)
    {
        ConfigSerialiser serialiser(config, m_database.Connection());
        return serialiser.Write(what);
    }

    void Plant(const std::string& sql) const
    {
        RawDb db(DbPath());
        ASSERT_EQ(db.Exec(sql), SQLITE_OK) << sql;
    }

    std::string Scalar(const std::string& sql) const
    {
        RawDb db(DbPath());
        return db.Scalar(sql).value_or("no row");
    }

    Rows Query(const std::string& sql) const
    {
        RawDb db(DbPath());
        return db.Rows(sql);
    }

    testsupport::TempDir m_dir;
    Database m_database;
    LogCapture m_log;
};

TEST_F(StoredTablesTest, EachTableIsWrittenOnlyWhenItsFlagIsSet)
{
    // A row put in by another program after this run read the configuration: a write of a table
    // that nothing changed leaves it; a write of a changed table replaces it by what Config holds.
    // A recent-file list is the exception: this run's changes go on top of the list as stored, so
    // another run's entry stays.
    struct Case
    {
        const char* name;
        int32_t what;
        const char* plant;
        const char* count_planted;
        std::function<void(Config&)> change;
        int kept_by_rewrite = 0;
    };
    const Case cases[] = {
        {"peripherals", ConfigSerialiser::s_writeEverything,
         "INSERT INTO peripherals VALUES(7, 5);",
         "SELECT count(*) FROM peripherals WHERE per_model=7;",
         [](Config& c) { c.SetPeripheral(1, 3); }},
        {"snapcustom", ConfigSerialiser::s_writeEverything,
         "INSERT INTO snapcustom VALUES('feed', 'x', 1, 0, 0, '');",
         "SELECT count(*) FROM snapcustom WHERE snc_uuid='feed';",
         [](Config& c) { c.GetSnapCustoms().SetChanged(true); }},
        {"windows", ConfigSerialiser::s_writeEverything,
         "INSERT OR REPLACE INTO windows VALUES(2, 77, 0, 0, 0, 1);",
         "SELECT count(*) FROM windows WHERE win_id=2 AND win_x=77;",
         [](Config& c) { c.GetWindowPlacements()[2].changed = true; }},
        {"rom", ConfigSerialiser::s_writeEverything,
         "INSERT OR REPLACE INTO rom VALUES(4, 1, 'planted', 0, 0, '', 0, '');",
         "SELECT count(*) FROM rom WHERE rom_type=4 AND rom_romfile='planted';",
         [](Config& c) { c.GetROMSettings()[4].changed = true; }},
        {"messages_shown", ConfigSerialiser::s_writeEverything,
         "INSERT INTO messages_shown VALUES(99);",
         "SELECT count(*) FROM messages_shown WHERE msh_id=99;",
         [](Config& c) { c.GetMessagesShown().SetChanged(true); }},
        {"dbgmemorytab", ConfigSerialiser::s_writeEverything,
         "INSERT INTO dbgmemorytab VALUES(9, 0, '', 0, '', '', '', 'planted');",
         "SELECT count(*) FROM dbgmemorytab WHERE dmt_tabnum=9;",
         [](Config& c) { c.GetDebugMemoryTabs()[1] = DebugMemoryTabRecord{}; }},
        {"snippets", ConfigSerialiser::s_writeSnippets,
         "INSERT INTO snippet VALUES(0, 12, 'planted', 'x');",
         "SELECT count(*) FROM snippet WHERE snp_num=12;",
         [](Config& c) { c.GetSnippets().SetChanged(true); }},
        {"profiles", ConfigSerialiser::s_writeProfiles,
         "INSERT INTO profile VALUES('Planted', 'Pad', 0, 'now', 'Left:O');",
         "SELECT count(*) FROM profile WHERE prf_profile_name='Planted';",
         [](Config& c) { c.GetProfiles().SetChanged(true); }},
        {"recent file list", ConfigSerialiser::s_writeRecent,
         "INSERT INTO recent VALUES(3, 5, '/planted.mdr');",
         "SELECT count(*) FROM recent WHERE rec_filename='/planted.mdr';",
         [](Config& c) { c.GetRecentLists().GetRecentFiles(3)->Add("/mine.mdr"); }, 1},
        {"text history", ConfigSerialiser::s_writeRecent,
         "INSERT INTO recent VALUES(9, 1, 'planted');",
         "SELECT count(*) FROM recent WHERE rec_filename='planted';",
         [](Config& c) { c.GetRecentLists().GetTextHistory(9)->SetChanged(true); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Config config;
        ASSERT_TRUE(Read(config));
        Plant(c.plant);
        EXPECT_TRUE(Write(config, c.what));
        EXPECT_EQ(Scalar(c.count_planted), "1") << "unchanged, so not written";
        EXPECT_TRUE(Write(config, ConfigSerialiser::s_writeEverything));
        EXPECT_EQ(Scalar(c.count_planted), "1") << "a write of everything writes no clean table";

        c.change(config);
        EXPECT_TRUE(Write(config, c.what));
        EXPECT_EQ(Scalar(c.count_planted), std::to_string(c.kept_by_rewrite))
            << "changed, so rewritten";
        Plant(c.plant);
        EXPECT_TRUE(Write(config, c.what));
        EXPECT_EQ(Scalar(c.count_planted), std::to_string(c.kept_by_rewrite + 1))
            << "the write cleared the flag";
        // The planted row goes again before the next case: "SELECT count(*) FROM ..." becomes
        // "DELETE FROM ...".
        Plant("DELETE" +
              std::string(c.count_planted).substr(std::string("SELECT count(*)").size()));
    }
}

TEST_F(StoredTablesTest, EveryListAndHistoryComesBackUnderItsOwnNumber)
{
    Config written;
    ASSERT_TRUE(Read(written));
    std::vector<int32_t> file_lists;
    std::vector<int32_t> histories;
    for (int32_t rec_type = 1; rec_type <= 17; ++rec_type)
    {
        const std::string n = std::to_string(rec_type);
        if (RecentFiles* list = written.GetRecentLists().GetRecentFiles(rec_type))
        {
            // Added last is front: the stored order is a.z80 (1) then b.z80 (2).
            list->Add("/list" + n + "/b \xF0\x9F\x98\x80.z80");
            list->Add("/list" + n + "/a\xC3\xA9.z80");
            file_lists.push_back(rec_type);
        }
        else if (TextHistory* history = written.GetRecentLists().GetTextHistory(rec_type))
        {
            history->Add("text " + n + " one");
            history->Add("text " + n + " \xE2\x82\xAC two");
            history->SetChanged(true);
            histories.push_back(rec_type);
        }
    }
    EXPECT_EQ(file_lists, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 8, 10, 15, 16}));
    EXPECT_EQ(histories, (std::vector<int32_t>{7, 9, 11, 12, 13, 14, 17}));
    ASSERT_TRUE(Write(written, ConfigSerialiser::s_writeRecent));
    EXPECT_EQ(Query("SELECT rec_order, rec_filename FROM recent WHERE rec_type=4 ORDER BY "
                    "rec_order;"),
              (Rows{{"1", "/list4/a\xC3\xA9.z80"}, {"2", "/list4/b \xF0\x9F\x98\x80.z80"}}));

    Config read;
    ASSERT_TRUE(Read(read));
    for (int32_t rec_type = 1; rec_type <= 17; ++rec_type)
    {
        SCOPED_TRACE(rec_type);
        if (const RecentFiles* list = read.GetRecentLists().GetRecentFiles(rec_type))
        {
            EXPECT_EQ(list->GetEntries(),
                      written.GetRecentLists().GetRecentFiles(rec_type)->GetEntries());
            EXPECT_FALSE(list->IsChanged());
        }
        else if (const TextHistory* history = read.GetRecentLists().GetTextHistory(rec_type))
        {
            EXPECT_EQ(history->GetTexts(),
                      written.GetRecentLists().GetTextHistory(rec_type)->GetTexts());
            EXPECT_FALSE(history->IsChanged());
        }
    }

    // A list emptied by failed loads is stored as no rows; the others keep theirs.
    RecentFiles* tapes = read.GetRecentLists().GetRecentFiles(8);
    const std::deque<std::string> entries = tapes->GetEntries();
    for (const std::string& path : entries)
        tapes->Remove(path);
    ASSERT_TRUE(Write(read, ConfigSerialiser::s_writeRecent));
    EXPECT_EQ(Scalar("SELECT count(*) FROM recent WHERE rec_type=8;"), "0");
    EXPECT_EQ(Scalar("SELECT count(*) FROM recent;"), std::to_string(2 * 16));
}

TEST_F(StoredTablesTest, ReadingReplacesFileListsButAddsBehindHistories)
{
    Config config;
    ASSERT_TRUE(Read(config));
    config.GetRecentLists().GetRecentFiles(1)->Add("/held/in/memory.z80");
    config.GetRecentLists().GetTextHistory(11)->Add("held");
    Plant("INSERT INTO recent VALUES(1, 1, '/stored.z80'), (11, 1, 'stored');");
    ASSERT_TRUE(Read(config));
    EXPECT_EQ(config.GetRecentLists().GetRecentFiles(1)->GetEntries(),
              std::deque<std::string>{"/stored.z80"});
    EXPECT_EQ(config.GetRecentLists().GetTextHistory(11)->GetTexts(),
              (std::deque<std::string>{"held", "stored"}));
}

TEST_F(StoredTablesTest, ProfilesAreReadIntoTheChoicesAndMissingOnesAreCreated)
{
    Plant("DELETE FROM profile;"
          "INSERT INTO profile VALUES"
          "('Default', 'Tolquin Keyboard', 0, '2024-01-02T03:04:05Z', "
          "'Left:Z,Right:X,Up:K,Down:M,B1:N,B2:B'),"
          "('Pad', 'Gamepad', 1, '2024-01-02T03:04:05Z', 'Left:O,Right:P,Up:Q,Down:A'),"
          "('Odd', 'Gamepad', 99, '2024-01-02T03:04:05Z', 'Left:O'),"
          "('', 'Gamepad', 0, 'c', 'Left:O'), ('NoController', '', 0, 'c', 'Left:O'),"
          "('NoDate', 'G', 0, '', 'Left:O'), ('NoKeys', 'G', 0, 'c', ''),"
          "('NullKeys', 'G', 0, 'c', NULL);"
          "INSERT OR REPLACE INTO guiconfig VALUES('ControllerP1Profile', 'Pad');"
          "DELETE FROM guiconfig WHERE cfg_key='ControllerP2Profile';");
    Config config;
    ASSERT_TRUE(Read(config));
    ProfileManager& profiles = config.GetProfiles();
    EXPECT_FALSE(profiles.IsChanged());

    std::vector<std::string> names;
    for (const auto& [name, controllers] : profiles.GetProfiles())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Default", "Odd", "Pad"}));

    const ControllerProfile* keyboard = profiles.GetSelections()[0].profile;
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard, profiles.FindProfile("", "Tolquin Keyboard"));
    EXPECT_EQ(keyboard->buttons, (std::vector<std::string>{"N", "B"}))
        << "the one-button rule applies only to a reset";
    EXPECT_EQ(keyboard->created, "2024-01-02T03:04:05Z");

    const ControllerProfile* pad = profiles.FindProfile("Pad", "Gamepad");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->buttons, (std::vector<std::string>{"Fire"}));
    EXPECT_EQ(pad->emulatedJoystick, static_cast<EmulatedJoystick>(1));
    EXPECT_EQ(profiles.FindProfile("Odd", "Gamepad")->emulatedJoystick,
              static_cast<EmulatedJoystick>(99))
        << "kept as stored";

    EXPECT_EQ(profiles.GetChoices()[0].profileName, "Default");
    EXPECT_EQ(profiles.GetChoices()[1].profileName, "Pad");
    EXPECT_EQ(profiles.GetChoices()[2].profileName, "Default") << "a missing key keeps Default";
    EXPECT_EQ(profiles.GetSelections()[1].profile, nullptr) << "reading selects nothing";

    // A keyboard choice without a stored profile gets one made with the keyboard's reset keys.
    profiles.GetChoices()[0].profileName = "Mine";
    ControllerProfile* mine = profiles.SelectKeyboardProfile();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine, profiles.FindProfile("Mine", "Tolquin Keyboard"));
    EXPECT_EQ(mine->ToString(), "Left:O,Right:P,Up:Q,Down:A,B1:M");
    EXPECT_EQ(profiles.GetSelections()[0].profile, mine);

    const std::vector<std::string> dump = profiles.GetDumpLines();
    EXPECT_NE(
        std::find(dump.begin(), dump.end(), "[PRFM]   Controller 1 using profile \"Pad\" on \"\""),
        dump.end());
    EXPECT_NE(std::find(dump.begin(), dump.end(), "[PRFM] Profile Name: Mine"), dump.end());
}

TEST_F(StoredTablesTest, ProfilesWrittenBackReadTheSame)
{
    Config config;
    ASSERT_TRUE(Read(config));
    ProfileManager& profiles = config.GetProfiles();
    ControllerProfile* pad = profiles.GetOrCreateProfile("Pad", "Gamepad");
    ASSERT_EQ(pad->Parse(true, "Left:Z,Right:X,Up:K,Down:M,B1:Fire,B2:N"), TQError::ok);
    pad->emulatedJoystick = static_cast<EmulatedJoystick>(2);
    profiles.GetOrCreateProfile("Pad", "Other pad");
    profiles.GetChoices()[2].profileName = "Pad";
    profiles.SetChanged(true);
    ASSERT_TRUE(Write(config, ConfigSerialiser::s_writeProfiles));
    EXPECT_FALSE(profiles.IsChanged());
    const std::vector<std::string> before = profiles.GetDumpLines();

    Config again;
    ASSERT_TRUE(Read(again));
    EXPECT_EQ(again.GetProfiles().GetDumpLines(), before);
}

TEST_F(StoredTablesTest, PerRecordFlagsWriteOnlyTheirRecords)
{
    Config written;
    ASSERT_TRUE(Read(written));
    auto& windows = written.GetWindowPlacements();
    windows[2] = {-5, 7, 640, 480, 3, false, true};
    windows[5] = {1, 1, 1, 1, 1, false, false};
    auto& roms = written.GetROMSettings();
    roms[19] = {"/roms/\xF0\x9F\x98\x80.rom", "", "/l.lst", -1, true, false, true, true};
    roms[4] = {"/not/written.rom", "", "", 0, true, false, false, false};
    written.GetDebugMemoryTabs()[3] = {"t", "hl+1", "", "", "", 0xFFFF, true, true};
    written.GetDebugMemoryTabs()[8] = {"u", "", "", "", "", 0, false, false};
    ASSERT_TRUE(Write(written, ConfigSerialiser::s_writeEverything));
    EXPECT_FALSE(windows[2].changed);
    EXPECT_FALSE(roms[19].changed);

    EXPECT_EQ(Query("SELECT win_id FROM windows;"), (Rows{{"2"}}));
    EXPECT_EQ(Query("SELECT rom_type FROM rom;"), (Rows{{"19"}}));
    EXPECT_EQ(Query("SELECT dmt_tabnum FROM dbgmemorytab ORDER BY 1;"), (Rows{{"3"}, {"8"}}))
        << "one changed tab rewrites the whole table";

    Config read;
    ASSERT_TRUE(Read(read));
    WindowPlacement window = windows[2];
    window.loaded = true;
    EXPECT_EQ(read.GetWindowPlacements()[2], window);
    EXPECT_EQ(read.GetWindowPlacements()[5], WindowPlacement{});
    EXPECT_EQ(read.GetROMSettings()[19], roms[19]);
    EXPECT_EQ(read.GetROMSettings()[4], ROMSettings{});
    DebugMemoryTabRecord tab = written.GetDebugMemoryTabs()[3];
    tab.changed = false;
    EXPECT_EQ(read.GetDebugMemoryTabs().at(3), tab);
    EXPECT_EQ(read.GetDebugMemoryTabs().at(8).tabName, "u");
}

TEST_F(StoredTablesTest, CustomisationsAreFoundByTheirDigestAfterAReadAndAnEmptyTableHasNone)
{
    const std::string digest_a = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    const std::string digest_b = "a9993e364706816aba3e25717850c26c9cd0d89d";
    Config written;
    ASSERT_TRUE(Read(written));
    written.GetSnapCustoms().Clear();
    written.SetSnapCustom({digest_b, "B", MachineModel::zx81, 0, "", false});
    written.SetSnapCustom({digest_a, "A", MachineModel::none, 0x21, "Pad", true});
    ASSERT_TRUE(Write(written, ConfigSerialiser::s_writeEverything));

    Config read;
    ASSERT_TRUE(Read(read));
    EXPECT_EQ(read.GetSnapCustoms().GetRecords(), written.GetSnapCustoms().GetRecords());
    const SnapCustomRecord* found = read.GetSnapCustoms().Find(digest_a);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->peripherals, 0x21);
    EXPECT_EQ(found->profile, "Pad");
    EXPECT_EQ(read.GetSnapCustoms().Find(digest_a.substr(0, 39)), nullptr);

    Plant("DELETE FROM snapcustom;");
    Config emptied;
    ASSERT_TRUE(Read(emptied));
    EXPECT_TRUE(emptied.GetSnapCustoms().GetRecords().empty()) << "the built-in records go too";
    EXPECT_FALSE(emptied.GetSnapCustoms().IsChanged());
}

} // namespace
