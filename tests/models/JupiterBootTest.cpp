#include "models/Jupiter.h"

#include <string>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "support/TestData.h"

namespace
{

constexpr uint32_t kAceBootFrames = 50;
// Enough for a short line typed at 48 keyboard reads a key, and the ROM's answer.
constexpr uint32_t kTypingFrames = 200;

// A Jupiter ACE on the real ROM, with a keyboard spooler typing into it.
class JupiterROMFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto rom = testsupport::TestDataFile("roms/ace.rom");
        if (!rom)
            GTEST_SKIP() << "test data not found: roms/ace.rom (set TOLQUIN_TESTDATA to the shared "
                            "testdata folder)";
        m_cache = speccytest::MakeROMCache(rom->parent_path());
        m_machine = std::make_unique<Jupiter>(MachineModel::jupiter_ace, &m_host);
        m_machine->SetROMCache(m_cache.get());
        ASSERT_EQ(m_machine->Initialise(), TQError::ok);
        m_target = std::make_unique<KeyboardSpoolerMachineTarget>(*m_machine, nullptr);
        m_spooler = std::make_unique<KeyboardSpooler>(*m_target);
        m_machine->SetKeyboardSpooler(m_spooler.get());
        RunFrames(kAceBootFrames);
    }

    void TearDown() override
    {
        if (m_machine)
            m_machine->SetKeyboardSpooler(nullptr);
    }

    void RunFrames(uint32_t frames)
    {
        for (uint32_t frame = 0; frame < frames; ++frame)
        {
            const FrameRunResult result = FrameRunner::RunFrame(*m_machine, false);
            ASSERT_EQ(result.outcome, FrameRunResult::Outcome::frame_ended);
        }
    }

    // A row of video RAM as text, without the inverse bit; code 0 as a space.
    std::string ScreenRow(uint32_t row) const
    {
        std::string text;
        for (uint32_t column = 0; column < 32; ++column)
        {
            const auto c = static_cast<char>(
                m_machine->ReadByte(static_cast<uint16_t>(0x2400 + row * 32 + column)) & 0x7F);
            text += c == 0 ? ' ' : c;
        }
        return text;
    }

    speccytest::FakeHost m_host;
    std::unique_ptr<ROMCache> m_cache;
    std::unique_ptr<Jupiter> m_machine;
    std::unique_ptr<KeyboardSpoolerMachineTarget> m_target;
    std::unique_ptr<KeyboardSpooler> m_spooler;
};

// The ROM clears the screen, puts its character set into character RAM and waits in its editor
// with the cursor on the bottom line: the canvas shows the cursor's inverse cell there.
TEST_F(JupiterROMFixture, BootsToTheEditor)
{
    const std::string blank(32, ' ');
    for (uint32_t row = 0; row < 23; ++row)
        EXPECT_EQ(ScreenRow(row), blank) << row;
    EXPECT_TRUE(m_machine->IsSystemReadyForKeyboardAssist());
    EXPECT_EQ(m_machine->GetZ80().IX(), 0x3C00);
    const uint16_t cursor = m_machine->PeekWord(0x3C20);
    ASSERT_GE(cursor, 0x26E0); // on the bottom line
    ASSERT_LT(cursor, 0x2700);

    // "A" as the ROM draws it, and the cursor cell drawn inverse from the ROM's shapes.
    const uint8_t* shapes = m_machine->GetRAM().data() + 1024;
    EXPECT_NE(std::count(shapes + 'A' * 8, shapes + 'A' * 8 + 8, 0), 8);
    const uint8_t code = m_machine->ReadByte(cursor);
    ASSERT_NE(code & 0x80, 0);
    const Canvas& canvas = *m_machine->GetCanvas();
    for (uint32_t line = 0; line < 8; ++line)
        EXPECT_EQ(canvas.Row(184 + line)[cursor - 0x26E0],
                  static_cast<uint8_t>(~shapes[(code & 0x7F) * 8 + line]));
}

TEST_F(JupiterROMFixture, TypedLinesReachTheForthInterpreter)
{
    ASSERT_EQ(m_machine->QueueKeys("Hello", false), TQError::ok);
    RunFrames(kTypingFrames);
    EXPECT_TRUE(ScreenRow(23).starts_with(" Hello")) << ScreenRow(23);

    // ENTER hands the line over: the word is unknown, so the line stays for editing with the
    // error marker in front of it.
    ASSERT_EQ(m_machine->QueueKeys("", true), TQError::ok);
    RunFrames(kTypingFrames);
    EXPECT_TRUE(ScreenRow(23).starts_with(" ?Hello")) << ScreenRow(23);
}

TEST_F(JupiterROMFixture, SumIsPrintedAfterTheLine)
{
    ASSERT_EQ(m_machine->QueueKeys("2 3 + .", true), TQError::ok);
    RunFrames(kTypingFrames);
    EXPECT_EQ(ScreenRow(0), "2 3 + . 5  OK                   ");
}

// The fresh dictionary: the ROM's 141 words, newest first, and FORTH, the vocabulary the ROM
// builds in RAM.
TEST_F(JupiterROMFixture, DictionaryListsTheROMWordsAndTheForthVocabulary)
{
    std::vector<std::pair<uint32_t, std::string>> lines;
    ASSERT_EQ(m_machine->DumpBASICArea(lines), TQError::ok);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], (std::pair<uint32_t, std::string>{1, "141 Words in ROM"}));
    EXPECT_EQ(lines[1].second, " UFLOAT INT FNEGATE F/ F* F+ F- LOAD BVERIFY VERIFY BLOAD BSAVE "
                               "SAVE LIST EDIT");
    EXPECT_EQ(lines[9].second, " BASE CURRENT CONTEXT HERE ABORT QUIT");
    for (size_t i = 1; i < 10; ++i)
    {
        EXPECT_LE(lines[i].second.size(), 81u);
        EXPECT_EQ(lines[i].second.front(), ' ');
        EXPECT_EQ(lines[i].first, i + 1);
    }
    EXPECT_EQ(lines[10].second, "1 Words in RAM");
    EXPECT_EQ(lines[11].second, " FORTH");
}

} // namespace
