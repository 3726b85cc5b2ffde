// The 128 and +2 keyboard assist: the editor's state in RAM page 7 read on a machine without ROMs,
// then the real ROMs' menu selected and lines typed into their editor.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "machine/KeyQueueEntry.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "models/Speccy128.h"
#include "support/TestData.h"
#include "tools/SpectrumKeys.h"

namespace
{

constexpr uint16_t kSysVarKSTATE0 = 0x5C00;
constexpr uint16_t kSysVarKSTATE4 = 0x5C04;
constexpr uint16_t kSysVarERRNR = 0x5C3A;
constexpr uint16_t kSysVarFLAGS = 0x5C3B;
constexpr uint8_t kFlagsNewKey = 0x20;
constexpr uint16_t kSysVarPROG = 0x5C53;
constexpr uint16_t kSysVarELine = 0x5C59;
constexpr uint16_t kSysVarSTKEND = 0x5C65;

// The editor's variables, as addresses in RAM page 7 seen at $C000.
constexpr uint32_t kEditorBusyA = 0xEC06;
constexpr uint32_t kEditorBusyB = 0xEC07;
constexpr uint32_t kMenuEntry = 0xEC0C;
constexpr uint32_t kEditorFlags = 0xEC0D;
constexpr uint32_t kCursorRow = 0xF6EE;
constexpr uint32_t kCursorColumn = 0xF6EF;

constexpr uint16_t kKeyDown = 0x2703;   // Caps Shift + 6
constexpr uint16_t kKeyEnter = 0xFF21;  // ENTER
constexpr uint16_t kKeyFiller = 0x2713; // code 1: Caps Shift + 8

// A 128 or +2 whose ROMs come from the folder (0xFF bytes when it has none), with a keyboard
// spooler typing into it.
class KeyboardRig
{
public:
    KeyboardRig(MachineModel model, const std::filesystem::path& roms)
        : m_cache(speccytest::MakeROMCache(roms))
    {
        machine = std::make_unique<Speccy128>(model, &m_host, speccytest::TimingSettings(false));
        machine->SetROMCache(m_cache.get());
        EXPECT_EQ(machine->Initialise(), TQError::ok);
        m_target = std::make_unique<KeyboardSpoolerMachineTarget>(*machine, nullptr);
        spooler = std::make_unique<KeyboardSpooler>(*m_target);
        machine->SetKeyboardSpooler(spooler.get());
    }
    ~KeyboardRig() { machine->SetKeyboardSpooler(nullptr); }
    KeyboardRig(const KeyboardRig&) = delete;
    KeyboardRig& operator=(const KeyboardRig&) = delete;

    Speccy128& M() { return *machine; }

    // A byte of the editor's variables in page 7.
    void PokeEditor(uint32_t address, uint8_t value)
    {
        machine->GetRAMPage(7)[address - 0xC000] = value;
    }

    uint8_t Editor(uint32_t address) { return machine->GetRAMPage(7)[address - 0xC000]; }

    // The ROM's state when it waits for keys: IY on the system variables, no key pending, none
    // waiting for the editor.
    void ReadyForKeys()
    {
        machine->GetCPU().SetIY(kSysVarERRNR);
        machine->WriteByte(kSysVarKSTATE0, 0xFF);
        machine->WriteByte(kSysVarKSTATE4, 0xFF);
        machine->WriteByte(kSysVarFLAGS, machine->ReadByte(kSysVarFLAGS) & ~kFlagsNewKey);
        PokeEditor(kEditorFlags, 0x80);
    }

    void RunFrames(int count)
    {
        for (int frame = 0; frame < count; ++frame)
            ASSERT_EQ(FrameRunner::RunFrame(*machine, false).outcome,
                      FrameRunResult::Outcome::frame_ended);
    }

    // Runs frames while the spooler types, at most the count; false when it still types then.
    // Spooled lines count as typed once the last of them has been typed.
    bool TypeOut(int most, size_t lines = 0)
    {
        for (int frame = 0; frame < most; ++frame)
        {
            if (!spooler->IsTyping() &&
                (!spooler->IsLineSpoolingActive() || spooler->GetLineIndex() == lines))
                return true;
            RunFrames(1);
            spooler->SpoolFrame();
        }
        return false;
    }

    std::vector<uint8_t> Program()
    {
        const uint16_t prog = machine->PeekWord(kSysVarPROG);
        const uint16_t vars = machine->PeekWord(0x5C4B);
        std::vector<uint8_t> bytes;
        for (uint16_t a = prog; a != vars; ++a)
            bytes.push_back(machine->ReadByte(a));
        return bytes;
    }

    std::unique_ptr<KeyboardSpooler> spooler;

private:
    std::unique_ptr<ROMCache> m_cache;
    speccytest::FakeHost m_host;
    std::unique_ptr<KeyboardSpoolerMachineTarget> m_target;

public:
    std::unique_ptr<Speccy128> machine;
};

std::vector<uint16_t> QueuedKeys(const KeyboardRig& rig)
{
    std::vector<uint16_t> keys;
    for (const KeyQueueEntry& entry : rig.spooler->GetKeyQueue())
        keys.insert(keys.end(), entry.keys.begin(), entry.keys.end());
    return keys;
}

TEST(Speccy128KeyboardTest, TheEditorsFlagsInPage7DecideWhenKeysAreTaken)
{
    KeyboardRig rig(MachineModel::spectrum128, "/nonexistent");
    rig.ReadyForKeys();
    EXPECT_TRUE(rig.M().IsSystemReadyForKeyboardAssist());
    rig.PokeEditor(kEditorFlags, 0x7F);
    EXPECT_FALSE(rig.M().IsSystemReadyForKeyboardAssist());
    // Page 7 is read wherever it is: paged in at $C000 or not.
    rig.M().WritePort7FFD(0x07);
    rig.PokeEditor(kEditorFlags, 0x80);
    EXPECT_TRUE(rig.M().IsSystemReadyForKeyboardAssist());
    // A key pending in KSTATE holds the keys back whatever the editor says.
    rig.M().WriteByte(kSysVarKSTATE4, 0x20);
    EXPECT_FALSE(rig.M().IsSystemReadyForKeyboardAssist());
    rig.M().WriteByte(kSysVarKSTATE4, 0xFF);
    // So does a key the keyboard interrupt took that the editor has not yet: while the editor
    // redraws after a report, a key pressed then would replace it.
    rig.M().WriteByte(kSysVarFLAGS, rig.M().ReadByte(kSysVarFLAGS) | kFlagsNewKey);
    EXPECT_FALSE(rig.M().IsSystemReadyForKeyboardAssist());
    // Locked, the 48K test alone answers.
    rig.PokeEditor(kEditorFlags, 0x00);
    rig.M().WritePort7FFD(0x30);
    EXPECT_TRUE(rig.M().IsSystemReadyForKeyboardAssist());
}

TEST(Speccy128KeyboardTest, ALineIsTakenWhenTheEditorIsIdleWithItsCursorFlashing)
{
    struct Case
    {
        const char* name;
        uint8_t busyA;
        uint8_t busyB;
        uint8_t cursorAttribute;
        uint8_t editLine; // its first byte
        SpoolLineState expected;
    };
    const Case cases[] = {
        {"cursor flashing", 0, 0, 0xB8, 0x41, SpoolLineState::editor_empty},
        {"cursor steady", 0, 0, 0x38, 0x41, SpoolLineState::editor_holds_text},
        {"first busy byte", 1, 0, 0xB8, 0x41, SpoolLineState::editor_holds_text},
        {"second busy byte", 0, 0x40, 0xB8, 0x41, SpoolLineState::editor_holds_text},
        // A command has ended and its report waits for the key that starts the next line.
        {"report waiting", 5, 0, 0x38, 0x0D, SpoolLineState::editor_empty},
        {"report waiting, second byte", 0, 1, 0x38, 0x0D, SpoolLineState::editor_empty},
    };
    KeyboardRig rig(MachineModel::plus2, "/nonexistent");
    // The cursor at row 21, column 4; the edit line at 0x6000.
    rig.PokeEditor(kCursorRow, 21);
    rig.PokeEditor(kCursorColumn, 4);
    rig.M().WriteByte(kSysVarERRNR, 0xFF);
    rig.M().WriteByte(kSysVarELine, 0x00);
    rig.M().WriteByte(kSysVarELine + 1, 0x60);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.PokeEditor(kEditorBusyA, c.busyA);
        rig.PokeEditor(kEditorBusyB, c.busyB);
        rig.M().WriteByte(0x5800 + 21 * 32 + 4, c.cursorAttribute);
        rig.M().WriteByte(0x6000, c.editLine);
        std::optional<uint8_t> report;
        EXPECT_EQ(rig.M().GetSpoolLineState(report), c.expected);
        EXPECT_FALSE(report);
    }
    // Locked, the 48K rule looks at the edit line alone.
    rig.M().WritePort7FFD(0x20);
    std::optional<uint8_t> report;
    rig.M().WriteByte(0x6000, 0x41);
    EXPECT_EQ(rig.M().GetSpoolLineState(report), SpoolLineState::editor_holds_text);
    rig.M().WriteByte(0x6000, 0x0D);
    EXPECT_EQ(rig.M().GetSpoolLineState(report), SpoolLineState::editor_empty);
}

TEST(Speccy128KeyboardTest, SettleReadsAreTheEditorsUnlessPagingIsLocked)
{
    KeyboardRig rig(MachineModel::spectrum128, "/nonexistent");
    // An edit line of 130 characters: the 48K rule doubles its wait for it.
    rig.M().WriteByte(kSysVarELine, 0x00);
    rig.M().WriteByte(kSysVarELine + 1, 0x60);
    rig.M().WriteByte(kSysVarSTKEND, 130 + 2);
    rig.M().WriteByte(kSysVarSTKEND + 1, 0x60);
    for (uint16_t k = 0; k < 130; ++k)
        rig.M().WriteByte(static_cast<uint16_t>(0x6000 + k), 'A');
    EXPECT_EQ(rig.M().GetSpoolSettleCount(), 96u);
    rig.M().WritePort7FFD(0x20);
    EXPECT_EQ(rig.M().GetSpoolSettleCount(), 96u);
    rig.M().WriteByte(kSysVarSTKEND, 60);
    EXPECT_EQ(rig.M().GetSpoolSettleCount(), 48u);
}

TEST(Speccy128KeyboardTest, TextIsTypedWithKeywordsSpelledOut)
{
    KeyboardRig rig(MachineModel::spectrum128, "/nonexistent");
    KeyQueueEntry entry;
    // PLAY is a keyword of the 128 only; the copyright sign is typed as the sign.
    entry.text = "play \"a\":print {C}";
    entry.sendEnter = true;
    ASSERT_EQ(rig.M().TranslateTextToKeys(entry), TQError::ok);
    EXPECT_EQ(entry.text, "PLAY \"a\": PRINT {C}");
    std::vector<uint16_t> expected;
    const std::string typed = "PLAY \"a\": PRINT \x7F";
    ASSERT_EQ(
        utils::TextToKeyCodes(memview(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()),
                              expected, true),
        TQError::ok);
    EXPECT_EQ(entry.keys, expected);

    // Locked, keywords are single keys of the 48K keyboard, and PLAY is none.
    rig.M().WritePort7FFD(0x20);
    KeyQueueEntry locked;
    locked.text = "print 1";
    ASSERT_EQ(rig.M().TranslateTextToKeys(locked), TQError::ok);
    EXPECT_EQ(locked.keys, (std::vector<uint16_t>{0xFF22, 0xFF24}));
}

TEST(Speccy128KeyboardTest, TheMenuBarMovesFromTheEntryItIsOn)
{
    struct Case
    {
        const char* name;
        MachineModel model;
        uint32_t current;
        uint32_t entry;
        size_t downs;
    };
    const Case cases[] = {
        {"128, entry 6 from 0", MachineModel::spectrum128, 0, 6, 1},
        {"128, entry 1 from 3", MachineModel::spectrum128, 3, 1, 3},
        {"128, entry 4 from 4", MachineModel::spectrum128, 4, 4, 0},
        {"+2, entry 5 from 0", MachineModel::plus2, 0, 5, 1},
        {"+2, entry 0 from 1", MachineModel::plus2, 1, 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeyboardRig rig(c.model, "/nonexistent");
        rig.ReadyForKeys();
        rig.PokeEditor(kEditorFlags, 0x82);
        rig.PokeEditor(kMenuEntry, static_cast<uint8_t>(c.current));
        ASSERT_EQ(rig.M().SelectSystemMenu(c.entry), TQError::ok);
        std::vector<uint16_t> expected(c.downs, kKeyDown);
        expected.insert(expected.end(), {kKeyEnter, kKeyFiller, kKeyFiller, kKeyFiller});
        EXPECT_EQ(QueuedKeys(rig), expected);
    }
}

TEST(Speccy128KeyboardTest, TheMenuIsSelectedOnlyWhileItShowsAndPagingIsOpen)
{
    KeyboardRig rig(MachineModel::spectrum128, "/nonexistent");
    rig.ReadyForKeys();
    EXPECT_EQ(rig.M().SelectSystemMenu(1), TQError::cancelled);
    EXPECT_TRUE(QueuedKeys(rig).empty());
    // Not yet ready for keys: the entry is counted from the top.
    rig.PokeEditor(kEditorFlags, 0x00);
    ASSERT_EQ(rig.M().SelectSystemMenu(7), TQError::ok);
    EXPECT_EQ(QueuedKeys(rig), (std::vector<uint16_t>{kKeyDown, kKeyDown, kKeyEnter, kKeyFiller,
                                                      kKeyFiller, kKeyFiller}));
    rig.M().WritePort7FFD(0x20);
    EXPECT_EQ(rig.M().SelectSystemMenu(1), TQError::not_supported);
}

struct ROMCase
{
    const char* name;
    MachineModel model;
    const char* rom0;
    const char* rom1;
    uint32_t menuEntries;
};

void PrintTo(const ROMCase& c, std::ostream* out)
{
    *out << c.name;
}

class Speccy128EditorTest : public ::testing::TestWithParam<ROMCase>
{
};

// From the start-up menu into BASIC through the menu's second entry (asked for one lap further
// on), then lines typed into the editor with a keyword of the 128 only and the pound sign;
// the program they make runs.
TEST_P(Speccy128EditorTest, TheMenuLeadsToBASICWhereTypedLinesAreStoredAndRun)
{
    const ROMCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom0, std::string("roms/") + c.rom0);
    TOLCLI_REQUIRE_TESTDATA(rom1, std::string("roms/") + c.rom1);
    KeyboardRig rig(c.model, rom0.parent_path());
    rig.RunFrames(250);
    ASSERT_NE(rig.Editor(kEditorFlags) & 0x02, 0) << "no menu after booting";

    ASSERT_EQ(rig.M().SelectSystemMenu(c.menuEntries + 1), TQError::ok);
    ASSERT_TRUE(rig.TypeOut(500));
    rig.RunFrames(50);
    EXPECT_TRUE(rig.Program().empty());

    ASSERT_EQ(
        rig.spooler->SpoolLines({"10 print \"`{UKP}`\"", "20 if 0 then play \"c\"", "RUN"}, true),
        TQError::ok);
    ASSERT_TRUE(rig.TypeOut(4000, 3)) << "still typing";
    EXPECT_TRUE(rig.spooler->GetKeyQueue().empty());
    rig.RunFrames(50);
    // Line 10: PRINT and the sign in quotes; line 20: IF, 0 with its hidden number, THEN, PLAY "c".
    const std::vector<uint8_t> expected = {0x00, 0x0A, 0x05, 0x00, 0xF5, '"', 0x60, '"',  0x0D,
                                           0x00, 0x14, 0x0E, 0x00, 0xFA, '0', 0x0E, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0xCB, 0xA4, '"', 'c',  '"',  0x0D};
    EXPECT_EQ(rig.Program(), expected);
    EXPECT_EQ(rig.M().ReadByte(kSysVarERRNR), 0xFF) << "the program did not run to its end";
    // Its report waits for a key, which the editor would take as the next line's first: the
    // spool is complete.
    for (int frame = 0; frame < 100 && rig.spooler->IsLineSpoolingActive(); ++frame)
    {
        rig.RunFrames(1);
        rig.spooler->SpoolFrame();
    }
    EXPECT_FALSE(rig.spooler->IsLineSpoolingActive());
    EXPECT_EQ(rig.spooler->GetLastSpoolResult(), TQError::ok);
}

// Commands spooled one after another: each waits until the one before has ended and its report
// waits for a key, whose press the editor keeps as the first of the new line; each runs.
TEST_P(Speccy128EditorTest, SpooledCommandsRunOneAfterAnother)
{
    const ROMCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom0, std::string("roms/") + c.rom0);
    TOLCLI_REQUIRE_TESTDATA(rom1, std::string("roms/") + c.rom1);
    KeyboardRig rig(c.model, rom0.parent_path());
    rig.RunFrames(250);
    ASSERT_EQ(rig.M().SelectSystemMenu(1), TQError::ok);
    ASSERT_TRUE(rig.TypeOut(500));
    rig.RunFrames(50);

    ASSERT_EQ(rig.spooler->SpoolLines(
                  {"POKE 40000,42", "POKE 40001,PEEK 40000+1", "POKE 40002,PEEK 40001+1"}, true),
              TQError::ok);
    for (int frame = 0; frame < 4000 && rig.spooler->IsLineSpoolingActive(); ++frame)
    {
        rig.RunFrames(1);
        rig.spooler->SpoolFrame();
    }
    EXPECT_FALSE(rig.spooler->IsLineSpoolingActive())
        << "still spooling line " << rig.spooler->GetLineIndex();
    EXPECT_EQ(rig.spooler->GetLastSpoolResult(), TQError::ok);
    EXPECT_EQ(rig.M().ReadByte(40000), 42);
    EXPECT_EQ(rig.M().ReadByte(40001), 43);
    EXPECT_EQ(rig.M().ReadByte(40002), 44);
}

INSTANTIATE_TEST_SUITE_P(Models, Speccy128EditorTest,
                         ::testing::Values(ROMCase{"Spectrum128", MachineModel::spectrum128,
                                                   "128-0.rom", "128-1.rom", 5},
                                           ROMCase{"Plus2", MachineModel::plus2, "plus2-0.rom",
                                                   "plus2-1.rom", 4}),
                         [](const ::testing::TestParamInfo<ROMCase>& param)
                         { return std::string(param.param.name); });

} // namespace
