#include "foundation/ControllerProfile.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(ControllerProfileTest, ANewRecordHasTheDefaultKeys)
{
    const ControllerKeyMap record;
    EXPECT_EQ(record.ToString(), "Left:O,Right:P,Up:Q,Down:A,B1:M");
    EXPECT_EQ(record.emulatedJoystick, EmulatedJoystick::none);
    EXPECT_FALSE(record.resolved);
    EXPECT_TRUE(record.name.empty());
    EXPECT_TRUE(record.created.empty());
}

TEST(ControllerProfileTest, ResetWithAndWithoutFire)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> buttons;
        bool use_fire;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"without fire: the single M", {"X", "Y", "Z"}, false, {"M"}},
        {"without fire from none", {}, false, {"M"}},
        {"with fire: every button becomes Fire", {"X", "Y", "Z"}, true, {"Fire", "Fire", "Fire"}},
        {"with fire from none: one Fire", {}, true, {"Fire"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ControllerProfile record;
        record.left = "Z";
        record.down = "K";
        record.buttons = c.buttons;
        record.resolved = true;
        record.Reset(c.use_fire);
        EXPECT_EQ(record.left, "O");
        EXPECT_EQ(record.right, "P");
        EXPECT_EQ(record.up, "Q");
        EXPECT_EQ(record.down, "A");
        EXPECT_EQ(record.buttons, c.after);
        EXPECT_FALSE(record.resolved);
    }
}

TEST(ControllerProfileTest, SetButtonCount)
{
    struct Case
    {
        int64_t count;
        std::size_t size;
        bool still_resolved;
    };
    const Case cases[] = {
        {1, 1, true}, // already that many: nothing happens
        {3, 3, false},   {0, 0, false},   {-4, 0, false},
        {64, 64, false}, {65, 64, false}, {1000, 64, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        ControllerProfile record;
        record.buttons = {"N"};
        record.resolved = true;
        record.SetButtonCount(c.count);
        ASSERT_EQ(record.buttons.size(), c.size);
        EXPECT_EQ(record.resolved, c.still_resolved);
        if (c.size >= 1)
        {
            EXPECT_EQ(record.buttons[0], "N");
        }
        for (std::size_t i = 1; i < c.size; ++i)
            EXPECT_EQ(record.buttons[i], "Fire");
    }
}

TEST(ControllerProfileTest, ParseAndToString)
{
    struct Case
    {
        const char* text;
        bool use_fire;
        TQError result;
        const char* keys; // ToString afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"Left:O,Right:P,Up:Q,Down:A,B1:M",                  false, TQError::ok,        "Left:O,Right:P,Up:Q,Down:A,B1:M"},
        {"Left:Z,Right:X,Up:K,Down:M,B1:N,B2:B",             false, TQError::ok,        "Left:Z,Right:X,Up:K,Down:M,B1:N,B2:B"},
        {"Down:6,Up:7,Left:5,Right:8",                       false, TQError::ok,        "Left:5,Right:8,Up:7,Down:6,B1:M"},
        {"Left:Z,Right:X,Up:K,Down:M",                       true,  TQError::ok,        "Left:Z,Right:X,Up:K,Down:M,B1:Fire,B2:Fire"}, // the reset keeps the count
        {"B3:SPACE",                                          false, TQError::ok,        "Left:O,Right:P,Up:Q,Down:A,B1:M,B2:Fire,B3:SPACE"},
        {"B1:X,B63:Y",                                        false, TQError::ok,        nullptr},
        {"B2:X,B1:Y",                                         false, TQError::ok,        "Left:O,Right:P,Up:Q,Down:A,B1:Y"}, // out of order cuts
        {"B0:X",                                              false, TQError::bad_param, "Left:O,Right:P,Up:Q,Down:A,B1:M"},
        {"B64:X",                                             false, TQError::bad_param, "Left:O,Right:P,Up:Q,Down:A,B1:M"},
        {"B1000:X,Left:L",                                    false, TQError::bad_param, "Left:L,Right:P,Up:Q,Down:A,B1:M"},
        {"B2147483647:X",                                     false, TQError::bad_param, "Left:O,Right:P,Up:Q,Down:A,B1:M"},
        {"B99999999999999999999:X",                           false, TQError::ok,        "Left:O,Right:P,Up:Q,Down:A,B1:M"}, // too large to read
        {"Bx:X,Left:L",                                       false, TQError::ok,        "Left:L,Right:P,Up:Q,Down:A,B1:M"},
        {"B2x:K",                                             false, TQError::ok,        "Left:O,Right:P,Up:Q,Down:A,B1:M,B2:K"},
        {"B:X",                                               false, TQError::bad_param, "Left:O,Right:P,Up:Q,Down:A,B1:M"},
        {"Fire:X",                                            false, TQError::bad_param, "Left:O,Right:P,Up:Q,Down:A,B1:M"},
        {"left:X",                                            false, TQError::bad_param, "Left:O,Right:P,Up:Q,Down:A,B1:M"},
        {"Left:L,,Up:U",                                      false, TQError::bad_param, "Left:L,Right:P,Up:U,Down:A,B1:M"}, // empty entry
        {"",                                                  false, TQError::bad_param, "Left:O,Right:P,Up:Q,Down:A,B1:M"},
        {"Left",                                              false, TQError::ok,        "Left:Left,Right:P,Up:Q,Down:A,B1:M"}, // no colon: name and value
        {"Left:a:b",                                          false, TQError::ok,        "Left:a:b,Right:P,Up:Q,Down:A,B1:M"},
        {"Left:",                                             false, TQError::ok,        "Left:,Right:P,Up:Q,Down:A,B1:M"},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ControllerProfile record;
        record.left = "stale";
        record.buttons = {"S1", "S2"};
        record.resolved = true;
        EXPECT_EQ(record.Parse(c.use_fire, c.text), c.result);
        EXPECT_FALSE(record.resolved);
        if (c.keys != nullptr)
        {
            EXPECT_EQ(record.ToString(), c.keys);
        }
    }
}

TEST(ControllerProfileTest, AJoystickTextWithoutButtonsGetsOneFireButton)
{
    ControllerProfile record;
    EXPECT_EQ(record.Parse(true, "Left:5,Right:8,Up:7,Down:6"), TQError::ok);
    EXPECT_EQ(record.ToString(), "Left:5,Right:8,Up:7,Down:6,B1:Fire");
}

TEST(ControllerProfileTest, ParseReadsBackEveryButtonCountToString)
{
    for (int count : {1, 2, 10, 63})
    {
        SCOPED_TRACE(count);
        ControllerProfile written;
        written.left = "5";
        written.right = "8";
        written.SetButtonCount(count);
        for (int i = 0; i < count; ++i)
            written.buttons[static_cast<std::size_t>(i)] = "K" + std::to_string(i);
        ControllerProfile read;
        EXPECT_EQ(read.Parse(false, written.ToString()), TQError::ok);
        EXPECT_EQ(read.buttons, written.buttons);
        EXPECT_EQ(read.ToString(), written.ToString());
    }

    ControllerProfile sixty_three;
    ASSERT_EQ(sixty_three.Parse(false, "B1:X,B63:Y"), TQError::ok);
    ASSERT_EQ(sixty_three.buttons.size(), 63u);
    EXPECT_EQ(sixty_three.buttons[0], "X");
    EXPECT_EQ(sixty_three.buttons[1], "Fire");
    EXPECT_EQ(sixty_three.buttons[62], "Y");
}

// Names become codes once per model: a lookup that counts its calls shows when they are worked
// out again.
TEST(ControllerProfileTest, ResolveOncePerModelAndAgainAfterEveryChange)
{
    ControllerProfile record;
    record.up = "Fire";
    record.buttons = {"Fire", "K"};
    int calls = 0;
    const ControllerProfile::KeyCodeLookup lookup = [&calls](std::string_view name)
    {
        ++calls;
        return static_cast<uint16_t>(name.size() == 1 ? name[0] : 127);
    };
    record.Resolve(MachineModel::jupiter_ace, lookup);
    EXPECT_TRUE(record.resolved);
    EXPECT_EQ(record.resolvedModel, MachineModel::jupiter_ace);
    EXPECT_EQ(record.resolvedDirections, (std::array<uint16_t, 4>{'O', 'P', 128, 'A'}));
    EXPECT_EQ(record.resolvedButtons, (std::vector<uint16_t>{128, 'K'}));
    EXPECT_EQ(calls, 4); // "Fire" never reaches the lookup

    record.Resolve(MachineModel::jupiter_ace, lookup);
    EXPECT_EQ(calls, 4);
    record.Resolve(MachineModel::spectrum48, lookup);
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(record.resolvedModel, MachineModel::spectrum48);

    record.SetButtonCount(3);
    EXPECT_FALSE(record.resolved);
    record.Resolve(MachineModel::spectrum48, lookup);
    EXPECT_EQ(record.resolvedButtons, (std::vector<uint16_t>{128, 'K', 128}));
    EXPECT_EQ(record.Parse(true, "Left:Space"), TQError::ok);
    EXPECT_FALSE(record.resolved);
    record.Resolve(MachineModel::spectrum48, lookup);
    EXPECT_EQ(record.resolvedDirections[0], 127);
    EXPECT_EQ(record.resolvedButtons, (std::vector<uint16_t>{128, 128, 128}));
}
