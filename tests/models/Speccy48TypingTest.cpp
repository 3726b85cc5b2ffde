#include "models/Speccy48.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "support/TestData.h"

namespace
{

constexpr uint16_t kSysVarVARS = 0x5C4B;
constexpr uint16_t kTypingPROG = 0x5C53;
constexpr int kTypingBootFrames = 200;
constexpr int kMaxTypingFrames = 400;
constexpr int kMaxSpoolFrames = 4000;

// A key code: the half-row (0 for port $7FFE .. 7 for $FEFE) and the key's data bit.
constexpr uint16_t Key(uint32_t half_row, uint32_t bit)
{
    return static_cast<uint16_t>(half_row | ((4 - bit) << 3));
}

// The model's own text-to-keys translation needs the BASIC tokeniser; this one knows just the
// keys of the line below, one unshifted key per character, so that the test exercises the
// keyboard port and the ROM rather than a translation.
class PlainKeysTarget : public KeyboardSpoolerMachineTarget
{
public:
    explicit PlainKeysTarget(Machine& machine) : KeyboardSpoolerMachineTarget(machine, nullptr) {}

    TQError TranslateTextToKeys(KeyQueueEntry& entry) override
    {
        static const std::map<char, uint16_t> keys = {
            {'0', Key(3, 0)}, {'1', Key(4, 0)}, {'5', Key(4, 4)}, {'P', Key(2, 0)}};
        for (char c : entry.text)
        {
            const auto found = keys.find(c);
            if (found == keys.end())
                return TQError::bad_param;
            entry.keys.push_back(static_cast<uint16_t>(0xFF00 | found->second));
        }
        if (entry.sendEnter)
            entry.keys.push_back(static_cast<uint16_t>(0xFF00 | Key(1, 0)));
        return TQError::ok;
    }
};

TEST(Speccy48TypingTest, TypedLineLandsInTheProgramArea)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    speccytest::Rig rig(speccytest::MachineOptions{}, rom.parent_path());
    for (int frame = 0; frame < kTypingBootFrames; ++frame)
        (void)rig.RunFrame();

    PlainKeysTarget target(rig.M());
    KeyboardSpooler spooler(target);
    rig.M().SetKeyboardSpooler(&spooler);
    // "10", then P, which the editor's keyword cursor turns into PRINT, then "5", then ENTER.
    ASSERT_EQ(spooler.QueueKeys("10P5", true), TQError::ok);
    int frames = 0;
    while (spooler.IsTyping() && frames < kMaxTypingFrames)
    {
        (void)rig.RunFrame();
        ++frames;
    }
    ASSERT_FALSE(spooler.IsTyping()) << "still typing after " << frames << " frames";
    for (int frame = 0; frame < 10; ++frame)
        (void)rig.RunFrame();

    // Line 10 (number high byte first), length 9, PRINT, "5", the hidden number 5, ENTER.
    const std::vector<uint8_t> expected = {0x00, 0x0A, 0x09, 0x00, 0xF5, 0x35, 0x0E,
                                           0x00, 0x00, 0x05, 0x00, 0x00, 0x0D};
    const uint16_t prog = rig.M().PeekWord(kTypingPROG);
    const uint16_t vars = rig.M().PeekWord(kSysVarVARS);
    ASSERT_EQ(vars - prog, static_cast<int>(expected.size()));
    std::vector<uint8_t> program;
    for (uint16_t address = prog; address != vars; ++address)
        program.push_back(rig.M().ReadByte(address));
    EXPECT_EQ(program, expected);
}

// Lines typed through the model's own translation: keywords, graphics, the copyright sign (with
// keyword recognition switched on inside quotes and REM by backquotes), a keyword after a colon,
// and a variable whose name holds a digit. The ROM stores them and the program runs.
TEST(Speccy48TypingTest, SpooledLinesAreStoredAndListedBack)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    speccytest::Rig rig(speccytest::MachineOptions{}, rom.parent_path());
    for (int frame = 0; frame < kTypingBootFrames; ++frame)
        (void)rig.RunFrame();

    KeyboardSpoolerMachineTarget target(rig.M(), nullptr);
    KeyboardSpooler spooler(target);
    rig.M().SetKeyboardSpooler(&spooler);
    ASSERT_EQ(spooler.SpoolLines({"10 print \"\\a\\b`{C}`\";\"x\"", "20 LET ab1=5: PRINT ab1",
                                  "30 REM go to `{C}`", "RUN"},
                                 true),
              TQError::ok);
    int frames = 0;
    while ((spooler.IsLineSpoolingActive() || spooler.IsTyping()) && frames < kMaxSpoolFrames)
    {
        (void)rig.RunFrame();
        spooler.SpoolFrame();
        ++frames;
    }
    ASSERT_FALSE(spooler.IsLineSpoolingActive()) << "still spooling after " << frames << " frames";
    EXPECT_EQ(spooler.GetLastSpoolResult(), TQError::ok);
    for (int frame = 0; frame < 50; ++frame)
        (void)rig.RunFrame();

    std::vector<std::pair<uint32_t, std::string>> listing;
    ASSERT_EQ(rig.M().DumpBASICArea(listing), TQError::ok);
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {10, "  10 PRINT \"\\A\\B{C}\";\"x\""},
        {20, "  20 LET ab1=5: PRINT ab1"},
        {30, "  30 REM go to {C}"},
    };
    EXPECT_EQ(listing, expected);
    // Line 10 holds the graphics and the copyright sign as single codes.
    const std::vector<uint8_t> line10 = {0x00, 0x0A, 0x0B, 0x00, 0xF5, '"', 144, 145,
                                         127,  '"',  ';',  '"',  'x',  '"', 0x0D};
    const uint16_t prog = rig.M().PeekWord(kTypingPROG);
    std::vector<uint8_t> stored;
    for (size_t i = 0; i < line10.size(); ++i)
        stored.push_back(rig.M().ReadByte(static_cast<uint16_t>(prog + i)));
    EXPECT_EQ(stored, line10);
    std::vector<std::string> variables;
    ASSERT_EQ(rig.M().DumpUserVariables(variables), TQError::ok);
    EXPECT_EQ(variables, std::vector<std::string>{"ab1=5"});
    // The program ran to its end: report 0 OK.
    EXPECT_EQ(rig.M().ReadByte(0x5C3A), 0xFF);
}

} // namespace
