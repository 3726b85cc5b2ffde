// Scripts that drive the machine as a tester does, through the program itself and the real ROMs:
// the tapes they load play, and the keys they queue reach the program that polls the keyboard.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/ProgramFixture.h"
#include "support/TestData.h"

namespace fs = std::filesystem;

namespace
{

using clitest::ProgramResult;

class ScriptTesterProgramTest : public clitest::ProgramFixture
{
protected:
    // The real ROM images replace the made-up one; false (and a skip) when they are absent.
    bool InstallRealROMs()
    {
        const auto roms = testsupport::TestDataFile("roms/48.rom");
        if (!roms)
            return false;
        for (const auto& entry : fs::directory_iterator(roms->parent_path()))
        {
            if (entry.is_regular_file() && entry.path().extension() == ".rom")
                fs::copy_file(entry.path(), m_base / "Roms" / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        }
        return true;
    }

    ProgramResult RunScript(const std::string& machine, const std::string& text)
    {
        const fs::path script = WriteScript("tester.lua", text);
        return Run({"--noloadconfig", "--machine", machine, script.string()});
    }

    // A script's opening: full speed, frames(n) to let n frames pass, settle() to wait (up to
    // `limit` frames) until the spool and the queued keys have ended.
    static std::string Prelude(int limit)
    {
        return "tolq.throttle(false)\n"
               "local function frames(n) for i = 1, n do coroutine.yield() end end\n"
               "local function settle()\n"
               "  local n = 0\n"
               "  while (tolq.is_spooling() or tolq.is_keyboard_assist_active()) and\n"
               "        n < " +
               std::to_string(limit) +
               " do coroutine.yield() n = n + 1 end\n"
               "end\n";
    }

    // Eight runs of a program that polls the keyboard and stores the key's code at `address`:
    // each starts with `start`, and `key` is queued `wait` frames later, one frame later every
    // run; logs "seen" with what the queue said, whether it still held keys, and what was stored.
    static std::string QueueKeyEightTimes(const std::string& address, const std::string& start,
                                          int wait, const std::string& key)
    {
        return "local seen = {}\n"
               "for offset = 0, 7 do\n"
               "  tolq.poke(" +
               address + ", 0)\n  " + start + "\n  frames(" + std::to_string(wait) +
               " + offset)\n"
               "  local queued = tolq.keyboard_assist('" +
               key +
               "', false)\n"
               "  frames(100)\n"
               "  seen[#seen + 1] = queued .. ':' .. "
               "tostring(tolq.is_keyboard_assist_active()) .. ':' .. tolq.peek(" +
               address +
               ")\n"
               "end\n"
               "tolq.log('seen ' .. table.concat(seen, ' '))\n";
    }

    // The log line of eight runs that each took the key and stored `stored`.
    static std::string SeenEightTimes(const std::string& stored)
    {
        std::string line = "[LUAI] seen";
        for (int run = 0; run < 8; ++run)
            line += " 0:false:" + stored;
        return line + "\n";
    }
};

#define REQUIRE_REAL_ROMS()                                                                        \
    if (!InstallRealROMs())                                                                        \
    GTEST_SKIP() << "test data not found: roms (set TOLQUIN_TESTDATA to the shared testdata "      \
                    "folder)"

// A tape loaded by the script's very first statement, before the machine has run a frame, types
// its loading command and plays: the program on it reaches memory, on the 48K, in 128 BASIC and
// on the +3, from a TAP, a TZX, a WAV, a PZX and a CSW of the same recording.
TEST_F(ScriptTesterProgramTest, ATapeLoadedByTheFirstStatementPlays)
{
    REQUIRE_REAL_ROMS();
    const struct
    {
        const char* machine;
        const char* tape;
    } cases[] = {
        {"48k", "formats/spodula-same-4-files/testtape-tap.tap"},
        {"48k", "formats/spodula-same-4-files/testtape-tzx.tzx"},
        {"48k", "formats/derived-fuse-utils/testtape-from-tap-44100.wav"},
        {"48k", "formats/derived-pzxtools/testtape-tap.pzx"},
        {"48k", "formats/derived-fuse-utils/testtape-from-tap.csw"},
        {"128k", "formats/spodula-same-4-files/testtape-tap.tap"},
        {"128k", "formats/spodula-same-4-files/testtape-tzx.tzx"},
        {"128k", "formats/derived-fuse-utils/testtape-from-tap-44100.wav"},
        {"plus3", "formats/spodula-same-4-files/testtape-tap.tap"},
        {"plus3", "formats/spodula-same-4-files/testtape-tzx.tzx"},
        {"plus3", "formats/derived-fuse-utils/testtape-from-tap-44100.wav"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::string(test.machine) + " " + test.tape);
        TOLCLI_REQUIRE_TESTDATA(tape, test.tape);
        // The recording holds a BASIC program whose first line dimensions a$.
        const ProgramResult result = RunScript(
            test.machine, "tolq.throttle(false)\n"
                          "tolq.log('load ' .. tolq.load([[" +
                              tape.string() +
                              "]]))\n"
                              "for frame = 1, 2000 do\n"
                              "  coroutine.yield()\n"
                              "  for _, line in pairs(tolq.dump_basic() or {}) do\n"
                              "    if line:find('DIM a%$') then tolq.log('loaded') return end\n"
                              "  end\n"
                              "end\n"
                              "tolq.log('not loaded')\n");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("[LUAI] load 0\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("[LUAI] loaded\n"), std::string::npos) << result.out;
    }
}

// A program that polls the keyboard with INKEY$ sees a key the script queues, whatever frame the
// script queues it in: eight runs of the program, each key queued one frame later than the one
// before, on the 48K, in 128 BASIC and 48 BASIC on the 128, in +3 BASIC on the +2A and +3. The
// queue reports the key typed only once the program has had it.
TEST_F(ScriptTesterProgramTest, AProgramPollingTheKeyboardSeesAQueuedKeyInAnyFrame)
{
    REQUIRE_REAL_ROMS();
    const struct
    {
        const char* machine;
        const char* menuEntry;
    } cases[] = {
        {"48k", "nil"}, {"128k", "1"}, {"128k", "3"}, {"plus2a", "1"}, {"plus3", "1"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::string(test.machine) + " menu entry " + test.menuEntry);
        const ProgramResult result = RunScript(
            test.machine,
            Prelude(3000) + "local menu = " + test.menuEntry +
                "\n"
                "frames(150)\n"
                "if menu then tolq.keyboard_assist_select_system_menu(menu) settle() frames(100) "
                "end\n"
                "frames(100)\n"
                "tolq.spool({'10 IF INKEY$=\"\" THEN GO TO 10', '20 POKE 32000,42'}, true)\n"
                "settle()\n" +
                QueueKeyEightTimes("32000", "tolq.keyboard_assist('RUN') settle()", 20, "a"));
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find(SeenEightTimes("42")), std::string::npos) << result.out;
    }
}

// The same on the ZX81, whose ROM marks the keyboard busy all the time a program runs.
TEST_F(ScriptTesterProgramTest, AProgramPollingTheKeyboardOnTheZX81SeesAQueuedKey)
{
    REQUIRE_REAL_ROMS();
    const ProgramResult result = RunScript(
        "zx81", Prelude(3000) +
                    "frames(300)\n"
                    "tolq.spool({'10 IF INKEY$=\"\" THEN GOTO 10', '20 POKE 32000,42'}, true)\n"
                    "settle()\n" +
                    QueueKeyEightTimes("32000", "tolq.keyboard_assist('RUN') settle()", 50, "A"));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(SeenEightTimes("42")), std::string::npos) << result.out;
}

// On the Jupiter ACE a word that polls INKEY sees a queued key while its line runs, and the key
// goes up when the word ends, before the editor could take it; a command queued behind a line
// that runs waits for the editor instead of being typed into the line.
TEST_F(ScriptTesterProgramTest, AWordPollingTheKeyboardOnTheJupiterACESeesAQueuedKey)
{
    REQUIRE_REAL_ROMS();
    const ProgramResult result = RunScript(
        "ace", Prelude(3000) +
                   "frames(200)\n"
                   "tolq.spool({': T BEGIN INKEY 0= UNTIL BEGIN INKEY ?DUP UNTIL 10224 C! ;',\n"
                   "            ': W 3000 0 DO LOOP ;'}, true)\n"
                   "settle()\n" +
                   QueueKeyEightTimes("10224", "tolq.keyboard_assist('T')", 30, "a") +
                   "tolq.keyboard_assist('W') tolq.keyboard_assist('7 10224 C!')\n"
                   "settle() frames(50)\n"
                   "tolq.log('stored ' .. tolq.peek(10224))\n");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(SeenEightTimes("97")), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("[LUAI] stored 7\n"), std::string::npos) << result.out;
}

// Two commands queued in one frame on the ZX80 and the ZX81: the second, typed once the first has
// ended, sees the variable the first made. The ZX80 shows a report after a command and takes the
// next key to clear it, so the second command's keys follow a key for that.
TEST_F(ScriptTesterProgramTest, TwoCommandsQueuedAtOnceBothRunOnTheZX80AndZX81)
{
    REQUIRE_REAL_ROMS();
    const struct
    {
        const char* machine;
        const char* b;
        const char* c;
    } cases[] = {
        {"zx80", "B=5", "C=6"},
        {"zx81", "B=5.000000", "C=6.000000"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.machine);
        const ProgramResult result =
            RunScript(test.machine,
                      Prelude(3000) + "frames(300)\n"
                                      "tolq.log('first ' .. tolq.keyboard_assist('LET B=5'))\n"
                                      "tolq.log('second ' .. tolq.keyboard_assist('LET C=B+1'))\n"
                                      "settle() frames(100)\n"
                                      "for _, line in pairs(tolq.dump_user_variables() or {}) do\n"
                                      "  tolq.log('variable ' .. line)\n"
                                      "end\n");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        for (const std::string& line :
             {std::string("[LUAI] first 0\n"), std::string("[LUAI] second 0\n"),
              "[LUAI] variable " + std::string(test.b) + "\n",
              "[LUAI] variable " + std::string(test.c) + "\n"})
            EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    }
}

// Two commands queued in one frame: the second is typed once the first has ended, its first key
// included, on the 48K and on the +3 (a loop), and on the +3 after a CAT of a disk.
TEST_F(ScriptTesterProgramTest, TwoCommandsQueuedAtOnceBothRun)
{
    REQUIRE_REAL_ROMS();
    TOLCLI_REQUIRE_TESTDATA(disk, "formats/spodula-same-4-files/testdisk-dsk.dsk");
    const struct
    {
        const char* machine;
        std::string setUp;
        const char* first;
    } cases[] = {
        {"48k", "", "FOR i=1 TO 300: NEXT i"},
        {"plus3", "tolq.keyboard_assist_select_system_menu(1) settle() frames(100)\n",
         "FOR i=1 TO 300: NEXT i"},
        // The disk's own start-up is left at once: the reset keeps the disk in the drive.
        {"plus3",
         "tolq.load([[" + disk.string() +
             "]]) settle() tolq.reset_machine() frames(150)\n"
             "tolq.keyboard_assist_select_system_menu(1) settle() frames(100)\n",
         "CAT"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(std::string(test.machine) + " " + test.first);
        const ProgramResult result = RunScript(
            test.machine, Prelude(5000) + "frames(150)\n" + test.setUp +
                              "tolq.log('first ' .. tolq.keyboard_assist('" + test.first +
                              "'))\n"
                              "tolq.log('second ' .. tolq.keyboard_assist('LET v=12345'))\n"
                              "settle() frames(100)\n"
                              "tolq.log('report ' .. tolq.peek(23610))\n"
                              "for _, line in pairs(tolq.dump_user_variables() or {}) do\n"
                              "  tolq.log('variable ' .. line)\n"
                              "end\n");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        for (const char* line : {"[LUAI] first 0\n", "[LUAI] second 0\n", "[LUAI] report 255\n",
                                 "[LUAI] variable v=12345\n"})
            EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    }
}

// A script that asks every frame whether the ZX80 is ready changes nothing: the spool takes as
// many frames as without the asking, and the asking sees the editor ready between lines.
TEST_F(ScriptTesterProgramTest, AskingWhetherTheZX80IsReadyLeavesTheSpoolAlone)
{
    REQUIRE_REAL_ROMS();
    std::vector<std::string> logs;
    for (const bool ask : {false, true})
    {
        SCOPED_TRACE(ask ? "asking" : "not asking");
        const ProgramResult result = RunScript(
            "zx80", Prelude(3000) + "local ask = " + (ask ? "true" : "false") +
                        "\n"
                        "frames(300)\n"
                        "tolq.spool({'10 LET A=1', '20 LET B=A+1', '30 PRINT B', 'RUN'})\n"
                        "local n, between = 0, 0\n"
                        "while (tolq.is_spooling() or tolq.is_keyboard_assist_active()) and\n"
                        "      n < 3000 do\n"
                        "  if ask and tolq.is_system_ready_for_keyboard_assist() and\n"
                        "     not tolq.is_keyboard_assist_active() then between = between + 1 end\n"
                        "  coroutine.yield() n = n + 1\n"
                        "end\n"
                        "tolq.log('spooled ' .. n .. ' ' .. tolq.get_last_spool_result())\n"
                        "tolq.log('ready between lines ' .. tostring(between > 0))\n"
                        "for _, line in pairs(tolq.dump_user_variables() or {}) do\n"
                        "  tolq.log('variable ' .. line)\n"
                        "end\n");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        for (const char* line : {"[LUAI] variable A=1\n", "[LUAI] variable B=2\n"})
            EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
        const auto at = result.out.find("[LUAI] spooled ");
        ASSERT_NE(at, std::string::npos) << result.out;
        logs.push_back(result.out.substr(at, result.out.find('\n', at) - at));
        if (ask)
        {
            EXPECT_NE(result.out.find("[LUAI] ready between lines true\n"), std::string::npos)
                << result.out;
        }
    }
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_TRUE(logs[0].ends_with(" 0")) << logs[0]; // the spool ended well
}

// A ZX80 command the editor refuses keeps its line: a request queued behind it waits for the
// editor, and says so after five seconds.
TEST_F(ScriptTesterProgramTest, ARequestBehindARefusedZX80CommandSaysWhyItWaits)
{
    REQUIRE_REAL_ROMS();
    const ProgramResult result =
        RunScript("zx80", Prelude(3000) + "frames(300)\n"
                                          "tolq.keyboard_assist('PRINT 1+')\n"
                                          "tolq.keyboard_assist('LET B=5')\n"
                                          "frames(400)\n"
                                          "tolq.log('still typing ' .. "
                                          "tostring(tolq.is_keyboard_assist_active()))\n");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    for (const char* line : {"[USER] Typing has waited 5 seconds before \"LET B=5\": the editor "
                             "still holds the command before it\n",
                             "[LUAI] still typing true\n"})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
}

} // namespace
