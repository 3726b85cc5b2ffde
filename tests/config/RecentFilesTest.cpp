/*
 * Checks RecentFiles, a list of at most ten paths with the newest in front, and the two functions
 * that map a file class or a script name to a list number. Add puts a path in front and Append
 * puts it at the end, and both treat paths that IsSamePath finds equal as one entry. Changes are
 * also recorded, so one run can replay its own with Apply on a list that another run has stored
 * meanwhile. The changed flag is separate from that record and is cleared with SetChanged.
 */
#include "config/RecentFiles.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

std::vector<std::string> Entries(const RecentFiles& list)
{
    return {list.GetEntries().begin(), list.GetEntries().end()};
}

// Append keeps the order given, where Add would reverse it. The flag is cleared at the end so that
// a later IsChanged reflects only what the test itself does.
RecentFiles ListOf(const std::vector<std::string>& paths)
{
    RecentFiles list;
    for (const std::string& path : paths)
        list.Append(path);
    list.SetChanged(false);
    return list;
}

// Both ends are included: 1 to 10 gives f1 to f10, exactly a full list.
std::vector<std::string> Numbered(int from, int to)
{
    std::vector<std::string> paths;
    for (int i = from; i <= to; ++i)
        paths.push_back("f" + std::to_string(i));
    return paths;
}

} // namespace

TEST(RecentFilesTest, PathEquality)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    // Either separator, or a run of them, counts as one, but letters must match in case. A drive
    // without a separator after it, as in "C:a.tap", is a different path from "C:/a.tap".
    const Case cases[] = {
        {"C:\\games\\a.tap", "C:/games//a.tap", true},
        {"C:\\games\\a.tap", "C:\\Games\\a.tap", false},
        {"/home/u/a.tap", "/home/u/a.tap", true},
        {"/home//u///a.tap", "\\home\\u\\a.tap", true},
        {"/home/u/a.tap", "home/u/a.tap", false}, // a root against a relative path
        {"dir/a.tap", "dir/a.tap/", false},       // a trailing separator is an element of its own
        {"dir/a.tap//", "dir\\a.tap\\", true},
        {"C:a.tap", "C:/a.tap", false},
        {"\\\\server\\share\\a", "\\\\server\\share\\a", true},
        {"\\\\server\\share\\a", "//server/share/a",
         false}, // share prefixes match code unit for unit
        {"//server/share/a", "//server//share/a", true},
        {"", "", true},
        {"a", "", false},
        {"a.tap", "a.ta", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        // Each pair is compared in both directions, since equality must not depend on which path
        // comes first.
        EXPECT_EQ(RecentFiles::IsSamePath(c.a, c.b), c.same);
        EXPECT_EQ(RecentFiles::IsSamePath(c.b, c.a), c.same);
    }
}

TEST(RecentFilesTest, AddPutsThePathFirst)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> before;
        const char* added;
        std::vector<std::string> after;
    };
    std::vector<std::string> full = Numbered(1, 10);
    // With ten entries already there, the new path pushes out f10 at the end, leaving "new" and
    // then f1 to f9.
    std::vector<std::string> full_plus_new = Numbered(1, 9);
    full_plus_new.insert(full_plus_new.begin(), "new");
    std::vector<std::string> full_moved = Numbered(1, 10);
    // Position 6 holds f7, because f1 is at position 0.
    full_moved.erase(full_moved.begin() + 6);
    full_moved.insert(full_moved.begin(), "f7");

    const Case cases[] = {
        {"empty list", {}, "a", {"a"}},
        {"new path goes in front", {"a", "b"}, "c", {"c", "a", "b"}},
        {"a path already there moves to the front", {"a", "b", "c"}, "c", {"c", "a", "b"}},
        {"the new text replaces an equal entry",
         {"a", "C:\\x\\b.tap"},
         "C:/x//b.tap",
         {"C:/x//b.tap", "a"}},
        {"already first", {"a", "b"}, "a", {"a", "b"}},
        {"an eleventh path drops the oldest", full, "new", full_plus_new},
        {"a path of a full list moves without dropping", full, "f7", full_moved},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecentFiles list = ListOf(c.before);
        list.Add(c.added);
        EXPECT_EQ(Entries(list), c.after);
        // The flag is set even when the path was already first and the order stays the same.
        EXPECT_TRUE(list.IsChanged());
    }
}

TEST(RecentFilesTest, AppendIgnoresDuplicatesAndAFullList)
{
    RecentFiles list;
    // Of these fourteen rows the second "a" is a duplicate, while "A" counts as another path. The
    // row "h" is the tenth accepted, so "i", "j" and "k" find the list full.
    const std::vector<std::string> rows = {"a", "b", "A", "a", "dir//b", "c", "d",
                                           "e", "f", "g", "h", "i",      "j", "k"};
    for (const std::string& row : rows)
        list.Append(row);
    EXPECT_EQ(Entries(list),
              (std::vector<std::string>{"a", "b", "A", "dir//b", "c", "d", "e", "f", "g", "h"}));
    EXPECT_EQ(list.GetCount(), RecentFiles::kCapacity);
    EXPECT_TRUE(list.IsChanged());

    // An ignored Append must leave the flag alone, whether the list is full or the path is already
    // there.
    list.SetChanged(false);
    list.Append("z");
    list.Append("a");
    EXPECT_FALSE(list.IsChanged());
    EXPECT_EQ(list.GetCount(), 10u);
}

TEST(RecentFilesTest, RemoveTakesOutTheFirstEqualEntry)
{
    RecentFiles list = ListOf({"a", "dir/b", "c"});
    list.Remove("missing");
    EXPECT_FALSE(list.IsChanged());
    // The text differs from the stored "dir/b", but it is the same path under the list's equality,
    // so the entry goes.
    list.Remove("dir\\\\b");
    EXPECT_TRUE(list.IsChanged());
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "c"}));
    list.Remove("a");
    list.Remove("c");
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(RecentFilesTest, ThisRunsChangesReplayOnTheListAsAnotherRunStoredIt)
{
    // This run read {a, b}; meanwhile another run stored its own list.
    struct Case
    {
        const char* name;
        std::function<void(RecentFiles&)> changes;
        std::vector<std::string> stored;
        std::vector<std::string> merged;
    };
    const Case cases[] = {
        {"an add lands on top of the other run's add",
         [](RecentFiles& l) { l.Add("mine"); },
         {"theirs", "a", "b"},
         {"mine", "theirs", "a", "b"}},
        {"a removal takes out only what this run removed",
         [](RecentFiles& l) { l.Remove("b"); },
         {"theirs", "a", "b"},
         {"theirs", "a"}},
        {"adds and removals keep their order",
         [](RecentFiles& l)
         {
             // Replaying in order adds x and removes it again, then puts "a" in front even though
             // the other run's list no longer had it.
             l.Add("x");
             l.Remove("x");
             l.Add("a");
         },
         {"theirs", "b"},
         {"a", "theirs", "b"}},
        {"emptying the list empties it as stored, then later adds",
         [](RecentFiles& l)
         {
             l.RemoveAll();
             l.Add("fresh");
         },
         {"theirs", "a", "b"},
         {"fresh"}},
        {"a long run of changes stands as the list this run holds",
         [](RecentFiles& l)
         {
             // The last path added is f7, since 199 % 12 is 7, and the nine before it follow in
             // reverse. With this many changes the result replaces the stored list, so "theirs"
             // disappears.
             for (int i = 0; i < 200; ++i)
                 l.Add("f" + std::to_string(i % 12));
         },
         {"theirs"},
         {"f7", "f6", "f5", "f4", "f3", "f2", "f1", "f0", "f11", "f10"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecentFiles mine = ListOf({"a", "b"});
        c.changes(mine);
        EXPECT_TRUE(mine.IsChanged());
        // The record must not grow with the number of changes: even 200 adds have to stay within
        // this bound.
        EXPECT_LE(mine.GetChanges().size(), RecentFiles::kMaxChanges + RecentFiles::kCapacity);
        RecentFiles stored = ListOf(c.stored);
        stored.Apply(mine.GetChanges());
        EXPECT_EQ(Entries(stored), c.merged);
        // Once the changes are merged they are dropped, so that a later merge does not replay
        // them.
        mine.ForgetChanges();
        EXPECT_TRUE(mine.GetChanges().empty());
    }
}

TEST(RecentFilesTest, GetEntryAnswersNullPastTheEnd)
{
    const RecentFiles list = ListOf({"a", "b"});
    ASSERT_NE(list.GetEntry(1), nullptr);
    EXPECT_EQ(*list.GetEntry(1), "b");
    EXPECT_EQ(list.GetEntry(2), nullptr);
    // This is the largest index. A bounds check that added 1 to it would wrap round to 0 and let
    // it through.
    EXPECT_EQ(list.GetEntry(static_cast<std::size_t>(-1)), nullptr);
}

TEST(RecentFilesTest, FileClassesAndScriptNamesChooseTheirLists)
{
    struct Case
    {
        FileClass file_class;
        int32_t rec_type;
    };
    // The numbers 9 and -1 go to list 2, the same as unknown, so an unexpected class still gets a
    // usable list.
    const Case cases[] = {
        {FileClass::unknown, 2},
        {FileClass::snapshot, 1},
        {FileClass::tape, 8},
        {FileClass::mdrv, 3},
        {FileClass::disk, 6},
        {FileClass::poke, 4},
        {FileClass::script, 2},
        {FileClass::assembly, 10},
        {FileClass::screenshot, 16},
        {static_cast<FileClass>(9), 2},
        {static_cast<FileClass>(-1), 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.file_class));
        EXPECT_EQ(GetRecentTypeForFileClass(c.file_class), c.rec_type);
    }

    struct NameCase
    {
        const char* name;
        int32_t rec_type;
    };
    // Names must match exactly and in lower case, and anything else gives 0. "screenshot" gives 0
    // here although the file class of that name has list 16.
    const NameCase names[] = {
        {"snapshot", 1}, {"script", 2}, {"mdrv", 3},       {"poke", 4},     {"roll", 5},
        {"disk", 6},     {"tape", 8},   {"source", 10},    {"archive", 15}, {"Snapshot", 0},
        {"snap", 0},     {"", 0},       {"screenshot", 0},
    };
    for (const NameCase& c : names)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetRecentTypeForScriptName(c.name), c.rec_type);
    }
}
