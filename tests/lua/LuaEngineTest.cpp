// The script engine: script files in slices under the watchdog, sleeping and waking by the tick,
// chunks, and the texts failures leave. Lua's own texts are compared with Debian's lua5.4 where the
// test can run it.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LuaTestHost.h"
#include "support/LogCapture.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

namespace fs = std::filesystem;

namespace
{

using luatest::TestHost;

// The host's clock counts nanoseconds, while scripts give their sleeps in milliseconds; this is
// one millisecond on that clock.
constexpr int64_t kMs = 1000000;

// Each row starts a script, which runs its first slice at once, and then ticks until nothing is
// left to resume. An error after the first slice has to reach the user as a message.
TEST(LuaEngineTest, ScriptsRunInSlicesUntilTheyEnd)
{
    struct Case
    {
        const char* name;
        const char* script;
        bool first_slice_ok;
        // The first slice isn't counted. With three yields, the start stops at the first, ticks
        // one and two stop at the second and third, and tick three ends the loop.
        int ticks;
        const char* message; // the error message for the user, or null
    };
    // The clock stands still in this test, so the zero, negative and float sleeps can only end
    // after one tick each if they set no later wake time. The long loop calls still_here 3000000 /
    // 100000 = 30 times, which keeps the watchdog from stopping it.
    const Case cases[] = {
        {"returns at once", "x = 1", true, 0, nullptr},
        {"plain yields", "for i = 1, 3 do coroutine.yield() end", true, 3, nullptr},
        {"zero, negative and float sleeps wait one tick",
         "tolq.sleep(0) tolq.sleep(-5) tolq.sleep(1.5) tolq.dreamysleepynightiesnoozysnooze()",
         true, 4, nullptr},
        {"fails in a later slice", "coroutine.yield()\nerror('boom')", true, 1, "test.lua:2: boom"},
        // The watchdog's error names the caller of the looping function: none at the top level.
        {"loops forever in a later slice", "coroutine.yield() while true do end", true, 1,
         "Script not responding"},
        {"loops forever in a function",
         "local function spin() while true do end end\ncoroutine.yield()\nspin()", true, 1,
         "test.lua:3: Script not responding"},
        {"a long loop that says it is still here",
         "for i = 1, 3000000 do if i % 100000 == 0 then tolq.still_here() end end", true, 0,
         nullptr},
        {"a table as the error value", "coroutine.yield() error({})", true, 1,
         "<nullptr error msg on Lua stack>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new host for each row keeps messages, globals and the failed state of one script away
        // from the next.
        TestHost host;
        EXPECT_EQ(host.StartScript(c.script), c.first_slice_ok);
        // TickToEnd gives up after 1000 ticks, so a script that never ends shows up as a wrong
        // count instead of hanging the test.
        EXPECT_EQ(host.TickToEnd(), c.ticks);
        EXPECT_FALSE(host.GetLuaInterface().IsScriptResumable());
        if (c.message == nullptr)
        {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_FALSE(host.GetLuaInterface().HasScriptFailed());
        }
        else
        {
            // The message is indexed below, so a missing one must end the test here. Exactly one
            // is expected: a failure isn't reported twice.
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].text, c.message);
            EXPECT_EQ(host.messages[0].style, MessageStyle::error);
            EXPECT_EQ(host.messages[0].flags, 0);
            EXPECT_TRUE(host.GetLuaInterface().HasScriptFailed());
        }
    }
}

TEST(LuaEngineTest, FailuresInTheFirstSliceAreLoggedAsLoadFailures)
{
    const struct
    {
        const char* name;
        const char* script;
        const char* text;
    } cases[] = {
        {"endless loop", "local n = 0\nwhile true do n = n + 1 end", "Script not responding"},
        {"syntax error", "x = ", "test.lua:1: unexpected symbol near <eof>"},
        {"stop_script", "tolq.stop_script('bye', 'Warning')",
         "test.lua:1: Stopping script due to tolq.stop_script being called."},
        // A first line for a shell is skipped as a Lua file's would be; the lines still count.
        {"shell line", "#!/usr/bin/lua\nerror('two')", "test.lua:2: two"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The capture has to exist before the script starts, because the whole failure happens
        // inside StartScript.
        testsupport::LogCapture log;
        TestHost host;
        // A script that fails before its first yield makes the load itself return false, unlike
        // the later failures above, where the load had already succeeded.
        EXPECT_FALSE(host.StartScript(c.script));
        EXPECT_TRUE(log.Contains(LogSeverity::error,
                                 std::string("[LUAI] error while loading script: ") + c.text));
        EXPECT_FALSE(host.GetLuaInterface().IsScriptResumable());
        EXPECT_TRUE(host.GetLuaInterface().HasScriptFailed());
    }
}

TEST(LuaEngineTest, StopScriptQueuesItsMessageFirst)
{
    TestHost host;
    EXPECT_FALSE(host.StartScript("tolq.stop_script('bye', 'Warning')"));
    // The count of one also shows that a failure in the first slice adds no error message of its
    // own; it goes to the log.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "bye");
    EXPECT_EQ(host.messages[0].style, MessageStyle::warning);
}

TEST(LuaEngineTest, SleepingScriptWakesAtTheFirstTickAtOrAfterItsTime)
{
    TestHost host;
    ASSERT_TRUE(host.StartScript("tolq.sleep(50) woke = 'yes'"));
    EXPECT_TRUE(host.GetLuaInterface().IsSleeping());
    // The time can be compared exactly because the clock moves only when the test changes it: the
    // sleep of 50 is added to the same value of now.
    EXPECT_EQ(host.GetLuaInterface().GetWakeTime(), host.now + 50 * kMs);

    // After 49 of the 50 milliseconds the tick must change nothing. The global is still nil, which
    // Global returns as "", and the script stays resumable.
    host.now += 49 * kMs;
    host.GetLuaInterface().Tick(host.now);
    EXPECT_EQ(host.Global("woke"), "");
    EXPECT_TRUE(host.GetLuaInterface().IsScriptResumable());

    // The clock now stands exactly at the wake time, 49 + 1 = 50, so a comparison that needed a
    // later time would fail here.
    host.now += kMs;
    host.GetLuaInterface().Tick(host.now);
    EXPECT_EQ(host.Global("woke"), "yes");
    EXPECT_FALSE(host.GetLuaInterface().IsSleeping());
    EXPECT_FALSE(host.GetLuaInterface().IsScriptResumable());
}

TEST(LuaEngineTest, AnotherScriptDropsTheSleepingOneWithoutAWord)
{
    TestHost host;
    ASSERT_TRUE(host.StartScript("tolq.sleep(10) first = 'done'"));
    // The second script stops at a plain yield, not at a sleep. If the host still reported
    // sleeping afterwards, that could only come from the first script.
    ASSERT_TRUE(host.StartScript("coroutine.yield() second = 'done'"));
    EXPECT_FALSE(host.GetLuaInterface().IsSleeping());
    // This moves the clock far past the first script's wake time, so a coroutine left behind would
    // be due and would set its global.
    host.now += 1000 * kMs;
    // The one tick belongs to the second script, which resumes after its yield and ends.
    EXPECT_EQ(host.TickToEnd(), 1);
    EXPECT_EQ(host.Global("first"), "");
    EXPECT_EQ(host.Global("second"), "done");
    EXPECT_TRUE(host.messages.empty());
}

TEST(LuaEngineTest, ChunksShareTheGlobalsOfTheScript)
{
    TestHost host;
    LuaInterface& lua = host.GetLuaInterface();
    // The yield leaves the script halfway, so the chunk can run between its two parts: it reads a
    // global the script has set and sets one the script reads later.
    ASSERT_TRUE(host.StartScript("from_script = 'S' coroutine.yield() seen = from_chunk"));
    EXPECT_TRUE(lua.RunString("from_chunk = from_script .. '+C'"));
    // Only now does the script resume and copy from_chunk, so the value proves that both sides use
    // one set of globals.
    host.TickToEnd();
    EXPECT_EQ(host.Global("seen"), "S+C");

    // Every backquote of a command-line text becomes a double quote, also inside a Lua string.
    EXPECT_TRUE(lua.RunString("quoted = `a` .. 'b`c'"));
    // The text run was quoted = "a" .. 'b"c', so the replacement supplies the delimiters of the
    // first string and a literal quote inside the second.
    EXPECT_EQ(host.Global("quoted"), "ab\"c");
    // A snippet's text runs as it is.
    EXPECT_GE(lua.RunBuffer("quoted = `a`"), 2);
}

TEST(LuaEngineTest, FailingChunksAreLoggedAndKeepTheirText)
{
    // One failure is checked in three places: the status RunBuffer returns, the text kept as the
    // last error, and the log line, which has its own wording for loading and for executing.
    struct Case
    {
        const char* name;
        const char* chunk;
        // These are Lua's own codes: 2 for an error while running and 3 for a syntax error.
        // RunBuffer returns 0 on success.
        int status;
        const char* text;
        const char* log_line;
    };
    // In the zero byte row the level 0 keeps Lua from adding a position, and the text is cut at
    // the zero, so only "a" is left. A table has no text, so a fixed one takes its place.
    const Case cases[] = {
        {"runtime error", "error('x')", 2, "[string \"(buffer)\"]:1: x",
         "[LUA5] error executing buffer : [string \"(buffer)\"]:1: x"},
        {"syntax error", "x = ", 3, "[string \"(buffer)\"]:1: unexpected symbol near <eof>",
         "[LUA5] error loading buffer : [string \"(buffer)\"]:1: unexpected symbol near <eof>"},
        {"sleep outside the script", "tolq.sleep(10)", 2,
         "attempt to yield from outside a coroutine",
         "[LUA5] error executing buffer : attempt to yield from outside a coroutine"},
        {"a string with a zero byte", "error('a\\0b', 0)", 2, "a",
         "[LUA5] error executing buffer : a"},
        {"a table", "error({})", 2, "<nullptr error msg on Lua stack>",
         "[LUA5] error executing buffer : <nullptr error msg on Lua stack>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        TestHost host;
        EXPECT_EQ(host.GetLuaInterface().RunBuffer(c.chunk), c.status);
        EXPECT_EQ(host.GetLuaInterface().GetLastError(), c.text);
        EXPECT_TRUE(log.Contains(LogSeverity::error, c.log_line));
        // This matters for the sleep row: a sleep that fails outside the script must not leave the
        // engine waiting for a wake time.
        EXPECT_FALSE(host.GetLuaInterface().IsSleeping());
        // The state survives: the next chunk runs and clears the text.
        EXPECT_EQ(host.GetLuaInterface().RunBuffer("ok = 1"), 0);
        // A successful chunk empties the last error, so a caller that reads it after a success
        // doesn't get the text of an older failure.
        EXPECT_EQ(host.GetLuaInterface().GetLastError(), "");
    }
}

TEST(LuaEngineTest, NumbersAsErrorValuesReadAsLua54WritesThem)
{
    // Lua adds a position only to error values that are strings, so the text left by a number is
    // the number alone.
    const std::vector<std::string> values = {
        "12", "2.0", "1/3", "2^63", "-0.0", "1e100", "math.mininteger", "-7 // 2", "0.1 + 0.2"};
    // The known texts are compared in any case; the installed Lua is only a second check, so the
    // test isn't skipped without it.
    const bool has_peer = testsupport::HasTool("lua5.4");
    if (!has_peer)
        std::cout << "lua5.4 not found: checking the known texts only\n";
    // The entries pair with the values by index, so both lists must be changed together. 2^63 is a
    // float in Lua and is written with 14 significant digits, and -7 // 2 rounds down to -4.
    const std::vector<std::string> known = {
        "12",   "2.0",    "0.33333333333333",     "9.2233720368548e+18",
        "-0.0", "1e+100", "-9223372036854775808", "-4",
        "0.3"};
    for (size_t i = 0; i < values.size(); ++i)
    {
        SCOPED_TRACE(values[i]);
        TestHost host;
        ASSERT_EQ(host.GetLuaInterface().RunBuffer("error(" + values[i] + ")"), 2);
        const std::string ours = host.GetLuaInterface().GetLastError();
        EXPECT_EQ(ours, known[i]);
        if (has_peer)
        {
            const auto peer = testsupport::RunCommand(
                "lua5.4 -e " + testsupport::ShellQuoted("io.write(tostring(" + values[i] + "))"));
            // The result is dereferenced next, so a command that failed must end the test here.
            ASSERT_TRUE(peer.has_value());
            EXPECT_EQ(ours, *peer);
        }
    }
}

// The texts failures leave, position prefixes included, for chunks (named "(buffer)") and for
// script files (named after their path, though loaded from their bytes), as lua5.4 gives them for
// the same text loaded under the same name, or for the file loaded by its path.
TEST(LuaEngineTest, ErrorTextsAndPositionsAreLua54s)
{
    // The expected texts come from running the real interpreter and none are written down here, so
    // without it there is nothing to compare.
    if (!testsupport::HasTool("lua5.4"))
        GTEST_SKIP() << "lua5.4 not found (Debian's lua5.4 package)";
    testsupport::TempDir dir;
    const fs::path peer = dir.Path() / "peer.lua";
    // The helper loads the text by path or under the name "(buffer)", then writes the load error
    // or the error value pcall caught. The stream is a temporary, so the file is closed and
    // complete before the interpreter reads it.
    std::ofstream(peer) << "local mode, path = ...\n"
                           "local f, e\n"
                           "if mode == 'file' then f, e = loadfile(path, 't')\n"
                           "else f, e = load(io.open(path, 'rb'):read('a'), '(buffer)', 't') end\n"
                           "if not f then io.write(e) else io.write(tostring(select(2, pcall(f)))) "
                           "end\n";
    const std::vector<std::string> texts = {
        "x = 1\nerror('boom')",
        "x = ",
        "s = 'abc",
        "local function f() error('caller', 2) end\n\nf()",
        "local t\nreturn t.x",
        "string.rep()",
        "return {} + 1",
        "local function deep() local n = nil; return n() end\ndeep()",
        "error('plain', 0)",
    };
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text);
        const fs::path path = dir.Path() / "script.lua";
        // The same file is rewritten for each text. Binary mode keeps the bytes equal to the
        // string given to the engine, so both sides count the same lines.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        for (const char* mode : {"chunk", "file"})
        {
            SCOPED_TRACE(mode);
            const auto expected =
                testsupport::RunCommand("lua5.4 " + testsupport::ShellQuoted(peer) + " " + mode +
                                        " " + testsupport::ShellQuoted(path));
            ASSERT_TRUE(expected.has_value());
            TestHost host;
            // The file branch passes the path the interpreter was given, because that path becomes
            // part of the error text. The chunk branch needs none, as its name is fixed.
            if (std::string(mode) == "chunk")
                EXPECT_GE(host.GetLuaInterface().RunBuffer(text), 2);
            else
                EXPECT_FALSE(host.StartScript(text, path.string()));
            EXPECT_EQ(host.GetLuaInterface().GetLastError(), *expected);
        }
    }
}

TEST(LuaEngineTest, PrecompiledChunksAreRefusedAsLua54RefusesThem)
{
    // Both tools are needed: one makes the binary chunk and the other supplies the wording of the
    // refusal.
    if (!testsupport::HasTool("luac5.4") || !testsupport::HasTool("lua5.4"))
        GTEST_SKIP() << "luac5.4 or lua5.4 not found (Debian's lua5.4 package)";
    testsupport::TempDir dir;
    const fs::path source = dir.Path() / "b.lua";
    const fs::path compiled = dir.Path() / "b.luac";
    std::ofstream(source) << "compiled_ran = 'yes'\n";
    ASSERT_TRUE(testsupport::RunCommand("luac5.4 -o " + testsupport::ShellQuoted(compiled) + " " +
                                        testsupport::ShellQuoted(source))
                    .has_value());
    std::ifstream file(compiled, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const auto peer = testsupport::RunCommand(
        "lua5.4 -e " + testsupport::ShellQuoted("local f = io.open('" + compiled.string() +
                                                "', 'rb') io.write(select(2, load(f:read('a'), "
                                                "'=x', 't')))"));
    ASSERT_TRUE(peer.has_value());
    // The interpreter's answer is itself checked, so the comparisons below can't pass on some
    // unrelated error, such as a file that didn't open.
    EXPECT_EQ(*peer, "attempt to load a binary chunk (mode is 't')");

    testsupport::LogCapture log;
    TestHost host;
    EXPECT_FALSE(host.StartScript(bytes, compiled.string()));
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[LUAI] error while loading script: " + *peer));
    // The same bytes go in by the second road, the buffer, which must refuse them with the same
    // text as the script loader.
    EXPECT_GE(host.GetLuaInterface().RunBuffer(bytes), 2);
    EXPECT_EQ(host.GetLuaInterface().GetLastError(), *peer);
    // The compiled code would set this global, so an empty value shows that neither attempt ran
    // it.
    EXPECT_EQ(host.Global("compiled_ran"), "");
}

TEST(LuaEngineTest, DofileTakesABareNameFromTheScriptsFolder)
{
    testsupport::TempDir dir;
    std::ofstream(dir.Path() / "helper.lua") << "return 1, 'two'\n";
    // A file that yields inside the script coroutine goes on where it stopped.
    std::ofstream(dir.Path() / "pause.lua") << "coroutine.yield()\nreturn 7\n";
    // The pcall catches the failing name so that the lines after it still run. main.lua is never
    // written to disk: its text is passed directly and its path only supplies the folder for bare
    // names.
    const std::string script = "a, b = tolq.dofile('helper.lua')\n"
                               "c = tolq.dofile('pause.lua')\n"
                               "ok, d = pcall(tolq.dofile, './helper.lua')\n"
                               "e = tolq.dofile(" +
                               std::string("'") + (dir.Path() / "helper.lua").string() + "')\n";
    TestHost host;
    ASSERT_TRUE(host.StartScript(script, (dir.Path() / "main.lua").string()));
    EXPECT_EQ(host.Global("a"), "1");
    // The yield inside pause.lua suspends the whole script, so c isn't assigned until dofile
    // returns after the next tick.
    EXPECT_EQ(host.Global("c"), "");
    EXPECT_EQ(host.TickToEnd(), 1);
    EXPECT_EQ(host.Global("b"), "two");
    EXPECT_EQ(host.Global("c"), "7");
    // A name with a folder part is used as it is: here from the process's folder.
    EXPECT_EQ(host.Global("d").rfind("cannot open ./helper.lua", 0), 0u) << host.Global("d");
    // A full path is used unchanged and finds the same helper. Of its two results only the first
    // is kept, as there is one variable on the left.
    EXPECT_EQ(host.Global("e"), "1");
    EXPECT_TRUE(host.messages.empty());
}

} // namespace
