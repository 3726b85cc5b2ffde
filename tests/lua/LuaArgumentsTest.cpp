// The rules every extension function reads its arguments by: message types, optional integers,
// option tables, the script-relative path and the hexadecimal text.

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "LuaTestHost.h"
#include "lua/LuaArguments.h"
#include "lua/LuaFunctionTable.h"
#include "support/LogCapture.h"

namespace
{

using luatest::TestHost;

// The kind goes in front of the value so that equal-looking values stay apart: the string "1"
// reads "text 1" and the integer 1 reads "integer 1".
std::string Describe(const NamedParameter::Value& value)
{
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? "bool true" : "bool false";
    if (const auto* number = std::get_if<int64_t>(&value))
        return "integer " + std::to_string(*number);
    if (const auto* text = std::get_if<std::string>(&value))
        return "text " + *text;
    // Only the empty alternative is left here, so an entry with no default and no given value
    // reads "none".
    return "none";
}

// probe_optional(v): what the optional-integer rule makes of v.
int ProbeOptional(lua_State* L)
{
    // An absent result is turned into a word, so a refused value can't be confused with an integer
    // such as 0.
    const auto value = LuaOptInteger(L, 1);
    LuaPushText(L, value ? std::to_string(*value) : "absent");
    return 1;
}

// probe_named(x, t): the list {a = 5, b (mandatory), ["1"]} read from t, described.
int ProbeNamed(lua_State* L)
{
    // The third member is the present flag, which starts out false, and the fourth makes an entry
    // mandatory. Only "a" has a default, so the other two show whether anything was read.
    std::vector<NamedParameter> list = {
        {"a", int64_t{5}, false, false},
        {"b", std::monostate{}, false, true},
        {"1", std::monostate{}, false, false},
    };
    // When b is missing this call ends in a Lua error. Nothing below it runs then, and Eval
    // returns the error text instead of a description.
    LuaReadNamedParameters(L, list);
    std::string text;
    // The "!" separates a given value from a default: "a=integer 5" is the untouched default,
    // while "a=integer 5!" would mean the script passed 5.
    for (const NamedParameter& entry : list)
        text += entry.name + "=" + Describe(entry.value) + (entry.present ? "!" : "") + ";";
    LuaPushText(L, text);
    return 1;
}

// probe_table(t): every entry read from the parameter table, sorted by name.
int ProbeTable(lua_State* L)
{
    std::vector<NamedParameter> list = LuaReadParameterTable(L);
    // Lua doesn't define the order in which a table is traversed, so the entries are sorted to
    // make the text comparable. The order is that of strings, which puts "1" before "x".
    std::sort(list.begin(), list.end(),
              [](const NamedParameter& a, const NamedParameter& b) { return a.name < b.name; });
    std::string text;
    for (const NamedParameter& entry : list)
        text += entry.name + "=" + Describe(entry.value) + ";";
    LuaPushText(L, text);
    return 1;
}

class LuaArgumentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The probes become globals of the main state, where the chunks run by Eval find them.
        // GoogleTest builds a new fixture for each test, so they are registered anew on a new
        // host.
        lua_State* L = m_host.GetLuaInterface().GetState()->GetMainState();
        lua_register(L, "probe_optional", LuaEntry<ProbeOptional>);
        lua_register(L, "probe_named", LuaEntry<ProbeNamed>);
        lua_register(L, "probe_table", LuaEntry<ProbeTable>);
    }

    // The global result after the chunk "result = <expression>", or the chunk's error text.
    std::string Eval(const std::string& expression)
    {
        LuaInterface& lua = m_host.GetLuaInterface();
        // The expression becomes the right side of an assignment, so a call that returns nothing
        // stores nil and Eval gives "". That is why "" stands for success of the functions without
        // a result. The chunk is a single line, so its errors carry position 1.
        if (lua.RunBuffer("result = " + expression) != 0)
            return "error: " + lua.GetLastError();
        return m_host.Global("result");
    }

    TestHost m_host;
};

TEST_F(LuaArgumentsTest, MessageTypesAreWordsOrIntegers)
{
    // The text ends in an open quote. Each failing row adds the word it passed and the closing
    // quote, so the row for ' error' also proves that the leading space is kept and not trimmed.
    const std::string unrecognised = "error: [string \"(buffer)\"]:1: Unrecognised info_message "
                                     "type of '";
    const struct
    {
        const char* argument;
        MessageStyle style;
        // An empty error marks a row that must succeed. In the failing rows the style is only a
        // filler and isn't compared.
        std::string error;
    } cases[] = {
        {"'WARNING'", MessageStyle::warning, ""},
        {"'Information'", MessageStyle::info, ""},
        {"'success'", MessageStyle::success, ""},
        {"3", MessageStyle::success, ""},
        {"2.0", MessageStyle::info, ""},
        {"nil", MessageStyle::info, ""},
        {"true", MessageStyle::info, ""},
        {"{}", MessageStyle::info, ""},
        {"'info'", MessageStyle::info, unrecognised + "info'"},
        {"''", MessageStyle::info, unrecognised + "'"},
        {"' error'", MessageStyle::info, unrecognised + " error'"},
        {"4", MessageStyle::info, "error: [string \"(buffer)\"]:1: Invalid message type of '4'"},
        {"-1", MessageStyle::info, "error: [string \"(buffer)\"]:1: Invalid message type of '-1'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argument);
        // All rows share one host, so a message left by the row before would break the count
        // below.
        m_host.messages.clear();
        // The flags argument is -3 in each row, and the accepted rows expect 0: a negative value
        // arrives as 0, while the 5 in the next test arrives unchanged.
        const std::string result =
            Eval(std::string("tolq.info_message('text', ") + c.argument + ", -3)");
        if (!c.error.empty())
        {
            EXPECT_EQ(result, c.error);
            // A refused type must leave the queue alone, so the type has to be checked before the
            // message is added.
            EXPECT_TRUE(m_host.messages.empty());
            continue;
        }
        // This must stop the test on failure, because the next lines index the first message. The
        // streamed result shows the Lua error if there was one.
        ASSERT_EQ(m_host.messages.size(), 1u) << result;
        EXPECT_EQ(m_host.messages[0].text, "text");
        EXPECT_EQ(m_host.messages[0].style, c.style);
        EXPECT_EQ(m_host.messages[0].flags, 0);
    }
}

TEST_F(LuaArgumentsTest, TheMessageQueueFunctions)
{
    EXPECT_EQ(Eval("tolq.add_message_for_user('kept', 1, 5)"), "");
    ASSERT_EQ(m_host.messages.size(), 1u);
    EXPECT_EQ(m_host.messages[0].flags, 5);
    EXPECT_EQ(Eval("tolq.flush_user_messages()"), "");
    // The host's flush only counts calls and keeps the messages, so the queue is still filled when
    // the delete below has to empty it.
    EXPECT_EQ(m_host.flushes, 1);
    EXPECT_EQ(Eval("tolq.delete_user_messages()"), "");
    EXPECT_TRUE(m_host.messages.empty());
    // stop_script reads a type only beside a message, and a message only when it is a string.
    EXPECT_EQ(Eval("tolq.stop_script(nil, 'bogus')"),
              "error: [string \"(buffer)\"]:1: Stopping script due to tolq.stop_script being "
              "called.");
    EXPECT_EQ(Eval("tolq.stop_script(12, 'bogus')"),
              "error: [string \"(buffer)\"]:1: Stopping script due to tolq.stop_script being "
              "called.");
    // The word 'bogus' would raise the unrecognised type error if it were read. The number 12
    // isn't queued as text either, although Lua would convert it.
    EXPECT_TRUE(m_host.messages.empty());
}

TEST_F(LuaArgumentsTest, LogWritesAtTheTypesSeverity)
{
    testsupport::LogCapture log;
    // Each log call returns nothing, which counts as nil, so "or" goes on to the next one and all
    // three run in a single chunk. A true result from one of them would skip the rest.
    EXPECT_EQ(Eval("tolq.log('plain') or tolq.log('done', 3) or tolq.log(42, 'Error')"), "");
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[LUAI] plain"));
    EXPECT_TRUE(log.Contains(LogSeverity::success, "[LUAI] done"));
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[LUAI] 42"));
}

TEST_F(LuaArgumentsTest, RequiredAndOptionalArgumentsFollowTheirRules)
{
    const struct
    {
        const char* expression;
        // Results and error texts share this column, since Eval returns either as a string.
        const char* result;
    } cases[] = {
        // Optional integers: only Lua's integer subtype counts.
        {"probe_optional(2)", "2"},
        {"probe_optional(2.0)", "absent"},
        {"probe_optional('2')", "absent"},
        {"probe_optional()", "absent"},
        // Required integers: integers, exact floats and strings that convert.
        {"tolq.status_str(2.0)", "Bad parameter"},
        {"tolq.status_str('25')", "Not found"},
        {"tolq.status_str(40)", "Status out of range (40)"},
        // The status is taken as the program's unsigned 32-bit result, as its own texts are.
        {"tolq.status_str(-1)", "Status out of range (4294967295)"},
        {"tolq.status_str(2.5)", "error: [string \"(buffer)\"]:1: bad argument #1 to 'status_str' "
                                 "(number has no integer representation)"},
        {"tolq.status_str('x')",
         "error: [string \"(buffer)\"]:1: bad argument #1 to 'status_str' (number expected, got "
         "string)"},
        // Required texts: numbers become text by Lua's rule, anything else is refused.
        {"tolq.log(2.0)", ""},
        {"tolq.log()", "error: [string \"(buffer)\"]:1: bad argument #1 to 'log' (string expected, "
                       "got no value)"},
        {"tolq.table_size({1, 2, x = 3, [10] = 4})", "4"},
        {"tolq.table_size(5)", "error: [string \"(buffer)\"]:1: bad argument #1 to 'table_size' "
                               "(table expected, got number)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expression);
        // For table_size the expected 4 counts the entries under 1, 2, "x" and 10, not just the
        // sequence at the start. For status_str(-1) the value wraps to 2^32 - 1, which is
        // 4294967295.
        EXPECT_EQ(Eval(c.expression), c.result);
    }
}

TEST_F(LuaArgumentsTest, OptionTablesKeepTheTypeOfWhatWasGiven)
{
    // The 0 passed to probe_named only fills the first place; its options are read from the second
    // argument. Floats are kept as Lua's text, so 2.0 becomes "2.0" and not the integer 2.
    const struct
    {
        const char* expression;
        const char* result;
    } cases[] = {
        {"probe_named(0, {b = true})", "a=integer 5;b=bool true!;1=none;"},
        {"probe_named(0, {a = '1', b = 0})", "a=text 1!;b=integer 0!;1=none;"},
        {"probe_named(0, {a = 1.5, b = 2.0})", "a=text 1.5!;b=text 2.0!;1=none;"},
        // A value of another type leaves the entry as it was.
        {"probe_named(0, {a = {}, b = 'x', c = 1})", "a=integer 5;b=text x!;1=none;"},
        // An array part is visited too; its keys match names that are their digits.
        {"probe_named(0, {'first', b = 1})", "a=integer 5;b=integer 1!;1=text first!;"},
        {"probe_named(0, {a = 1})",
         "error: [string \"(buffer)\"]:1: Missing mandatory named parameter: b"},
        {"probe_named(0)", "error: [string \"(buffer)\"]:1: Missing mandatory named parameter: b"},
        {"probe_table({x = '12', y = false, z = {}, [1] = 2.0})",
         "1=text 2.0;x=text 12;y=bool false;"},
        {"probe_table('x')", "error: [string \"(buffer)\"]:1: Expected a name parameter table"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expression);
        // In the probe_table row the entry z vanishes because its value is a table, and the
        // numeric key 1 comes back as the name "1".
        EXPECT_EQ(Eval(c.expression), c.result);
    }
}

TEST_F(LuaArgumentsTest, BareNamesAreTakenFromTheScriptsFolder)
{
    // The path function gets only the state, and through it must reach the script path that the
    // host holds.
    lua_State* L = m_host.GetLuaInterface().GetState()->GetMainState();
    const struct
    {
        const char* script;
        const char* path;
        const char* result;
    } cases[] = {
        {"/work/s/main.lua", "a.lua", "/work/s/a.lua"},
        {"/work/s/main.lua", "sub/a.lua", "sub/a.lua"},
        {"/work/s/main.lua", "sub\\a.lua", "sub\\a.lua"},
        {"/work/s/main.lua", "/abs/a.lua", "/abs/a.lua"},
        {"", "a.lua", "a.lua"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.script) + " " + c.path);
        // The script path has to be set before the call, as the folder is taken from it. With an
        // empty one there is no folder to add and the bare name stays.
        m_host.scriptPath = c.script;
        // A fresh copy is needed for each row because the function changes the path in place.
        std::filesystem::path path = c.path;
        LuaPathRelativeToScript(path, L);
        EXPECT_EQ(path.string(), c.result);
    }
}

TEST(FormatNumberHexTest, WidthsAndTheChoiceOfWidth)
{
    // Width 0 picks the digits from the value: up to 255 two, up to 65535 four, above that eight.
    // Negative values fall under the first limit, so -300 keeps its low byte, -300 + 512 = 212 =
    // $D4. A width of 5 is treated as 32 bits, which drops the top digit of 0x123456789.
    const struct
    {
        int64_t value;
        int width;
        const char* text;
    } cases[] = {
        {255, 0, "$FF"},       {256, 0, "$0100"},
        {65535, 0, "$FFFF"},   {65536, 0, "$00010000"},
        {-1, 0, "$FF"},        {-300, 0, "$D4"},
        {0x12345, 8, "$45"},   {0x12345, 16, "$2345"},
        {-1, 32, "$FFFFFFFF"}, {0x123456789, 5, "$23456789"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatNumberHex(c.value, c.width), c.text);
    }
}

} // namespace
