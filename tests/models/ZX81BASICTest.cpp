// The ZX80 and ZX81 BASIC as the host and the keyboard spooler see it: typing text as key pairs,
// the editor's readiness, the error reports and the listing refusals. The
// ROM is left as 0xFF bytes; the system variables are set by hand.

#include "models/ZX81.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "support/SettingsChange.h"

namespace
{

class ZX81BASICTest : public testing::Test
{
protected:
    std::unique_ptr<ZX81> Make(MachineModel model, uint16_t ram_size = 16384)
    {
        auto machine = std::make_unique<ZX81>(model, &m_host);
        machine->SetROMCache(m_cache.get());
        EXPECT_EQ(machine->Initialise(), TQError::ok);
        machine->SetRAMSize(ram_size);
        return machine;
    }

    static void PokeWord(ZX81& machine, uint16_t address, uint16_t value)
    {
        machine.WriteByte(address, static_cast<uint8_t>(value));
        machine.WriteByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
    }

    // The ROM waiting in its editor: IY at the system variables, the variables ended just below
    // the edit line (E_LINE at the address given), FLAGS set and the key debounced.
    static void InEditor(ZX81& machine, uint16_t e_line_address)
    {
        machine.GetCPU().SetIY(0x4000);
        PokeWord(machine, e_line_address, 0x4300);
        machine.WriteByte(0x42FF, 0x80);
        machine.WriteByte(0x4001, 0x40);
        machine.WriteByte(0x4027, 0x00);
    }

    std::unique_ptr<ROMCache> m_cache = speccytest::MakeROMCache("/nonexistent-roms");
    speccytest::FakeHost m_host;
};

TEST_F(ZX81BASICTest, TextIsTypedAsKeyPairs)
{
    struct Case
    {
        const char* name;
        MachineModel model;
        const char* text;
        bool enter;
        TQError result;
        std::vector<uint16_t> keys;
        const char* typed;
    };
    const Case cases[] = {
        {"ZX81 SIN in function mode",
         MachineModel::zx81,
         "SIN",
         false,
         TQError::ok,
         {0x001E, 0xFF0A},
         "SIN "},
        {"ZX81 RND in function mode",
         MachineModel::zx81,
         "RND",
         false,
         TQError::ok,
         {0x001E, 0xFF0E},
         "RND"},
        {"ZX81 ** is Shift+H", MachineModel::zx81, "**", false, TQError::ok, {0x0022}, "**"},
        {"ZX81 LOAD \"\" with Enter",
         MachineModel::zx81,
         "LOAD \"\"",
         true,
         TQError::ok,
         {0xFF21, 0x0019, 0x0019, 0xFF1E},
         "LOAD \"\""},
        {"ZX81 digits and letters",
         MachineModel::zx81,
         "A1 .",
         false,
         TQError::ok,
         {0xFF05, 0xFF0F, 0xFF23, 0xFF24},
         "A1 ."},
        {"ZX80 PRINT in keyword position",
         MachineModel::zx80,
         "PRINT",
         false,
         TQError::ok,
         {0xFF1A},
         "PRINT "},
        // The pound sign is one UTF-8 character of the text and one key (Shift + Space).
        {"ZX80 quote and pound",
         MachineModel::zx80,
         "\"\xC2\xA3",
         false,
         TQError::ok,
         {0x001D, 0x0023},
         "\"\xC2\xA3"},
        {"ZX81 pound in a string",
         MachineModel::zx81,
         "\"\xC2\xA3\"",
         false,
         TQError::ok,
         {0x0019, 0x0023, 0x0019},
         "\"\xC2\xA3\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto machine = Make(c.model);
        KeyQueueEntry entry{c.text, c.enter, {}, c.text};
        EXPECT_EQ(machine->TranslateTextToKeys(entry), c.result);
        EXPECT_EQ(entry.keys, c.keys);
        EXPECT_EQ(entry.text, c.typed);
    }
}

TEST_F(ZX81BASICTest, TheZX80TypesASpaceFirstAfterAReport)
{
    auto machine = Make(MachineModel::zx80);
    InEditor(*machine, 0x400A);
    machine->WriteByte(0x4001, 0x80);
    KeyQueueEntry entry{"RUN", false, {}, "RUN"};
    ASSERT_EQ(machine->TranslateTextToKeys(entry), TQError::ok);
    EXPECT_EQ(entry.keys, (std::vector<uint16_t>{0xFF23, 0xFF0D})); // Space, R
    EXPECT_EQ(entry.text, "  RUN ");
}

TEST_F(ZX81BASICTest, ReadinessOfTheEditor)
{
    auto zx81 = Make(MachineModel::zx81);
    InEditor(*zx81, 0x4014);
    EXPECT_TRUE(zx81->IsEditLineIdle());
    EXPECT_TRUE(zx81->IsSystemReadyForKeyboardAssist());
    zx81->WriteByte(0x4027, 1); // a key still bouncing
    EXPECT_FALSE(zx81->IsSystemReadyForKeyboardAssist());
    zx81->WriteByte(0x4027, 0);
    zx81->GetCPU().SetIY(0x4001);
    EXPECT_FALSE(zx81->IsEditLineIdle());

    EXPECT_FALSE(zx81->GetKeyboardAssistPace());

    // The ZX80 is ready while its editor waits, however often it is asked; it takes keys at the
    // pace of FRAMES.
    auto zx80 = Make(MachineModel::zx80);
    InEditor(*zx80, 0x400A);
    PokeWord(*zx80, 0x401E, 100);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(zx80->IsSystemReadyForKeyboardAssist());
    const auto pace = zx80->GetKeyboardAssistPace();
    ASSERT_TRUE(pace);
    EXPECT_EQ(pace->clock, 100u);
    EXPECT_EQ(pace->interval, 5u);
    zx80->GetCPU().SetIY(0x4001);
    EXPECT_FALSE(zx80->IsSystemReadyForKeyboardAssist());
}

TEST_F(ZX81BASICTest, SettleFramesGrowWithTheEditLine)
{
    auto zx81 = Make(MachineModel::zx81);
    EXPECT_EQ(Make(MachineModel::zx80)->GetSpoolSettleCount(), 18u);
    struct Case
    {
        uint16_t stackEnd;
        uint32_t frames;
    };
    // The edit line at 0x4300 holds letters; STKEND 2 bytes past its end.
    const Case cases[] = {{0x4301, 36},      {0x4302 + 25, 36},  {0x4302 + 26, 72},
                          {0x4302 + 35, 72}, {0x4302 + 36, 108}, {0x4302 + 768, 36}};
    PokeWord(*zx81, 0x4014, 0x4300);
    for (uint16_t a = 0x4300; a < 0x4700; ++a)
        zx81->WriteByte(a, 0x26);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stackEnd);
        PokeWord(*zx81, 0x401C, c.stackEnd);
        EXPECT_EQ(zx81->GetSpoolSettleCount(), c.frames);
    }
}

TEST_F(ZX81BASICTest, AReportIsGivenOnceOnTheChangeIntoAnError)
{
    auto zx81 = Make(MachineModel::zx81);
    testsupport::ChangeSettings(*zx81, [](MachineSettings& s) { s.basic.zx81ShowErrors = true; });
    InEditor(*zx81, 0x4014);
    zx81->WriteByte(0x4000, 0xFF);
    PokeWord(*zx81, 0x4007, 20);
    EXPECT_EQ(zx81->GetBASICErrorReport(), std::nullopt);
    zx81->WriteByte(0x4000, 0x03);
    EXPECT_EQ(zx81->GetBASICErrorReport(), "BASIC error 4 (Out of memory) at line 20");
    EXPECT_EQ(zx81->GetBASICErrorReport(), std::nullopt);
    zx81->WriteByte(0x4000, 0xFF);
    EXPECT_EQ(zx81->GetBASICErrorReport(), std::nullopt);
    zx81->WriteByte(0x4000, 0x0C);
    PokeWord(*zx81, 0x4007, 0xFFFE);
    EXPECT_EQ(zx81->GetBASICErrorReport(), "BASIC error 13 (Program interrupted by BREAK)");
    testsupport::ChangeSettings(*zx81, [](MachineSettings& s) { s.basic.zx81ShowErrors = false; });
    EXPECT_EQ(zx81->GetBASICErrorReport(), std::nullopt);

    EXPECT_TRUE(zx81->IsValidErrorCode(15));
    EXPECT_FALSE(Make(MachineModel::zx80)->IsValidErrorCode(10));
    EXPECT_EQ(zx81->GetErrorText(16), "<Bad Error # 16>");
}

TEST_F(ZX81BASICTest, ListingsRefuseAreasThatHoldNoProgram)
{
    auto zx81 = Make(MachineModel::zx81);
    BASICListing lines;
    std::vector<std::string> variables;
    PokeWord(*zx81, 0x4010, 0x407D);
    EXPECT_EQ(zx81->DumpBASICArea(lines), TQError::bad_param);
    PokeWord(*zx81, 0x4010, 0x8000);
    EXPECT_EQ(zx81->DumpBASICArea(lines), TQError::bad_param);
    // 10 CLS, then the display file's NEWLINE ends the listing.
    const std::vector<uint8_t> program = {0x00, 0x0A, 0x02, 0x00, 0xFB, 0x76, 0x76, 0x76};
    for (size_t i = 0; i < program.size(); ++i)
        zx81->WriteByte(static_cast<uint16_t>(0x407D + i), program[i]);
    PokeWord(*zx81, 0x4010, static_cast<uint16_t>(0x407D + program.size()));
    ASSERT_EQ(zx81->DumpBASICArea(lines), TQError::ok);
    EXPECT_EQ(lines, (BASICListing{{10, "  10 CLS "}}));

    // Variables: VARS must lie below E_LINE, whose byte before is the end marker.
    PokeWord(*zx81, 0x4010, 0x4400);
    PokeWord(*zx81, 0x4014, 0x4400);
    EXPECT_EQ(zx81->DumpUserVariables(variables), TQError::bad_param);
    PokeWord(*zx81, 0x4014, 0x4401);
    zx81->WriteByte(0x4400, 0x00);
    EXPECT_EQ(zx81->DumpUserVariables(variables), TQError::bad_param);
    zx81->WriteByte(0x4400, 0x80);
    EXPECT_EQ(zx81->DumpUserVariables(variables), TQError::ok);
    EXPECT_TRUE(variables.empty());
}

} // namespace
