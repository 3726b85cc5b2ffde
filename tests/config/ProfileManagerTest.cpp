/*
 * Checks ProfileManager's state after a reset, its keyboard selection, lookup against creation,
 * the form of creation times, and its log and dump lines. Records sit in a map by profile name and
 * then controller name. The choices hold names, while the selections point straight at records in
 * that map, so many checks compare addresses and not just contents. SelectKeyboardProfile connects
 * the two by turning the name chosen in slot 0 into a record, creating it if needed. The log tests
 * change the level variable after the manager is made, which works because the manager keeps
 * reading the variable it was given.
 */
#include "config/ProfileManager.h"

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/Config.h"
#include "foundation/Logger.h"
#include "foundation/TolqyLogEmitter.h"

namespace
{

// Writes into a vector owned by someone else, which must outlive the emitter.
class CapturingEmitter : public TolqyLogEmitter
{
public:
    explicit CapturingEmitter(std::vector<std::string>& lines) : TolqyLogEmitter(99), m_lines(lines)
    {
    }
    // Puts the severity's number before the text, so an expected line starting with "0 " also
    // checks the severity. The middle argument is dropped.
    void Emit(LogSeverity severity, const std::string&, const std::string& text) override
    {
        m_lines.push_back(std::to_string(static_cast<int32_t>(severity)) + " " + text);
    }

private:
    std::vector<std::string>& m_lines;
};

// The log level of the managers that log nothing the tests look at.
constexpr int32_t kQuietLevel = 0;

// Sends the process logger's lines to a vector for the test's lifetime, and sets the controller
// log level a manager was made with to the one the test asks for.
class LevelLogCapture
{
public:
    // Taking the level by reference lets a test build its manager quietly first. The selection
    // made during construction is then neither logged nor captured, and only later calls show up.
    LevelLogCapture(int32_t& log_level, int32_t level)
    {
        log_level = level;
        Logger::Get().AddEmitter(std::make_unique<CapturingEmitter>(m_lines));
    }
    // The logger owns the emitter, which refers to m_lines. Destroying the logger in the
    // destructor's body ends that use before m_lines itself goes, and the next capture starts
    // without this emitter.
    ~LevelLogCapture() { Logger::Destroy(); }
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
};

const std::string kKeyboard(ProfileManager::kKeyboardControllerName);
// The six-digit fraction is optional because a time that falls on a whole second is written
// without one.
const std::regex kCreatedForm(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?Z)");

} // namespace

TEST(ProfileManagerTest, AResetManagerHoldsOnlyTheSelectedDefaultKeyboardProfile)
{
    auto manager = std::make_unique<ProfileManager>(kQuietLevel);
    // An extra record and a changed choice give the reset something to clear.
    manager->GetOrCreateProfile("Arcade", "Pad");
    manager->GetChoices()[1] = {"Arcade", "Pad"};
    manager->Reset();

    ASSERT_EQ(manager->GetProfiles().size(), 1u);
    const auto& controllers = manager->GetProfiles().at("Default");
    ASSERT_EQ(controllers.size(), 1u);
    const ControllerProfile& record = controllers.at(kKeyboard);
    EXPECT_EQ(record.ToString(), "Left:O,Right:P,Up:Q,Down:A,B1:M");
    EXPECT_EQ(record.emulatedJoystick, EmulatedJoystick::none);
    EXPECT_EQ(record.name, "Default");
    EXPECT_TRUE(std::regex_match(record.created, kCreatedForm)) << record.created;

    EXPECT_EQ(manager->GetSelections()[0].type, ControllerType::keyboard);
    // The selection must point at the record inside the map, not at a copy, or later edits to the
    // record would not reach it.
    EXPECT_EQ(manager->GetSelections()[0].profile, &record);
    EXPECT_EQ(manager->GetSelections()[1].type, ControllerType::controller1);
    EXPECT_EQ(manager->GetSelections()[1].profile, nullptr);
    EXPECT_EQ(manager->GetSelections()[2].type, ControllerType::controller2);
    EXPECT_EQ(manager->GetSelections()[2].profile, nullptr);

    EXPECT_EQ(manager->GetChoices()[0].profileName, "Default");
    EXPECT_EQ(manager->GetChoices()[0].controllerName, kKeyboard);
    // Both controller slots get the default profile name but no controller name, and so have no
    // record to point at.
    for (std::size_t i : {1u, 2u})
    {
        EXPECT_EQ(manager->GetChoices()[i].profileName, "Default");
        EXPECT_EQ(manager->GetChoices()[i].controllerName, "");
    }
    EXPECT_FALSE(manager->IsChanged());
}

TEST(ProfileManagerTest, EachConfigurationHasItsOwnManager)
{
    Config first;
    Config second;
    EXPECT_NE(&first.GetProfiles(), &second.GetProfiles());
    EXPECT_NE(first.GetProfiles().GetSelections()[0].profile, nullptr);
    // Changes one configuration only. State shared between managers would show up as "Pad" in the
    // second one too.
    first.GetProfiles().ChooseProfileName(ControllerType::controller1, "Pad");
    EXPECT_EQ(second.GetProfiles().GetChoices()[1].profileName, "Default");
}

TEST(ProfileManagerTest, SelectingTheKeyboardProfileGivesItOneButton)
{
    auto manager = std::make_unique<ProfileManager>(kQuietLevel);

    // A stored keyboard row read after the reset keeps its two buttons...
    ControllerProfile* stored = manager->GetOrCreateProfile("Default", kKeyboard);
    ASSERT_EQ(stored->Parse(false, "Left:Z,Right:X,Up:K,Down:M,B1:N,B2:B"), TQError::ok);
    EXPECT_EQ(manager->GetSelections()[0].profile, stored);
    EXPECT_EQ(stored->buttons.size(), 2u);

    // ...until the keyboard profile is selected again.
    EXPECT_EQ(manager->SelectKeyboardProfile(), stored);
    // Selecting again trims the same record in place: the directions and B1:N stay and B2:B is
    // dropped.
    EXPECT_EQ(stored->ToString(), "Left:Z,Right:X,Up:K,Down:M,B1:N");

    // A chosen name without a record makes one with the keyboard's keys.
    manager->GetChoices()[0].profileName = "Arcade";
    // The keyboard slot moves to the new record, while the earlier "Default" record stays in the
    // map.
    ControllerProfile* arcade = manager->SelectKeyboardProfile();
    ASSERT_NE(arcade, nullptr);
    EXPECT_NE(arcade, stored);
    EXPECT_EQ(manager->FindProfile("Arcade", kKeyboard), arcade);
    EXPECT_EQ(arcade->ToString(), "Left:O,Right:P,Up:Q,Down:A,B1:M");
    EXPECT_EQ(manager->GetSelections()[0].profile, arcade);
    EXPECT_EQ(manager->GetChoices()[0].controllerName, kKeyboard);
}

TEST(ProfileManagerTest, FindAndGetOrCreate)
{
    auto manager = std::make_unique<ProfileManager>(kQuietLevel);
    ControllerProfile* keyboard_default = manager->FindProfile("Default", kKeyboard);
    ASSERT_NE(keyboard_default, nullptr);
    // An empty profile name is looked up as "Default". Both the profile name and the controller
    // name are otherwise matched with regard to case.
    EXPECT_EQ(manager->FindProfile("", kKeyboard), keyboard_default);
    EXPECT_EQ(manager->FindProfile("default", kKeyboard), nullptr);
    EXPECT_EQ(manager->FindProfile("Default", "tolquin keyboard"), nullptr);
    EXPECT_EQ(manager->FindProfile("Default", "Pad"), nullptr);

    // An empty name is kept as it is when creating.
    ControllerProfile* unnamed = manager->GetOrCreateProfile("", kKeyboard);
    EXPECT_NE(unnamed, keyboard_default);
    EXPECT_EQ(unnamed->name, "");
    EXPECT_EQ(manager->GetProfiles().size(), 2u);
    // Lookup still turns "" into "Default", so the record created under the empty name is not
    // found this way.
    EXPECT_EQ(manager->FindProfile("", kKeyboard), keyboard_default);

    // An existing record keeps its keys and joystick but is renamed and renewed.
    ControllerProfile* pad = manager->GetOrCreateProfile("Arcade", "Pad");
    ASSERT_EQ(pad->Parse(true, "Left:5,Right:8,Up:7,Down:6,B1:0"), TQError::ok);
    pad->emulatedJoystick = EmulatedJoystick::kempston;
    // The odd value makes the renewal visible: afterwards the field must have the proper time form
    // again.
    pad->created = "old";
    EXPECT_EQ(manager->GetOrCreateProfile("Arcade", "Pad"), pad);
    EXPECT_EQ(pad->ToString(), "Left:5,Right:8,Up:7,Down:6,B1:0");
    EXPECT_EQ(pad->emulatedJoystick, EmulatedJoystick::kempston);
    EXPECT_TRUE(std::regex_match(pad->created, kCreatedForm)) << pad->created;

    // Selections point into the maps and survive later insertions.
    for (int i = 0; i < 50; ++i)
        manager->GetOrCreateProfile("P" + std::to_string(i), "Pad");
    EXPECT_EQ(manager->GetSelections()[0].profile, keyboard_default);
    EXPECT_EQ(keyboard_default->name, "Default");
}

TEST(ProfileManagerTest, CreatedTimeForm)
{
    using namespace std::chrono;
    struct Case
    {
        sys_time<microseconds> time;
        const char* text;
    };
    const sys_days day = year{2024} / March / 5;
    // The fraction is either six digits or absent, so one microsecond gives ".000001". A time just
    // before 1970 must be rounded down to its second: rounding towards zero would split -1
    // microsecond into second 0 and a negative fraction instead of 23:59:59.999999.
    const Case cases[] = {
        {day + hours{17} + minutes{4} + seconds{9} + microseconds{123456},
         "2024-03-05T17:04:09.123456Z"},
        {day + hours{17} + minutes{4} + seconds{9}, "2024-03-05T17:04:09Z"},
        {day + microseconds{1}, "2024-03-05T00:00:00.000001Z"},
        {sys_days{year{1970} / January / 1}, "1970-01-01T00:00:00Z"},
        {sys_days{year{1970} / January / 1} - microseconds{1}, "1969-12-31T23:59:59.999999Z"},
        {sys_days{year{2000} / February / 29} + hours{23} + minutes{59} + seconds{59},
         "2000-02-29T23:59:59Z"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ProfileManager::FormatCreatedTime(c.time), c.text);
    }
}

TEST(ProfileManagerTest, SelectionIsLoggedFromLevelThree)
{
    struct Case
    {
        int32_t level;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {2, {}},
        {3,
         {"0 [PRFM] Selecting profile \"Default\" for Keyboard, with controller name \"Tolquin "
          "Keyboard\"...",
          "0 [PRFM]   The profile does not exist; Creating one."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        int32_t level = kQuietLevel;
        auto manager = std::make_unique<ProfileManager>(level);
        LevelLogCapture capture(level, c.level);
        // Reset empties the records before it selects the keyboard profile, which is why level 3
        // reports that the profile does not exist.
        manager->Reset();
        EXPECT_EQ(capture.Lines(), c.lines);
    }

    int32_t level = kQuietLevel;
    auto manager = std::make_unique<ProfileManager>(level);
    LevelLogCapture capture(level, 4);
    // Without a reset the record made at construction is still there, so the second line differs
    // from the one above. Level 4 shows that the messages also appear above the threshold.
    manager->SelectKeyboardProfile();
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"0 [PRFM] Selecting profile \"Default\" for Keyboard, with "
                                        "controller name \"Tolquin Keyboard\"...",
                                        "0 [PRFM]   The profile exists; Using that."}));
}

TEST(ProfileManagerTest, DumpListsProfilesInNameOrderAndTheChoices)
{
    int32_t level = kQuietLevel;
    auto manager = std::make_unique<ProfileManager>(level);
    // Creation times are set by hand because the real ones would change with each run.
    manager->FindProfile("Default", kKeyboard)->created = "2024-03-05T17:04:09Z";
    // Pad 2 is added before Pad 1, so the expected order can only come from sorting by name. Pad 2
    // is never parsed and therefore shows "n/a" beside the default keys.
    ControllerProfile* pad2 = manager->GetOrCreateProfile("Arcade", "Pad 2");
    ControllerProfile* pad1 = manager->GetOrCreateProfile("Arcade", "Pad 1");
    ASSERT_EQ(pad1->Parse(true, "Left:5,Right:8,Up:7,Down:6,B1:0"), TQError::ok);
    pad1->emulatedJoystick = EmulatedJoystick::sinclair_port1;
    pad1->created = "2025-01-02T03:04:05.000006Z";
    pad2->created = "2025-01-02T03:04:06Z";
    // The closing lines of the dump come from the choices, so setting names here is enough and no
    // selection has to be made.
    manager->GetChoices()[1] = {"Arcade", "Pad 1"};

    const std::vector<std::string> expected = {
        "[PRFM] >>> Start profiles dump",
        "[PRFM] Profile Name: Arcade",
        "[PRFM] ",
        "[PRFM]     Controller Name: Pad 1",
        "[PRFM]          Definition: Left:5,Right:8,Up:7,Down:6,B1:0",
        "[PRFM]   Emulated Joystick: Sinclair Interface 2, Port 1",
        "[PRFM]                Keys: Left:5,Right:8,Up:7,Down:6,B1:0",
        "[PRFM]          Created On: 2025-01-02T03:04:05.000006Z",
        "[PRFM] ",
        "[PRFM]     Controller Name: Pad 2",
        "[PRFM]          Definition: n/a",
        "[PRFM]   Emulated Joystick: None",
        "[PRFM]                Keys: Left:O,Right:P,Up:Q,Down:A,B1:M",
        "[PRFM]          Created On: 2025-01-02T03:04:06Z",
        "[PRFM] ",
        "[PRFM] Profile Name: Default",
        "[PRFM] ",
        "[PRFM]     Controller Name: Tolquin Keyboard",
        "[PRFM]          Definition: n/a",
        "[PRFM]   Emulated Joystick: None",
        "[PRFM]                Keys: Left:O,Right:P,Up:Q,Down:A,B1:M",
        "[PRFM]          Created On: 2024-03-05T17:04:09Z",
        "[PRFM] ",
        "[PRFM] Selected profiles:",
        "[PRFM]   Keyboard using profile \"Default\" on \"Tolquin Keyboard\"",
        "[PRFM]   Controller 1 using profile \"Arcade\" on \"Pad 1\"",
        "[PRFM]   Controller 2 using profile \"Default\" on \"\"",
        "[PRFM] <<< End profiles dump",
    };
    EXPECT_EQ(manager->GetDumpLines(), expected);

    // Dump writes its lines even at level 0, where selecting a profile logs nothing.
    LevelLogCapture capture(level, 0);
    manager->Dump();
    ASSERT_EQ(capture.Lines().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(capture.Lines()[i], "0 " + expected[i]);
}
