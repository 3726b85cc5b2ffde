/*
 * Exercises the Config object: its factory state, the reset made by SetDefaults, and the rules by
 * which its maps and lists add, replace or ignore entries. Most tests build their own Config, so
 * they can run in any order; the last one uses a bare MessagesShown. Several containers carry a
 * changed flag that stays up until SetChanged(false), so the tests lower it at chosen points to
 * tell which later call raises it.
 */
#include "config/Config.h"

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/ConfigKeys.h"

namespace
{

// The two records that a fresh Config holds, in this order, and that SetDefaults puts back. They
// are written out here so the expected values do not come from the code under test.
const SnapCustomRecord kJungleFever{"3230c7bcb3b93a4564457ade419928150b8027b3",
                                    "Junglefever.rzx",
                                    MachineModel::spectrum48,
                                    8,
                                    "",
                                    false};
const SnapCustomRecord kChuckie{"160651476ae451adc1671b8e024a80c097971a97",
                                "Chuckie.rzx",
                                MachineModel::spectrum48,
                                8,
                                "",
                                false};

} // namespace

TEST(ConfigTest, ACopyOfTheValuesChangesApartFromTheConfiguration)
{
    auto config = std::make_unique<Config>();
    // The mask is set before the copy is taken, so 4 is there to be overwritten if the later write
    // of 8 to the copy reached the configuration.
    config->SetPeripheral(1, 4);
    ConfigValues copy = config->Values();
    // Negating the current value makes the two sides differ whatever the default is.
    copy.VerboseInformation = !config->VerboseInformation;
    copy.ArchiveFolder = "/elsewhere";
    copy.SetPeripheral(1, 8);
    copy.GetROMSettings()[3].romFile = "/roms/mine.rom";

    EXPECT_NE(config->VerboseInformation, copy.VerboseInformation);
    EXPECT_EQ(config->ArchiveFolder, "");
    // SetPeripheral takes the model as a plain number while GetMask takes the enum, hence the
    // cast.
    EXPECT_EQ(config->GetPeripherals().GetMask(static_cast<MachineModel>(1)), 4);
    EXPECT_EQ(config->GetROMSettings()[3].romFile, "");
    // The stores are the configuration's own, one each, whoever asks.
    EXPECT_EQ(&config->Stores().recent, &config->GetRecentLists());
    EXPECT_EQ(&config->Stores().profiles, &config->GetProfiles());
}

TEST(ConfigTest, AFreshObjectHoldsTheFactoryConfiguration)
{
    auto config = std::make_unique<Config>();
    EXPECT_EQ(config->GetKind(), 0);
    EXPECT_EQ(config->GetDatabase(), nullptr);
    EXPECT_EQ(config->EmulationSpeedPercent, 100u);
    EXPECT_EQ(config->PlaySelection, 0);
    EXPECT_EQ(config->PlayMode, 1);
    EXPECT_EQ(config->DisplayScale, 2.0);
    EXPECT_EQ(config->DebuggerLastPokeAddress, 16384);
    EXPECT_EQ(config->StartupModel, 9);
    EXPECT_TRUE(config->ArchiveFolder.empty());

    // The size is asserted, not just expected, because the next lines index both elements.
    ASSERT_EQ(config->GetSnapCustoms().GetRecords().size(), 2u);
    EXPECT_EQ(config->GetSnapCustoms().GetRecords()[0], kJungleFever);
    EXPECT_EQ(config->GetSnapCustoms().GetRecords()[1], kChuckie);
    EXPECT_EQ(config->GetSnippets().Find(1)->name, "Select A Random Game From Archive");
    // A snippet slot without a script still has an entry, so Find gives a placeholder name here
    // and not null.
    EXPECT_EQ(config->GetSnippets().Find(10)->name, "<Empty>");

    // Each list type in the table is either a file list or a text history. The getter for the
    // other sort must return null for it, so a caller has to pick the getter by isFileList.
    for (const RecentListInfo& info : kRecentLists)
    {
        SCOPED_TRACE(info.recType);
        if (info.isFileList)
        {
            ASSERT_NE(config->GetRecentLists().GetRecentFiles(info.recType), nullptr);
            EXPECT_EQ(config->GetRecentLists().GetTextHistory(info.recType), nullptr);
            EXPECT_EQ(config->GetRecentLists().GetRecentFiles(info.recType)->GetCount(), 0u);
            EXPECT_FALSE(config->GetRecentLists().GetRecentFiles(info.recType)->IsChanged());
        }
        else
        {
            ASSERT_NE(config->GetRecentLists().GetTextHistory(info.recType), nullptr);
            EXPECT_EQ(config->GetRecentLists().GetRecentFiles(info.recType), nullptr);
            EXPECT_EQ(config->GetRecentLists().GetTextHistory(info.recType)->GetCount(), 0u);
            // Type 7 keeps up to 100 texts, while the other histories keep 20.
            EXPECT_EQ(config->GetRecentLists().GetTextHistory(info.recType)->GetCapacity(),
                      info.recType == 7 ? 100u : 20u);
            EXPECT_FALSE(config->GetRecentLists().GetTextHistory(info.recType)->IsChanged());
        }
    }
    // Numbers that name no list of the requested sort give null instead of creating one.
    EXPECT_EQ(config->GetRecentLists().GetRecentFiles(0), nullptr);
    EXPECT_EQ(config->GetRecentLists().GetTextHistory(18), nullptr);

    for (const WindowPlacement& window : config->GetWindowPlacements())
        EXPECT_EQ(window, WindowPlacement({0, 0, 0, 0, 1, false, false}));
    for (const ROMSettings& rom : config->GetROMSettings())
        EXPECT_EQ(rom, ROMSettings{});
}

TEST(ConfigTest, SetDefaultsBringsBackTheFactoryState)
{
    auto config = std::make_unique<Config>();
    // Only the address matters: it gives a distinct non-null pointer that the test compares and
    // does not read through.
    int database_stand_in = 0;
    config->SetKind(1);
    config->SetDatabase(reinterpret_cast<Database*>(&database_stand_in));

    // These values differ from the factory ones, for example 250 against 100 percent and 3.5
    // against 2.0, so the reset has something to undo.
    config->EmulationSpeedPercent = 250;
    config->LateTimings = false;
    config->DisplayScale = 3.5;
    config->SrchFilter = "search";
    config->ArchiveFolder = "/games";
    config->LastSnippetViewed = 7;

    // The references taken here are used again after SetDefaults, so the reset must work on the
    // existing list objects and not replace them with new ones.
    RecentFiles& snapshots = *config->GetRecentLists().GetRecentFiles(1);
    snapshots.Add("a.sna");
    snapshots.SetChanged(false);
    TextHistory& history = *config->GetRecentLists().GetTextHistory(9);
    history.Add("print 1");
    TextHistory& empty_history = *config->GetRecentLists().GetTextHistory(7);

    config->GetPeripherals().SetChanged(
        false); // the factory reset sets the flag even on an empty map
    config->SetPeripheral(1, 4);
    config->GetPeripherals().SetChanged(false);
    // With the list emptied first, finding two records afterwards shows that the reset refills it.
    config->GetSnapCustoms().Clear();
    config->GetSnapCustoms().SetChanged(false);
    config->GetWindowPlacements()[3] = {10, 20, 300, 400, 2, true, true};
    config->GetMessagesShown().Add(5);
    config->GetMessagesShown().SetChanged(false);
    config->GetDebugMemoryTabs()[2].expression = "hl";
    config->GetROMSettings()[0] = {"my.rom", "my.sym", "my.lst", 3, true, true, true, true};
    ASSERT_TRUE(config->GetSnippets().Set(4, "mine", "print(4)"));
    config->GetSnippets().SetChanged(false);

    config->SetDefaults();

    // Goes through the key table, so a key added there is checked without editing this test.
    // Profile keys are skipped, and the key name is printed on a mismatch.
    for (const ConfigKey& key : kConfigKeys)
    {
        if (!key.IsProfileKey())
        {
            EXPECT_EQ(GetConfigValue(*config, key), GetFactoryValue(key)) << key.name;
        }
    }
    // The kind and the database pointer are not settings: the reset leaves both as they were set
    // above.
    EXPECT_EQ(config->GetKind(), 1);
    EXPECT_EQ(config->GetDatabase(), reinterpret_cast<Database*>(&database_stand_in));

    EXPECT_EQ(snapshots.GetCount(), 0u);
    EXPECT_TRUE(snapshots.IsChanged());
    EXPECT_FALSE(
        config->GetRecentLists().GetRecentFiles(8)->IsChanged()); // an empty list is left alone
    ASSERT_EQ(history.GetCount(), 1u);                            // histories keep their texts...
    EXPECT_TRUE(history.IsChanged());                             // ...and are written back
    EXPECT_FALSE(empty_history.IsChanged());

    EXPECT_TRUE(config->GetPeripherals().GetMasks().empty());
    EXPECT_TRUE(config->GetPeripherals().IsChanged());
    ASSERT_EQ(config->GetSnapCustoms().GetRecords().size(), 2u);
    EXPECT_EQ(config->GetSnapCustoms().GetRecords()[0], kJungleFever);
    EXPECT_TRUE(config->GetSnapCustoms().IsChanged());
    EXPECT_EQ(config->GetWindowPlacements()[3], WindowPlacement({0, 0, 0, 0, 1, false, false}));
    EXPECT_TRUE(config->GetMessagesShown().GetIds().empty());
    EXPECT_TRUE(config->GetMessagesShown().IsChanged());
    EXPECT_TRUE(config->GetDebugMemoryTabs().empty());
    EXPECT_EQ(config->GetROMSettings()[0], ROMSettings{});
    // Slot 4 was overwritten with "mine" above, so the factory name shows that the reset restores
    // built-in snippets.
    EXPECT_EQ(config->GetSnippets().Find(4)->name, "Print Address And r/w Value (Breakpoints)");
    EXPECT_TRUE(config->GetSnippets().IsChanged());
}

// The counterpart of the previous test, where a set holding id 5 was emptied and marked. With
// nothing to remove, the flag stays down.
TEST(ConfigTest, SetDefaultsLeavesTheFlagOfAnEmptyShownMessageSet)
{
    auto config = std::make_unique<Config>();
    config->GetMessagesShown().SetChanged(false);
    config->SetDefaults();
    EXPECT_FALSE(config->GetMessagesShown().IsChanged());
}

TEST(ConfigTest, SetPeripheralMarksTheMapOnlyWhenAMaskChanges)
{
    struct Step
    {
        uint32_t model;
        int32_t mask;
        bool changed;
    };
    // Each step starts from a cleared flag and the masks left by the steps before it.
    const Step steps[] = {
        {2, 0, false}, // a new model with mask 0 makes an entry but changes nothing
        {2, 0, false}, {2, 5, true},  {2, 5, false},  {2, 0, true},
        {1, 8, true},  {1, -1, true}, {1, -1, false},
    };
    // One Config serves all the steps, so their order matters: {2, 5} counts as a change the first
    // time because the mask was 0, and not the second time because it is already 5.
    auto config = std::make_unique<Config>();
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "model " << step.model << " mask " << step.mask);
        config->GetPeripherals().SetChanged(false);
        config->SetPeripheral(step.model, step.mask);
        EXPECT_EQ(config->GetPeripherals().IsChanged(), step.changed);
        // Using at() throws when the entry is absent, so the first step also proves that a mask of
        // 0 is stored.
        EXPECT_EQ(config->GetPeripherals().GetMasks().at(step.model), step.mask);
    }
    // Eight steps name only models 1 and 2, so repeated calls must overwrite an entry and not add
    // another.
    EXPECT_EQ(config->GetPeripherals().GetMasks().size(), 2u);
    EXPECT_EQ(config->GetPeripherals().GetMask(MachineModel::spectrum48), -1);
    EXPECT_EQ(config->GetPeripherals().GetMask(MachineModel::plus3), 0);

    // A set flag stays set when nothing changes.
    config->GetPeripherals().SetChanged(true);
    // Model 1 already holds -1 from the last step, so this call changes nothing and must not lower
    // the flag either.
    config->SetPeripheral(1, -1);
    EXPECT_TRUE(config->GetPeripherals().IsChanged());
}

TEST(ConfigTest, SetSnapCustomReplacesByDigestAndAppendsNewDigests)
{
    // Each variant departs from a factory record in one field, so a case shows the effect of that
    // field alone.
    SnapCustomRecord other_model = kChuckie;
    other_model.model = MachineModel::spectrum128;
    SnapCustomRecord other_profile = kJungleFever;
    other_profile.profile = "Cursor";
    SnapCustomRecord upper_digest = kChuckie;
    // The same digits as the digest of kChuckie with the letters in upper case, which counts as a
    // different digest.
    upper_digest.digest = "160651476AE451ADC1671B8E024A80C097971A97";
    const SnapCustomRecord fresh{
        "0000000000000000000000000000000000000001", "x.z80", MachineModel::none, 0, "", true};

    struct Case
    {
        const char* name;
        // A reference, so the records above must outlive the table.
        const SnapCustomRecord& record;
        bool changed;
        std::vector<SnapCustomRecord> after;
    };
    const Case cases[] = {
        {"an equal record changes nothing", kChuckie, false, {kJungleFever, kChuckie}},
        {"same digest, other model replaces in place",
         other_model,
         true,
         {kJungleFever, other_model}},
        {"same digest, other profile replaces", other_profile, true, {other_profile, kChuckie}},
        {"digests compare byte for byte",
         upper_digest,
         true,
         {kJungleFever, kChuckie, upper_digest}},
        {"a new digest goes to the end", fresh, true, {kJungleFever, kChuckie, fresh}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new Config for each case, so every expected list starts from the two factory records
        // and not from the result of the case before.
        auto config = std::make_unique<Config>();
        config->GetSnapCustoms().SetChanged(false);
        config->SetSnapCustom(c.record);
        EXPECT_EQ(config->GetSnapCustoms().IsChanged(), c.changed);
        // Vectors compare in order, so this also checks position: other_model must stay second,
        // and a new digest must come third.
        EXPECT_EQ(config->GetSnapCustoms().GetRecords(), c.after);
    }
}

TEST(ConfigTest, SnapCustomFindUsesTheWholeDigest)
{
    auto config = std::make_unique<Config>();
    const SnapCustomList& list = config->GetSnapCustoms();
    ASSERT_NE(list.Find(kChuckie.digest), nullptr);
    EXPECT_EQ(list.Find(kChuckie.digest)->displayName, "Chuckie.rzx");
    // The first 39 of the 40 characters: a prefix is not a match.
    EXPECT_EQ(list.Find(kChuckie.digest.substr(0, 39)), nullptr);
    EXPECT_EQ(list.Find(""), nullptr);
}

TEST(ConfigTest, MessagesShownKeepsEachIdOnce)
{
    MessagesShown shown;
    shown.Add(3);
    EXPECT_TRUE(shown.IsChanged());
    shown.SetChanged(false);
    // Adding an id that is already present leaves the flag down, so a repeat does not count as a
    // change.
    shown.Add(3);
    EXPECT_FALSE(shown.IsChanged());
    // Negative ids are accepted like others.
    shown.Add(-1);
    EXPECT_TRUE(shown.IsChanged());
    // The set is ordered by value, so -1 comes before 3 although it was added later.
    EXPECT_EQ(shown.GetIds(), (std::set<int32_t>{-1, 3}));
    EXPECT_TRUE(shown.Contains(3));
    EXPECT_FALSE(shown.Contains(4));
}
