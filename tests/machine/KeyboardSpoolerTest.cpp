#include "machine/KeyboardSpooler.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MachineTestKit.h"
#include "foundation/ControllerProfile.h"
#include "machine/KeyboardSpoolerHost.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "machine/KeyboardSpoolerTarget.h"
#include "machine/MachineKeyboardAssist.h"
#include "support/TestData.h"

namespace
{

constexpr uint16_t kEnter = 0xFF0D;

uint16_t KeyOf(char c)
{
    return static_cast<uint16_t>(0xFF00 | static_cast<unsigned char>(c));
}

// A machine with a scripted ROM. Every character is one key (0xFF00 | character), '~' cannot be
// typed. In mode 1 the ROM behaves like the Spectrum's: it takes a held key at once and is busy
// for a few reads afterwards; its editor collects the characters and enters the line on ENTER.
// In mode 2 readiness is scripted read by read.
class FakeMachine : public KeyboardSpoolerTarget
{
public:
    KeyboardAssistMode GetKeyboardAssistMode() override { return mode; }

    TQError TranslateTextToKeys(KeyQueueEntry& entry) override
    {
        events.push_back("queue:" + entry.text);
        for (char c : leadingKeys)
            entry.keys.push_back(KeyOf(c));
        for (char c : entry.text)
        {
            if (c == '~')
                return TQError::bad_param;
            entry.keys.push_back(KeyOf(c));
        }
        if (entry.sendEnter)
            entry.keys.push_back(kEnter);
        return TQError::ok;
    }

    bool IsSystemReadyForKeyboardAssist() override
    {
        if (readiness)
            return readiness(reads);
        return busy == 0;
    }

    uint32_t GetSpoolSettleCount() override { return settle; }

    // The pace clock counts reads from `paceStart`.
    std::optional<KeyboardAssistPace> GetKeyboardAssistPace() override
    {
        if (!paceInterval)
            return std::nullopt;
        return KeyboardAssistPace{static_cast<uint16_t>(paceStart + reads), *paceInterval};
    }

    // 100 T-states a read, each read in a frame of its own unless a test sets a frame length.
    uint64_t GetRunningTStates() override { return static_cast<uint64_t>(reads) * 100; }
    uint32_t GetFrameTStates() override
    {
        return frameLength != 0 ? static_cast<uint32_t>(GetRunningTStates() % frameLength) : 0;
    }
    uint32_t GetFrameLength() override { return frameLength; }

    SpoolLineState GetSpoolLineState(std::optional<uint8_t>& error_code) override
    {
        if (menu)
            return SpoolLineState::start_menu;
        if (!entered.empty())
        {
            if (const auto found = stateAfter.find(entered.back()); found != stateAfter.end())
                return found->second;
        }
        if (errorShown)
        {
            error_code = errorCode;
            return SpoolLineState::error_shown;
        }
        return editor.empty() ? SpoolLineState::editor_empty : SpoolLineState::editor_holds_text;
    }

    std::optional<std::string> GetShownReport() override { return shownReport; }
    bool IsRunningEnteredLine() override { return runningLine; }
    TQError SelectBASICFromMenu() override
    {
        events.emplace_back("menu");
        if (!menuChoosable)
            return TQError::not_supported;
        menu = false;
        return TQError::ok;
    }
    std::optional<std::string> GetBASICErrorReport() override { return basicErrorReport; }
    bool IsValidErrorCode(uint8_t code) override { return code < 10; }
    std::string GetErrorText(uint8_t code) override { return "Report " + std::to_string(code); }
    bool IsJupiterACE() override { return jupiter; }
    bool IsSpoolAtMaxSpeed() override { return spoolAtMaxSpeed; }
    bool GetThrottle() override { return throttle; }
    void SetThrottle(bool on) override
    {
        throttle = on;
        events.push_back(on ? "throttle:on" : "throttle:off");
    }
    void AddMessageForUser(const std::string& text, MessageStyle style) override
    {
        messages.emplace_back(text, static_cast<int>(style));
    }
    void Log(LogSeverity severity, const std::string& text) override
    {
        logs.emplace_back(static_cast<int>(severity), text);
    }

    // One keyboard read by the ROM.
    uint16_t Read(KeyboardSpooler& spooler)
    {
        const uint16_t key = spooler.GetSpooledKey();
        ++reads;
        if (busy > 0)
            --busy;
        if (key != kNoKey && !readiness)
        {
            if (key == kEnter)
            {
                entered.push_back(editor);
                editor.clear();
                errorShown = errorOnEnter;
            }
            else
            {
                editor += static_cast<char>(key & 0xFF);
            }
            busy = busyReads;
        }
        return key;
    }

    KeyboardAssistMode mode = KeyboardAssistMode::wait_for_rom;
    uint32_t settle = 2;
    int busyReads = 1;
    int busy = 0;
    uint32_t frameLength = 0;
    std::function<bool(int)> readiness; // mode 2: ready at the given read number
    std::optional<uint16_t> paceInterval;
    uint16_t paceStart = 0;
    int reads = 0;
    std::string editor;
    // Keys the editor wants before any request's text, as a ZX80 showing a report does.
    std::string leadingKeys;
    std::vector<std::string> entered;
    bool errorOnEnter = false;
    bool errorShown = false;
    uint8_t errorCode = 0;
    std::optional<std::string> basicErrorReport;
    // The editor's state once the ROM has taken a line, by the line's text.
    std::map<std::string, SpoolLineState> stateAfter;
    std::optional<std::string> shownReport;
    bool menu = false;
    bool menuChoosable = true;
    bool jupiter = false;
    bool runningLine = false;
    bool spoolAtMaxSpeed = false;
    bool throttle = true;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, int>> messages;
    std::vector<std::pair<int, std::string>> logs;
};

// Up to `frames` frames of a spool, the machine reading the keyboard eight times in each; stops
// early once the spool has ended unless `all_frames`. `after_frame` (given the frame's number)
// looks at the spool after each frame.
void PlaySpool(KeyboardSpooler& spooler, FakeMachine& machine, int frames, bool all_frames = false,
               const std::function<void(int)>& after_frame = {})
{
    for (int tick = 0; tick < frames && (all_frames || spooler.IsLineSpoolingActive()); ++tick)
    {
        spooler.SpoolFrame();
        for (int i = 0; i < 8; ++i)
            machine.Read(spooler);
        if (after_frame)
            after_frame(tick);
    }
}

class KeyboardSpoolerTest : public ::testing::Test
{
protected:
    std::vector<uint16_t> ReadMany(int count)
    {
        std::vector<uint16_t> keys;
        for (int i = 0; i < count; ++i)
            keys.push_back(machine.Read(spooler));
        return keys;
    }

    // Mode 2, always ready: commands A and B, each with ENTER, queued at once while the editor
    // holds A.
    void QueueTwoCommands()
    {
        machine.mode = KeyboardAssistMode::fixed_press;
        machine.settle = 1;
        machine.readiness = [](int) { return true; };
        machine.editor = "A";
        EXPECT_EQ(spooler.QueueKeys("A", true), TQError::ok);
        EXPECT_EQ(spooler.QueueKeys("B", true), TQError::ok);
    }

    // Two commands queued at once: the editor holds A for the first `held` reads, then is empty
    // and wants `leading` before any text; the keys of those reads and of `after` more.
    std::vector<uint16_t> TypeTwoCommands(int held, const std::string& leading, int after)
    {
        QueueTwoCommands();
        std::vector<uint16_t> keys = ReadMany(held);
        machine.editor.clear();
        machine.leadingKeys = leading;
        for (const uint16_t key : ReadMany(after))
            keys.push_back(key);
        return keys;
    }

    // Host ticks with a few keyboard reads in between, until the line spool ends.
    void RunSpool(int max_ticks = 1000)
    {
        for (int tick = 0; tick < max_ticks && spooler.IsLineSpoolingActive(); ++tick)
        {
            spooler.SpoolFrame();
            ReadMany(8);
        }
    }

    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& [severity, text] : machine.logs)
            texts.push_back(text);
        return texts;
    }

    FakeMachine machine;
    KeyboardSpooler spooler{machine};
};

TEST_F(KeyboardSpoolerTest, QueueKeysRefusesWithoutQueueing)
{
    machine.mode = KeyboardAssistMode::none;
    EXPECT_EQ(spooler.QueueKeys("A", true), TQError::not_supported);
    machine.mode = KeyboardAssistMode::wait_for_rom;
    EXPECT_EQ(spooler.QueueKeys("A~", true), TQError::bad_param);
    EXPECT_TRUE(spooler.GetKeyQueue().empty());
    EXPECT_EQ(spooler.GetKeyState(), SpoolState::idle);

    EXPECT_EQ(spooler.QueueKeys("AB", true), TQError::ok);
    ASSERT_EQ(spooler.GetKeyQueue().size(), 1u);
    EXPECT_EQ(spooler.GetKeyQueue()[0].text, "AB");
    EXPECT_TRUE(spooler.GetKeyQueue()[0].sendEnter);
    EXPECT_EQ(spooler.GetKeyQueue()[0].keys,
              (std::vector<uint16_t>{KeyOf('A'), KeyOf('B'), kEnter}));
    EXPECT_EQ(spooler.GetKeyState(), SpoolState::waiting_until_ready);
}

TEST_F(KeyboardSpoolerTest, RequestWithoutKeysIsNotQueued)
{
    EXPECT_EQ(spooler.QueueKeys("", false), TQError::ok);
    EXPECT_TRUE(spooler.GetKeyQueue().empty());
    EXPECT_EQ(spooler.GetKeyState(), SpoolState::idle);
}

TEST_F(KeyboardSpoolerTest, ModeTwoHoldsEachKeyForTheSettleCount)
{
    machine.mode = KeyboardAssistMode::fixed_press;
    machine.settle = 3;
    // Not ready at reads 0-1 and 5-6.
    machine.readiness = [](int read) { return read != 0 && read != 1 && read != 5 && read != 6; };
    ASSERT_EQ(spooler.QueueKeys("AB", false), TQError::ok);
    const uint16_t A = KeyOf('A');
    const uint16_t B = KeyOf('B');
    const std::vector<uint16_t> expected{kNoKey, kNoKey, A, A, A, kNoKey, kNoKey, B, B, B, kNoKey};
    EXPECT_EQ(ReadMany(static_cast<int>(expected.size())), expected);
    EXPECT_EQ(spooler.GetKeyState(), SpoolState::idle);
    EXPECT_TRUE(spooler.GetKeyQueue().empty());
}

TEST_F(KeyboardSpoolerTest, ModeTwoKeepsPressingWhileTheSystemIsBusy)
{
    // Once a press has started it lasts its full count whatever the ROM does.
    machine.mode = KeyboardAssistMode::fixed_press;
    machine.settle = 2;
    machine.readiness = [](int read) { return read == 0 || read == 2; };
    ASSERT_EQ(spooler.QueueKeys("AB", false), TQError::ok);
    const std::vector<uint16_t> expected{KeyOf('A'), KeyOf('A'), KeyOf('B'), KeyOf('B'), kNoKey};
    EXPECT_EQ(ReadMany(5), expected);
}

TEST_F(KeyboardSpoolerTest, ModeTwoTypesAtTheROMsPace)
{
    // A ROM ready at every read that takes a key at most once in three counts of its clock, which
    // passes 0 on the way: the first look starts the count.
    machine.mode = KeyboardAssistMode::fixed_press;
    machine.settle = 1;
    machine.readiness = [](int) { return true; };
    machine.paceInterval = 2;
    machine.paceStart = 0xFFFE;
    ASSERT_EQ(spooler.QueueKeys("AB", false), TQError::ok);
    EXPECT_EQ(ReadMany(8), (std::vector<uint16_t>{kNoKey, kNoKey, kNoKey, KeyOf('A'), kNoKey,
                                                  kNoKey, KeyOf('B'), kNoKey}));
}

TEST_F(KeyboardSpoolerTest, ModeTwoLetsAKeyForARunningLineGoUpWhenTheLineEnds)
{
    // A goes down while a line runs and is held until the line ends (read 3), not for the whole
    // settle count, so that the editor does not take it; B then has the full count.
    machine.mode = KeyboardAssistMode::fixed_press;
    machine.settle = 4;
    machine.readiness = [](int) { return true; };
    machine.runningLine = true;
    ASSERT_EQ(spooler.QueueKeys("AB", false), TQError::ok);
    std::vector<uint16_t> keys = ReadMany(3);
    machine.runningLine = false;
    for (const uint16_t key : ReadMany(6))
        keys.push_back(key);
    const uint16_t A = KeyOf('A');
    const uint16_t B = KeyOf('B');
    EXPECT_EQ(keys, (std::vector<uint16_t>{A, A, A, kNoKey, B, B, B, B, kNoKey}));
}

TEST_F(KeyboardSpoolerTest, ModeOnePressesUntilTheROMTakesTheKey)
{
    ASSERT_EQ(spooler.QueueKeys("AB", false), TQError::ok);
    // Two ready reads settle, A is taken at once, a gap of two reads, then B.
    const std::vector<uint16_t> expected{kNoKey, KeyOf('A'), kNoKey, kNoKey, KeyOf('B'), kNoKey};
    EXPECT_EQ(ReadMany(6), expected);
    EXPECT_EQ(spooler.GetKeyState(), SpoolState::idle);
    EXPECT_EQ(machine.editor, "AB");
}

TEST_F(KeyboardSpoolerTest, ModeOneHoldsAKeyForAFrameWhenAProgramReadsTheKeyboard)
{
    // Four reads a frame. A goes down at read 1 and the ROM takes it at once; read 2, in the same
    // frame, is the program's own: A stays down for a frame and a bit (reads 1 to 7), then the
    // gap and the settling, then B.
    machine.frameLength = 400;
    machine.busyReads = 3;
    ASSERT_EQ(spooler.QueueKeys("AB", false), TQError::ok);
    const uint16_t A = KeyOf('A');
    const std::vector<uint16_t> expected{kNoKey, A,      A,      A,      A,      A,         A,
                                         A,      kNoKey, kNoKey, kNoKey, kNoKey, KeyOf('B')};
    EXPECT_EQ(ReadMany(static_cast<int>(expected.size())), expected);
}

TEST_F(KeyboardSpoolerTest, ModeOneWaitsForTheEditorAfterARequestEndingWithENTER)
{
    // The editor keeps the first command while it runs (six reads); the second command's first
    // key waits for it to empty the edit line, not only for the keyboard to be idle.
    ASSERT_EQ(spooler.QueueKeys("A", true), TQError::ok);
    ASSERT_EQ(spooler.QueueKeys("B", true), TQError::ok);
    std::vector<uint16_t> pressed;
    int entered_at = -1;
    for (int read = 0; read < 40; ++read)
    {
        if (entered_at < 0 && !machine.entered.empty())
        {
            entered_at = read;
            machine.editor = "A"; // the command still runs
        }
        if (entered_at >= 0 && read == entered_at + 6)
            machine.editor.clear();
        const uint16_t key = machine.Read(spooler);
        if (key != kNoKey)
        {
            pressed.push_back(key);
            if (key == KeyOf('B'))
            {
                EXPECT_GE(read, entered_at + 6);
            }
        }
    }
    EXPECT_EQ(pressed, (std::vector<uint16_t>{KeyOf('A'), kEnter, KeyOf('B'), kEnter}));
    EXPECT_EQ(machine.entered.size(), 2u);
}

TEST_F(KeyboardSpoolerTest, ModeTwoWaitsForTheEditorAfterARequestEndingWithENTER)
{
    // The first command runs with the editor still holding it: the second waits until the editor
    // has emptied its line.
    EXPECT_EQ(TypeTwoCommands(5, "", 3),
              (std::vector<uint16_t>{KeyOf('A'), kEnter, kNoKey, kNoKey, kNoKey, KeyOf('B'), kEnter,
                                     kNoKey}));
}

TEST_F(KeyboardSpoolerTest, ModeTwoTypesARequestBehindENTERForTheEditorTheCommandLeft)
{
    // The command ahead leaves an editor that wants a key first: the second request gets it, as
    // if queued then; the first, queued for an editor that wanted none, does not.
    EXPECT_EQ(TypeTwoCommands(3, "S", 4),
              (std::vector<uint16_t>{KeyOf('A'), kEnter, kNoKey, KeyOf('S'), KeyOf('B'), kEnter,
                                     kNoKey}));
}

TEST_F(KeyboardSpoolerTest, ModeOneWaitRestartsWhenTheSystemIsNotReady)
{
    machine.settle = 3;
    ASSERT_EQ(spooler.QueueKeys("A", false), TQError::ok);
    machine.busy = 3; // busy for the first two reads: each restarts the settling
    const std::vector<uint16_t> expected{kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, KeyOf('A')};
    EXPECT_EQ(ReadMany(6), expected);
}

TEST_F(KeyboardSpoolerTest, ModeOneDoesNotDropAKeyWhenTheROMIsStillBusyAfterTheGap)
{
    machine.settle = 2;
    machine.busyReads = 6; // far longer than the gap
    ASSERT_EQ(spooler.QueueKeys("ABC", true), TQError::ok);
    ReadMany(200);
    EXPECT_EQ(machine.entered, std::vector<std::string>{"ABC"});
    EXPECT_EQ(spooler.GetKeyState(), SpoolState::idle);
}

TEST_F(KeyboardSpoolerTest, SettleCountOfZeroStillTypesEveryKey)
{
    for (const KeyboardAssistMode mode :
         {KeyboardAssistMode::wait_for_rom, KeyboardAssistMode::fixed_press})
    {
        SCOPED_TRACE(static_cast<int>(mode));
        FakeMachine case_machine;
        KeyboardSpooler case_spooler(case_machine);
        case_machine.mode = mode;
        case_machine.settle = 0;
        if (mode == KeyboardAssistMode::fixed_press)
            case_machine.readiness = [](int) { return true; };
        ASSERT_EQ(case_spooler.QueueKeys("AB", false), TQError::ok);
        std::vector<uint16_t> pressed;
        for (int i = 0; i < 20; ++i)
        {
            const uint16_t key = case_machine.Read(case_spooler);
            if (key != kNoKey)
                pressed.push_back(key);
        }
        EXPECT_EQ(pressed, (std::vector<uint16_t>{KeyOf('A'), KeyOf('B')}));
        EXPECT_EQ(case_spooler.GetKeyState(), SpoolState::idle);
    }
}

TEST_F(KeyboardSpoolerTest, RequestsAreTypedFirstInFirstOut)
{
    ASSERT_EQ(spooler.QueueKeys("LOAD", true), TQError::ok);
    ASSERT_EQ(spooler.QueueKeys("X", true), TQError::ok);
    EXPECT_EQ(spooler.GetKeyQueue().size(), 2u);
    ReadMany(100);
    EXPECT_EQ(machine.entered, (std::vector<std::string>{"LOAD", "X"}));
}

TEST_F(KeyboardSpoolerTest, LineSpoolSkipsBlankCommentAndCommandLinesInOneTick)
{
    ASSERT_EQ(spooler.Spool("10 PRINT 1\n\n# note\nRUN\n", false), TQError::ok);
    EXPECT_TRUE(spooler.IsLineSpoolingActive());
    spooler.SpoolFrame();
    EXPECT_EQ(spooler.GetLineIndex(), 1u);
    ReadMany(100); // line 1 typed and entered

    spooler.SpoolFrame();
    EXPECT_FALSE(spooler.IsLineSpoolingActive());
    EXPECT_EQ(spooler.GetLastSpoolResult(), TQError::ok);
    EXPECT_EQ(machine.entered, std::vector<std::string>{"10 PRINT 1"});
    const std::vector<std::string> expected{
        "[MACH] 4 lines will be spooled",    "[MACH] Spooling line     1/4: 10 PRINT 1",
        "[MACH] Skipping line     2/4: ",    "[MACH] Skipping line     3/4: # note",
        "[MACH] Skipping cmd.     4/4: RUN", "[MACH] Spooling complete",
    };
    EXPECT_EQ(LogTexts(), expected);
}

TEST_F(KeyboardSpoolerTest, TypedCommandsGetTheThrottleBackBeforeRUN)
{
    machine.spoolAtMaxSpeed = true;
    ASSERT_EQ(spooler.Spool("  10 PRINT 1  \r\n\t20 GO TO 10\r\nRUN\r\n", true), TQError::ok);
    EXPECT_FALSE(machine.throttle);
    RunSpool();
    EXPECT_EQ(machine.entered, (std::vector<std::string>{"10 PRINT 1", "20 GO TO 10", "RUN"}));
    const std::vector<std::string> expected{"throttle:off", "queue:10 PRINT 1", "queue:20 GO TO 10",
                                            "throttle:on", "queue:RUN"};
    EXPECT_EQ(machine.events, expected);
    EXPECT_EQ(spooler.GetLastSpoolResult(), TQError::ok);
}

TEST_F(KeyboardSpoolerTest, WhichLineStartsTheProgram)
{
    struct Case
    {
        const char* name;
        bool jupiter;
        std::vector<std::string> lines;
        std::size_t throttle_back_before; // index in lines; lines.size() = only at the end
    };
    const Case cases[] = {
        {"RUN", false, {"10 REM", "RUN", "PRINT"}, 1},
        {"run with a line number", false, {"10 REM", "run 10", "PRINT"}, 1},
        {"RUNNER is not RUN", false, {"10 REM", "RUNNER", "PRINT"}, 3},
        {"Jupiter ACE: the last line", true, {": A ;", "RUN", "A"}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeMachine case_machine;
        KeyboardSpooler case_spooler(case_machine);
        case_machine.spoolAtMaxSpeed = true;
        case_machine.jupiter = c.jupiter;
        ASSERT_EQ(case_spooler.SpoolLines(c.lines, true), TQError::ok);
        PlaySpool(case_spooler, case_machine, 500);
        std::vector<std::string> expected{"throttle:off"};
        for (std::size_t i = 0; i < c.lines.size(); ++i)
        {
            if (i == c.throttle_back_before)
                expected.push_back("throttle:on");
            expected.push_back("queue:" + c.lines[i]);
        }
        if (c.throttle_back_before == c.lines.size())
            expected.push_back("throttle:on");
        EXPECT_EQ(case_machine.events, expected);
    }
}

TEST_F(KeyboardSpoolerTest, SpoolSplitsLinesAtEveryKindOfTerminator)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"final LF adds nothing", "a\nb\n", {"a", "b"}},
        {"CR LF is one terminator", "a\r\nb", {"a", "b"}},
        {"CR alone", "a\rb\r", {"a", "b"}},
        {"LF CR is two", "a\n\rb", {"a", "", "b"}},
        {"empty line kept", "a\n\nb", {"a", "", "b"}},
        {"lone terminator", "\n", {""}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeMachine case_machine;
        KeyboardSpooler case_spooler(case_machine);
        ASSERT_EQ(case_spooler.Spool(c.bytes, false), TQError::ok);
        EXPECT_EQ(case_spooler.GetSpoolLines(), c.lines);
    }
}

TEST_F(KeyboardSpoolerTest, EmptySpoolCompletesAtOnceAndGivesTheThrottleBack)
{
    machine.spoolAtMaxSpeed = true;
    ASSERT_EQ(spooler.SpoolLines({}, true), TQError::ok);
    EXPECT_FALSE(spooler.IsLineSpoolingActive());
    EXPECT_EQ(spooler.GetLastSpoolResult(), TQError::ok);
    EXPECT_EQ(LogTexts(), std::vector<std::string>{"[MACH] 0 lines will be spooled"});
    EXPECT_TRUE(machine.throttle);
    ReadMany(20);
    EXPECT_TRUE(machine.editor.empty());
}

TEST_F(KeyboardSpoolerTest, ThrottleIsLeftAloneUnlessTheSettingAsks)
{
    struct Case
    {
        const char* name;
        bool setting;
        bool throttle;
    };
    const Case cases[] = {
        {"setting off", false, true},
        {"throttle already off", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeMachine case_machine;
        KeyboardSpooler case_spooler(case_machine);
        case_machine.spoolAtMaxSpeed = c.setting;
        case_machine.throttle = c.throttle;
        ASSERT_EQ(case_spooler.SpoolLines({"10 REM"}, false), TQError::ok);
        case_spooler.StopSpooling();
        EXPECT_EQ(case_machine.throttle, c.throttle);
        EXPECT_EQ(case_machine.events, std::vector<std::string>{});
    }
}

TEST_F(KeyboardSpoolerTest, SpoolFileReadsTheWholeFile)
{
    testsupport::TempDir dir;
    const auto path = dir.Path() / "prog.bas";
    std::ofstream(path, std::ios::binary) << "10 PRINT \"HI\"\r\n20 STOP\r\n";
    ASSERT_EQ(spooler.SpoolFile(path, false), TQError::ok);
    EXPECT_EQ(spooler.GetSpoolLines(), (std::vector<std::string>{"10 PRINT \"HI\"", "20 STOP"}));
    RunSpool();
    EXPECT_EQ(machine.entered, (std::vector<std::string>{"10 PRINT \"HI\"", "20 STOP"}));
}

TEST_F(KeyboardSpoolerTest, UnreadableSpoolFileLeavesNoSpoolRunning)
{
    testsupport::TempDir dir;
    const auto too_big = dir.Path() / "big.bas";
    std::ofstream(too_big, std::ios::binary).put('1');
    std::filesystem::resize_file(too_big, KeyboardSpooler::kMaxSpoolFileSize + 1);
    const auto just_fits = dir.Path() / "fits.bas";
    std::ofstream(just_fits, std::ios::binary).put('1');
    std::filesystem::resize_file(just_fits, KeyboardSpooler::kMaxSpoolFileSize);

    struct Case
    {
        const char* name;
        std::filesystem::path path;
        TQError result;
    };
    const Case cases[] = {
        {"missing", dir.Path() / "none.bas", TQError::error_opening_file},
        {"a folder", dir.Path(), TQError::error_opening_file},
        {"over 32 MiB", too_big, TQError::error_opening_file},
        {"exactly 32 MiB", just_fits, TQError::ok},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(spooler.SpoolLines({"10 REM"}, false), TQError::ok);
        EXPECT_EQ(spooler.SpoolFile(c.path, false), c.result);
        EXPECT_EQ(spooler.IsLineSpoolingActive(), c.result == TQError::ok);
    }
}

TEST_F(KeyboardSpoolerTest, EditorErrorCancelsTheSpool)
{
    struct Case
    {
        const char* name;
        uint8_t code;
        const char* message;
    };
    const Case cases[] = {
        {"known report", 3,
         "Spooling unable to enter line 1 due to editor showing error: Report 3"},
        {"unknown report", 200, "Spooling unable to enter line 1 due to editor showing error"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeMachine case_machine;
        KeyboardSpooler case_spooler(case_machine);
        case_machine.errorOnEnter = true;
        case_machine.errorCode = c.code;
        ASSERT_EQ(case_spooler.SpoolLines({"10 PRONT", "20 STOP"}, false), TQError::ok);
        PlaySpool(case_spooler, case_machine, 100);
        EXPECT_EQ(case_spooler.GetLastSpoolResult(), TQError::cancelled);
        EXPECT_EQ(case_machine.entered, std::vector<std::string>{"10 PRONT"});
        ASSERT_EQ(case_machine.messages.size(), 1u);
        EXPECT_EQ(case_machine.messages[0], std::make_pair(std::string(c.message), 2));
        EXPECT_TRUE(case_spooler.GetSpoolLines().empty());
    }
}

// A line the ROM takes and runs ends the spool when nothing is left to type and holds the next
// line back otherwise; a report shown after a line is logged as that line's and the spool goes
// on; a line the editor keeps refused stops the spool once the refusal has lasted.
TEST_F(KeyboardSpoolerTest, LinesEndAsTheEditorShows)
{
    const struct
    {
        const char* name;
        std::vector<std::string> lines;
        std::map<std::string, SpoolLineState> after;
        bool active;
        TQError result;
        std::vector<std::string> entered;
        const char* text;
    } cases[] = {
        {"running, nothing left",
         {"10 REM", "RUN", "# end"},
         {{"RUN", SpoolLineState::line_running}},
         false,
         TQError::ok,
         {"10 REM", "RUN"},
         "[MACH] Spooling complete"},
        {"running, a line left",
         {"RUN", "PRINT 1"},
         {{"RUN", SpoolLineState::line_running}},
         true,
         TQError::not_found,
         {"RUN"},
         "[MACH] Spooling line     1/2: RUN"},
        {"refused",
         {"10 PRONT", "20 STOP"},
         {{"10 PRONT", SpoolLineState::line_refused}},
         false,
         TQError::cancelled,
         {"10 PRONT"},
         "Spooling unable to enter line 1: the editor refused it and marks the error in it"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeMachine case_machine;
        KeyboardSpooler case_spooler(case_machine);
        case_machine.stateAfter = c.after;
        ASSERT_EQ(case_spooler.SpoolLines(c.lines, true), TQError::ok);
        PlaySpool(case_spooler, case_machine, 200, false,
                  [&](int tick)
                  {
                      // The refusal counts only once it has lasted.
                      if (tick == 20)
                      {
                          EXPECT_TRUE(case_spooler.IsLineSpoolingActive());
                      }
                  });
        EXPECT_EQ(case_spooler.IsLineSpoolingActive(), c.active);
        EXPECT_EQ(case_spooler.GetLastSpoolResult(), c.result);
        EXPECT_EQ(case_machine.entered, c.entered);
        std::vector<std::string> texts;
        for (const auto& [severity, text] : case_machine.logs)
            texts.push_back(text);
        for (const auto& [text, style] : case_machine.messages)
            texts.push_back(text);
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end());
    }

    machine.shownReport = "2 Oops, 10:1";
    ASSERT_EQ(spooler.SpoolLines({"RUN", "PRINT 1"}, true), TQError::ok);
    RunSpool();
    EXPECT_EQ(spooler.GetLastSpoolResult(), TQError::ok);
    EXPECT_EQ(machine.entered, (std::vector<std::string>{"RUN", "PRINT 1"}));
    const std::vector<std::string> texts = LogTexts();
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "[MACH] Line 1 ended with the report: 2 Oops, 10:1"),
        texts.end());
}

// A spool that makes no progress for five seconds says once why it waits, and goes on waiting;
// one that waits less says nothing.
TEST_F(KeyboardSpoolerTest, AWaitingSpoolSaysWhy)
{
    const std::string ends = " (tolq.stop_spooling ends the spool)";
    const struct
    {
        const char* name;
        std::map<std::string, SpoolLineState> after;
        bool ready;
        bool menu;
        std::string text;
    } cases[] = {
        {"running",
         {{"RUN", SpoolLineState::line_running}},
         true,
         false,
         "Spooling has waited 5 seconds after line 1: the program it started still runs" + ends},
        {"editor busy",
         {{"RUN", SpoolLineState::editor_holds_text}},
         true,
         false,
         "Spooling has waited 5 seconds after line 1: the editor has not finished with it" + ends},
        {"never ready",
         {},
         false,
         false,
         "Spooling has waited 5 seconds before line 1: the ROM is not reading keys for its editor" +
             ends},
        {"menu taking no keys",
         {},
         false,
         true,
         "Spooling has waited 5 seconds before line 1: the start menu is shown and takes no typed "
         "keys" +
             ends},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeMachine case_machine;
        KeyboardSpooler case_spooler(case_machine);
        case_machine.stateAfter = c.after;
        case_machine.menu = c.menu;
        if (!c.ready)
            case_machine.readiness = [](int) { return false; };
        ASSERT_EQ(case_spooler.SpoolLines({"RUN", "PRINT 1"}, true), TQError::ok);
        PlaySpool(case_spooler, case_machine, 600, true,
                  [&](int tick)
                  {
                      if (tick == 200)
                      {
                          EXPECT_TRUE(case_machine.messages.empty());
                      }
                  });
        EXPECT_TRUE(case_spooler.IsLineSpoolingActive());
        EXPECT_EQ(case_machine.messages, (std::vector<std::pair<std::string, int>>{
                                             {c.text, static_cast<int>(MessageStyle::info)}}));
    }
}

// A typed request behind a command the editor keeps says why it waits, once, as a spool does, and
// goes on waiting.
TEST_F(KeyboardSpoolerTest, ATypedRequestWaitingForTheEditorSaysWhy)
{
    QueueTwoCommands();
    PlaySpool(spooler, machine, 600, true,
              [&](int tick)
              {
                  if (tick == 200)
                  {
                      EXPECT_TRUE(machine.messages.empty());
                  }
              });
    EXPECT_TRUE(spooler.IsTyping());
    ASSERT_EQ(spooler.GetKeyQueue().size(), 1u);
    EXPECT_EQ(machine.messages,
              (std::vector<std::pair<std::string, int>>{
                  {"Typing has waited 5 seconds before \"B\": the editor still holds the command "
                   "before it",
                   static_cast<int>(MessageStyle::info)}}));
}

// A start-up menu on the screen: BASIC is chosen from it once and the lines follow; a menu that
// cannot be chosen from stops the spool and says how to choose.
TEST_F(KeyboardSpoolerTest, AStartMenuIsLeftForBASIC)
{
    machine.menu = true;
    ASSERT_EQ(spooler.SpoolLines({"10 REM"}, false), TQError::ok);
    RunSpool();
    EXPECT_EQ(spooler.GetLastSpoolResult(), TQError::ok);
    EXPECT_EQ(machine.entered, std::vector<std::string>{"10 REM"});
    EXPECT_EQ(std::count(machine.events.begin(), machine.events.end(), "menu"), 1);

    FakeMachine stuck;
    stuck.menu = true;
    stuck.menuChoosable = false;
    KeyboardSpooler stuck_spooler(stuck);
    ASSERT_EQ(stuck_spooler.SpoolLines({"10 REM"}, false), TQError::ok);
    stuck_spooler.SpoolFrame();
    EXPECT_FALSE(stuck_spooler.IsLineSpoolingActive());
    EXPECT_EQ(stuck_spooler.GetLastSpoolResult(), TQError::not_supported);
    EXPECT_EQ(stuck.messages,
              (std::vector<std::pair<std::string, int>>{
                  {"Spooling unable to choose BASIC from the start menu: choose it with "
                   "tolq.keyboard_assist_select_system_menu",
                   2}}));
}

TEST_F(KeyboardSpoolerTest, LineThatCannotBeTypedEndsTheSpool)
{
    ASSERT_EQ(spooler.SpoolLines({"10 REM", "20 REM ~", "30 REM"}, false), TQError::ok);
    RunSpool();
    EXPECT_EQ(spooler.GetLastSpoolResult(), TQError::bad_param);
    EXPECT_EQ(machine.entered, std::vector<std::string>{"10 REM"});
    EXPECT_EQ(machine.messages,
              (std::vector<std::pair<std::string, int>>{{"Error spooling line 2", 0}}));
    EXPECT_TRUE(spooler.GetKeyQueue().empty());
}

TEST_F(KeyboardSpoolerTest, StopSpoolingOnlyStopsALineSpool)
{
    ASSERT_EQ(spooler.QueueKeys("LOAD \"\"", true), TQError::ok);
    spooler.StopSpooling();
    EXPECT_EQ(spooler.GetKeyQueue().size(), 1u) << "a keyboard-assist request keeps typing";

    ASSERT_EQ(spooler.SpoolLines({"10 REM", "20 REM"}, false), TQError::ok);
    spooler.SpoolFrame(); // the editor is busy with the request: nothing queued
    EXPECT_EQ(spooler.GetLineIndex(), 0u);
    spooler.StopSpooling();
    EXPECT_TRUE(spooler.GetKeyQueue().empty()) << "the key queue is emptied at once";
    EXPECT_EQ(spooler.GetKeyState(), SpoolState::idle);
    EXPECT_FALSE(spooler.IsLineSpoolingActive());
    EXPECT_TRUE(spooler.GetSpoolLines().empty());
}

TEST_F(KeyboardSpoolerTest, WithoutALineSpoolTheTickReportsBASICErrors)
{
    spooler.SpoolFrame();
    EXPECT_TRUE(machine.messages.empty());
    machine.basicErrorReport = "BASIC error 2/10 at line 10";
    spooler.SpoolFrame();
    EXPECT_EQ(machine.messages,
              (std::vector<std::pair<std::string, int>>{{"BASIC error 2/10 at line 10", 2}}));
}

TEST_F(KeyboardSpoolerTest, LastResultStartsAsNotFound)
{
    EXPECT_EQ(spooler.GetLastSpoolResult(), TQError::not_found);
    EXPECT_FALSE(spooler.IsLineSpoolingActive());
}

TEST(KeyboardSpoolerControllerTest, ControllerInputPressesProfileKeys)
{
    ControllerProfile profile;
    profile.resolvedDirections = {0x0101, 0x0102, 0x0103, kFireKey}; // down bound to fire
    profile.resolvedButtons = {0x0201, kFireKey, 0x0203};
    profile.resolved = true;

    struct Case
    {
        const char* name;
        EmulatedJoystick joystick;
        uint32_t directions;
        uint64_t buttons;
        std::vector<uint16_t> pressed;
        uint32_t direction_word_after;
    };
    const EmulatedJoystick comcon = EmulatedJoystick::comcon;
    const EmulatedJoystick kempston = EmulatedJoystick::kempston;
    const Case cases[] = {
        {"nothing", comcon, 0, 0, {}, 0},
        {"left and up on COMCON", comcon, 1 | 4, 0, {0x0101, 0x0103}, 1 | 4},
        {"directions ignored off COMCON", kempston, 1 | 2, 0, {}, 1 | 2},
        {"direction bound to fire sets the fire bit", comcon, 8, 0, {}, 8 | 16},
        {"fire presses button 1", kempston, 16, 0, {0x0201}, 16},
        {"button bound to fire", kempston, 0, 2, {}, 16},
        {"buttons in order", kempston, 0, 1 | 4, {0x0201, 0x0203}, 0},
        {"buttons past the list are ignored", kempston, 0, 8 | 16, {}, 0},
        {"top bit of the mask", kempston, 0, uint64_t{1} << 63, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        profile.emulatedJoystick = c.joystick;
        std::vector<uint16_t> pressed;
        uint32_t direction_word = c.directions;
        KeyboardSpooler::ApplyControllerToKeyboard(profile, direction_word, c.buttons,
                                                   [&](uint16_t key) { pressed.push_back(key); });
        EXPECT_EQ(pressed, c.pressed);
        EXPECT_EQ(direction_word, c.direction_word_after);
    }
}

TEST(KeyboardSpoolerControllerTest, UnresolvedProfilePressesNothing)
{
    ControllerProfile profile;
    profile.resolvedButtons = {0x0201};
    profile.emulatedJoystick = EmulatedJoystick::comcon;
    uint32_t direction_word = 1 | 16;
    int presses = 0;
    KeyboardSpooler::ApplyControllerToKeyboard(profile, direction_word, 1,
                                               [&](uint16_t) { ++presses; });
    EXPECT_EQ(presses, 0);
}

// A test machine whose ROM accepts fixed-length presses and is always idle.
class TypingMachine : public machinetest::TestMachine, public MachineKeyboardAssist
{
public:
    using TestMachine::TestMachine;
    MachineKeyboardAssist* GetKeyboardAssist() override { return this; }
    const MachineKeyboardAssist* GetKeyboardAssist() const override { return this; }
    KeyboardAssistMode GetKeyboardAssistMode() const override
    {
        return KeyboardAssistMode::fixed_press;
    }
    TQError TranslateTextToKeys(KeyQueueEntry& entry) const override
    {
        for (char c : entry.text)
            entry.keys.push_back(KeyOf(c));
        if (entry.sendEnter)
            entry.keys.push_back(kEnter);
        return TQError::ok;
    }
    bool IsSystemReadyForKeyboardAssist() const override { return true; }
    uint32_t GetSpoolSettleCount() const override { return 2; }
    SpoolLineState GetSpoolLineState(std::optional<uint8_t>& /*error_code*/) const override
    {
        return SpoolLineState::editor_empty;
    }
};

class RecordingSpoolerHost : public KeyboardSpoolerHost
{
public:
    bool GetThrottle() const override { return throttle; }
    void SetThrottle(bool on) override { throttle = on; }
    void AddMessageForUser(const std::string& text, MessageStyle style) override
    {
        messages.emplace_back(text, static_cast<int>(style));
    }
    bool throttle = true;
    std::vector<std::pair<std::string, int>> messages;
};

TEST(KeyboardSpoolerMachineTest, BaseMachineHasNoKeyboardAssist)
{
    machinetest::FakeHost host;
    machinetest::TestMachine machine(&host);
    KeyboardSpoolerMachineTarget target(machine, nullptr);
    KeyboardSpooler spooler(target);
    EXPECT_EQ(spooler.QueueKeys("LOAD \"\"", true), TQError::not_supported);
    EXPECT_TRUE(spooler.GetKeyQueue().empty());
    // Lines are refused at once rather than held for a ROM that never takes them.
    EXPECT_EQ(spooler.SpoolLines({"10 REM"}, false), TQError::not_supported);
    EXPECT_FALSE(spooler.IsLineSpoolingActive());
    EXPECT_EQ(spooler.GetLastSpoolResult(), TQError::not_supported);
}

TEST(KeyboardSpoolerMachineTest, ModelOperationsDriveTheTyping)
{
    machinetest::FakeHost host;
    TypingMachine machine(&host);
    RecordingSpoolerHost spooler_host;
    KeyboardSpoolerMachineTarget target(machine, &spooler_host);
    KeyboardSpooler spooler(target);
    ASSERT_EQ(spooler.QueueKeys("AB", true), TQError::ok);
    std::vector<uint16_t> keys;
    for (int i = 0; i < 7; ++i)
        keys.push_back(spooler.GetSpooledKey());
    const std::vector<uint16_t> expected{KeyOf('A'), KeyOf('A'), KeyOf('B'), KeyOf('B'),
                                         kEnter,     kEnter,     kNoKey};
    EXPECT_EQ(keys, expected);
}

TEST(KeyboardSpoolerMachineTest, TheMachineQueuesKeysThroughItsSpooler)
{
    machinetest::FakeHost host;
    TypingMachine machine(&host);
    EXPECT_EQ(machine.QueueKeys("AB", true), TQError::not_supported); // no spooler given
    KeyboardSpoolerMachineTarget target(machine, nullptr);
    KeyboardSpooler spooler(target);
    machine.SetKeyboardSpooler(&spooler);
    ASSERT_EQ(machine.QueueKeys("AB", false), TQError::ok);
    ASSERT_EQ(spooler.GetKeyQueue().size(), 1u);
    EXPECT_EQ(spooler.GetKeyQueue().front().text, "AB");
    EXPECT_FALSE(spooler.GetKeyQueue().front().sendEnter);
}

TEST(KeyboardSpoolerMachineTest, ThrottleFollowsTheSettingThroughTheHost)
{
    machinetest::FakeHost host;
    TypingMachine machine(&host);
    MachineSettings settings;
    settings.debugger.spoolAtMaxSpeed = true;
    machine.SetSettings(settings);
    RecordingSpoolerHost spooler_host;
    KeyboardSpoolerMachineTarget target(machine, &spooler_host);
    KeyboardSpooler spooler(target);
    ASSERT_EQ(spooler.SpoolLines({"10 REM"}, false), TQError::ok);
    EXPECT_FALSE(spooler_host.throttle);
    spooler.StopSpooling();
    EXPECT_TRUE(spooler_host.throttle);
}

} // namespace
