#include "config/TextHistory.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(TextHistoryTest, AddDropsTheOldestWhenFull)
{
    TextHistory history(100);
    for (int i = 1; i <= 150; ++i)
        history.Add("t" + std::to_string(i));
    ASSERT_EQ(history.GetCount(), 100u);
    EXPECT_EQ(history.GetTexts().front(), "t51");
    EXPECT_EQ(history.GetTexts().back(), "t150");
    EXPECT_FALSE(history.IsChanged()); // adding is not a change to be stored

    TextHistory small(2);
    small.Add("a");
    small.Add("a");
    small.Add("b");
    EXPECT_EQ(std::vector<std::string>(small.GetTexts().begin(), small.GetTexts().end()),
              (std::vector<std::string>{"a", "b"}));

    TextHistory none(0);
    none.Add("a");
    EXPECT_EQ(none.GetCount(), 0u);
}

TEST(TextHistoryTest, StoredTextsAreCutAtNulAndAtTheLengthLimit)
{
    const std::string exact(4096, 'x');
    std::string long_text;
    for (int i = 0; i < 4097; ++i)
        long_text += static_cast<char>('a' + i % 26);
    const std::string prefix = "--Truncated as was 4097 bytes in length:";
    ASSERT_EQ(prefix.size(), 40u);
    const std::string huge(100000, 'y');
    const std::string huge_prefix = "--Truncated as was 100000 bytes in length:";

    struct Case
    {
        const char* name;
        std::string stored;
        std::string kept;
    };
    const Case cases[] = {
        {"short text", "print 1", "print 1"},
        {"empty text", "", ""},
        {"a NUL ends the text", std::string("ab\0cd", 5), "ab"},
        {"4096 bytes stay whole", exact, exact},
        {"4097 bytes are cut", long_text, prefix + long_text.substr(0, 4056)},
        {"a long text with a NUL inside the limit", exact + std::string(1, '\0') + exact, exact},
        {"far longer text", huge, huge_prefix + huge.substr(0, 4096 - huge_prefix.size())},
        {"a character across the cut is left out",
         std::string(4055, 'a') + "\xe2\x82\xac" + std::string(142, 'b'),
         "--Truncated as was 4200 bytes in length:" + std::string(4055, 'a')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextHistory history(20);
        history.AddStored(c.stored);
        ASSERT_EQ(history.GetCount(), 1u);
        EXPECT_EQ(history.GetTexts().front(), c.kept);
        EXPECT_LE(history.GetTexts().front().size(), TextHistory::kMaxStoredLength);
    }
}

TEST(TextHistoryTest, StoredTextsGoBehindWhatTheHistoryHolds)
{
    TextHistory history(3);
    history.Add("old");
    history.AddStored("r1");
    history.AddStored("r2");
    history.AddStored("r3");
    EXPECT_EQ(std::vector<std::string>(history.GetTexts().begin(), history.GetTexts().end()),
              (std::vector<std::string>{"r1", "r2", "r3"}));
}
