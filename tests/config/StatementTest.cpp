#include "config/Statement.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "config/DbConnection.h"

namespace
{

class StatementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &handle), SQLITE_OK);
        m_connection.SetHandle(handle);
        ASSERT_EQ(m_connection.Exec("CREATE TABLE t(a TEXT, b INTEGER, c TEXT, UNIQUE(a));"),
                  SQLITE_OK);
    }
    void TearDown() override { sqlite3_close_v2(m_connection.Handle()); }

    // typeof() and the text of what was bound to a TEXT-affinity column, the way a stored key
    // value would look.
    template <typename T> std::pair<std::string, std::string> StoreAndLook(const T& value)
    {
        EXPECT_EQ(m_connection.Exec("DELETE FROM t;"), SQLITE_OK);
        auto insert = m_connection.Prepare("INSERT INTO t(a, c) VALUES('k', ?);");
        EXPECT_TRUE(insert);
        insert->Bind(1, value);
        EXPECT_EQ(insert->Result(), SQLITE_OK);
        insert->Step();
        EXPECT_EQ(insert->State(), SQLITE_DONE);
        auto look = m_connection.Prepare("SELECT typeof(c), quote(c) FROM t;");
        look->Step();
        std::string type;
        std::string text;
        EXPECT_TRUE(look->ReadColumns(0, type, text));
        return {type, text};
    }

    DbConnection m_connection;
};

TEST_F(StatementTest, BoundValuesAreStoredAsTheEngineConvertsThemIntoText)
{
    // Through a TEXT column, as every configuration value is stored.
    EXPECT_EQ(StoreAndLook(true), std::make_pair(std::string("text"), std::string("'1'")));
    EXPECT_EQ(StoreAndLook(false), std::make_pair(std::string("text"), std::string("'0'")));
    EXPECT_EQ(StoreAndLook(int32_t{-5}), std::make_pair(std::string("text"), std::string("'-5'")));
    EXPECT_EQ(StoreAndLook(std::numeric_limits<int32_t>::min()),
              std::make_pair(std::string("text"), std::string("'-2147483648'")));
    // An unsigned 32-bit setting is stored as the signed value of its bits.
    EXPECT_EQ(StoreAndLook(uint32_t{0xFFFFFFFF}),
              std::make_pair(std::string("text"), std::string("'-1'")));
    EXPECT_EQ(StoreAndLook(uint16_t{65535}),
              std::make_pair(std::string("text"), std::string("'65535'")));
    EXPECT_EQ(StoreAndLook(std::numeric_limits<int64_t>::min()),
              std::make_pair(std::string("text"), std::string("'-9223372036854775808'")));
    EXPECT_EQ(StoreAndLook(2.0), std::make_pair(std::string("text"), std::string("'2.0'")));
    EXPECT_EQ(StoreAndLook(1.5), std::make_pair(std::string("text"), std::string("'1.5'")));
    EXPECT_EQ(StoreAndLook(std::nan("")), std::make_pair(std::string("null"), std::string("NULL")));
    EXPECT_EQ(StoreAndLook(std::string()), std::make_pair(std::string("text"), std::string("''")));
    EXPECT_EQ(StoreAndLook(u"\u00e9t\u00e9"),
              std::make_pair(std::string("text"), std::string("'\xc3\xa9t\xc3\xa9'")));
}

TEST_F(StatementTest, TextIsBoundWithItsLengthAndCopied)
{
    auto insert = m_connection.Prepare("INSERT INTO t(a, c) VALUES(?, ?);");
    {
        std::string temporary = "first";
        const std::string with_nul("a\0b", 3);
        insert->BindTexts(1, temporary, with_nul);
        temporary.assign(temporary.size(), 'x');
    }
    ASSERT_EQ(insert->Result(), SQLITE_OK);
    insert->Step();
    ASSERT_EQ(insert->State(), SQLITE_DONE);
    auto look = m_connection.Prepare("SELECT a, length(CAST(c AS BLOB)) FROM t;");
    look->Step();
    std::string a;
    int32_t c_length = 0;
    EXPECT_TRUE(look->ReadColumns(0, a, c_length));
    EXPECT_EQ(a, "first");
    EXPECT_EQ(c_length, 3);
}

TEST_F(StatementTest, BindStopsAtTheFirstFailureAndKeepsItsCode)
{
    auto select = m_connection.Prepare("SELECT ?, ?;");
    select->Bind(1, int32_t{7}, int32_t{8}, int32_t{9});
    EXPECT_EQ(select->Result(), SQLITE_RANGE);
    select->Step();
    int32_t first = 0;
    int32_t second = 0;
    EXPECT_TRUE(select->ReadColumns(0, first, second));
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 8);

    // A later success does not clear the recorded failure.
    auto other = m_connection.Prepare("SELECT ?;");
    other->BindInt(5, 1);
    EXPECT_EQ(other->Result(), SQLITE_RANGE);
    other->BindInt(1, 1);
    EXPECT_EQ(other->Result(), SQLITE_RANGE);
    EXPECT_EQ(other->BindText(9, "x"), SQLITE_RANGE);
    EXPECT_EQ(other->BindText16(9, u"x"), SQLITE_RANGE);
}

TEST_F(StatementTest, ReadColumnsStopsAtANullTextAndLeavesTheRestAlone)
{
    struct Case
    {
        const char* name;
        const char* select;
        bool result;
        std::string first;
        int32_t second;
        std::string third;
    };
    const Case cases[] = {
        {"all present", "SELECT 'x', 5, 'z';", true, "x", 5, "z"},
        {"null first text", "SELECT NULL, 5, 'z';", false, "keep1", 99, "keep3"},
        {"null third text", "SELECT 'x', 5, NULL;", false, "x", 5, "keep3"},
        {"null integer reads zero", "SELECT 'x', NULL, 'z';", true, "x", 0, "z"},
        {"integer from text", "SELECT 'x', '12abc', 'z';", true, "x", 12, "z"},
        {"third column missing", "SELECT 'x', 5;", false, "x", 5, "keep3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto select = m_connection.Prepare(c.select);
        ASSERT_TRUE(select);
        select->Step();
        ASSERT_EQ(select->State(), SQLITE_ROW);
        std::string first = "keep1";
        int32_t second = 99;
        std::string third = "keep3";
        EXPECT_EQ(select->ReadColumns(0, first, second, third), c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(third, c.third);
    }
}

TEST_F(StatementTest, ReadColumnsConvertsEachValueKind)
{
    auto select =
        m_connection.Prepare("SELECT 7, 70000, 2, 0, '2.5x', 'true', -1, 4294967296, '\xc3\xa9';");
    select->Step();
    uint16_t low16 = 0;
    bool two = false;
    bool zero = true;
    double real = 0;
    int32_t word = -1;
    uint32_t minus_one = 0;
    int64_t big = 0;
    std::u16string wide;
    // Starting at column 1 skips the first.
    EXPECT_TRUE(select->ReadColumns(1, low16, two, zero, real, word, minus_one, big, wide));
    EXPECT_EQ(low16, 4464);
    EXPECT_TRUE(two);
    EXPECT_FALSE(zero);
    EXPECT_DOUBLE_EQ(real, 2.5);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(minus_one, 0xFFFFFFFFu);
    EXPECT_EQ(big, int64_t{4294967296});
    EXPECT_EQ(wide, u"\u00e9");
}

TEST_F(StatementTest, GetColumnWStringStopsAtNulAndRefusesNull)
{
    auto select = m_connection.Prepare("SELECT 'ab' || char(0) || 'cd', NULL;");
    select->Step();
    std::u16string text = u"old";
    EXPECT_TRUE(select->GetColumnWString(0, text));
    EXPECT_EQ(text, u"ab");
    EXPECT_FALSE(select->GetColumnWString(1, text));
    EXPECT_EQ(text, u"ab");
    EXPECT_FALSE(select->GetColumnWString(5, text));
}

TEST_F(StatementTest, ResetClearsBindingsAndState)
{
    auto select = m_connection.Prepare("SELECT ?;");
    EXPECT_EQ(select->State(), SQLITE_NOTFOUND);
    select->Bind(1, int32_t{42});
    select->Step();
    EXPECT_EQ(select->State(), SQLITE_ROW);
    EXPECT_EQ(select->Reset(), SQLITE_OK);
    EXPECT_EQ(select->State(), SQLITE_NOTFOUND);
    select->Step();
    std::string value = "unchanged";
    EXPECT_FALSE(select->ReadColumns(0, value)) << "the binding must be NULL after a reset";
    EXPECT_EQ(value, "unchanged");
}

TEST_F(StatementTest, ResetAfterAFailedStepLeavesTheStatementUsable)
{
    auto insert = m_connection.Prepare("INSERT INTO t(a) VALUES(?);");
    insert->BindText(1, "dup");
    insert->Step();
    ASSERT_EQ(insert->State(), SQLITE_DONE);
    EXPECT_EQ(insert->Reset(), SQLITE_OK);
    insert->BindText(1, "dup");
    insert->Step();
    ASSERT_EQ(insert->State(), SQLITE_CONSTRAINT);
    // The step's failure is not taken again as a failure of the reset: the next row goes in.
    EXPECT_EQ(insert->Reset(), SQLITE_OK);
    EXPECT_EQ(insert->Result(), SQLITE_OK);
    insert->BindText(1, "next");
    ASSERT_EQ(insert->Result(), SQLITE_OK);
    insert->Step();
    EXPECT_EQ(insert->State(), SQLITE_DONE);
}

TEST(StatementWithoutEngine, EveryOperationReportsNotFound)
{
    Statement statement(nullptr);
    statement.Step();
    EXPECT_EQ(statement.State(), SQLITE_NOTFOUND);
    statement.BindInt(1, 1);
    EXPECT_EQ(statement.Result(), SQLITE_NOTFOUND);
    statement.SetResult(SQLITE_OK);
    statement.Bind(1, true);
    EXPECT_EQ(statement.Result(), SQLITE_NOTFOUND);
    EXPECT_EQ(statement.BindText(1, "x"), SQLITE_NOTFOUND);
    EXPECT_EQ(statement.Reset(), SQLITE_NOTFOUND);
    std::u16string text = u"keep";
    EXPECT_FALSE(statement.GetColumnWString(0, text));
    EXPECT_EQ(text, u"keep");
}

} // namespace
