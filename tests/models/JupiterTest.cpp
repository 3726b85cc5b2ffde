#include "models/Jupiter.h"

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "config/ProfileManager.h"
#include "machine/KeyboardInput.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "support/LogCapture.h"
#include "support/TestData.h"

namespace
{

using testsupport::ScopedProfiles;

// An ACE on a ROM image of our own: byte i of the ROM is (i * 5) & 0xFF, so that it can be told
// from RAM and from the unmapped 0xFF page.
class JupiterFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<char> bytes(0x2000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 5);
        std::ofstream(m_roms.Path() / "ace.rom", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        m_cache = speccytest::MakeROMCache(m_roms.Path());
    }

    std::unique_ptr<Jupiter> Make(uint16_t kilobytes = 19)
    {
        MachineSettings settings;
        settings.hardware.jupiterRAMSize = kilobytes;
        auto machine = std::make_unique<Jupiter>(MachineModel::jupiter_ace, &m_host, settings);
        machine->SetROMCache(m_cache.get());
        EXPECT_EQ(machine->Initialise(), TQError::ok);
        return machine;
    }

    // Puts the code into user RAM at 0x3000 and starts the CPU there.
    static void Run(Jupiter& machine, std::initializer_list<uint8_t> code, uint32_t t_states)
    {
        uint16_t address = 0x3000;
        for (const uint8_t b : code)
            machine.WriteByte(address++, b);
        machine.GetZ80().PC = 0x3000;
        (void)machine.GetZ80().Execute(t_states);
    }

    testsupport::TempDir m_roms;
    std::unique_ptr<ROMCache> m_cache;
    speccytest::FakeHost m_host;
};

TEST_F(JupiterFixture, RAMSizeSettingGivesTheRAMTop)
{
    struct Case
    {
        const char* name;
        uint16_t kilobytes;
        uint16_t ramTop;
        const char* dump;
    };
    const Case cases[] = {
        {"3k", 3, 0x3FFF, "  RAM Top: $3FFF"},
        {"19k", 19, 0x7FFF, "  RAM Top: $7FFF"},
        {"35k", 35, 0xBFFF, "  RAM Top: $BFFF"},
        {"51k", 51, 0xFFFF, "  RAM Top: $FFFF"},
        {"no whole 16k step", 20, 0x3FFF, "  RAM Top: $3FFF"},
        {"67k wraps to 3k", 67, 0x3FFF, "  RAM Top: $3FFF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto machine = Make(c.kilobytes);
        EXPECT_EQ(machine->GetRAMTop(), c.ramTop);
        EXPECT_EQ(machine->GetRAM().size(), c.ramTop - 0x33FFu);
        MemoryLayout layout;
        machine->GetMemoryLayout(layout);
        EXPECT_EQ(layout.highestAddress, c.ramTop);
        std::vector<std::string> lines;
        machine->DumpState(lines);
        EXPECT_EQ(lines, std::vector<std::string>{c.dump});

        // RAM up to the top; the unmapped 0xFF page above it.
        machine->GetCPU().WriteMemory(c.ramTop, 0x5A);
        EXPECT_EQ(machine->GetCPU().ReadMemory(c.ramTop), 0x5A);
        if (c.ramTop != 0xFFFF)
        {
            machine->GetCPU().WriteMemory(static_cast<uint16_t>(c.ramTop + 1), 0x5A);
            EXPECT_EQ(machine->GetCPU().ReadMemory(static_cast<uint16_t>(c.ramTop + 1)), 0xFF);
        }
    }
}

TEST_F(JupiterFixture, MemoryMapMirrorsVideoAndUserRAMAndHidesCharacterRAM)
{
    auto machine = Make();
    JupiterZ80& cpu = machine->GetCPU();

    // The ROM reads as itself and ignores writes.
    cpu.WriteMemory(0x0123, 0x00);
    EXPECT_EQ(cpu.ReadMemory(0x0123), static_cast<uint8_t>(0x0123 * 5));

    cpu.WriteMemory(0x2010, 0x41);
    EXPECT_EQ(cpu.ReadMemory(0x2410), 0x41);
    EXPECT_EQ(machine->GetRAM()[0x10], 0x41);

    cpu.WriteMemory(0x3005, 0x42);
    for (const uint16_t address : {0x3405, 0x3805, 0x3C05})
        EXPECT_EQ(cpu.ReadMemory(address), 0x42) << address;
    EXPECT_EQ(machine->GetRAM()[2048 + 5], 0x42);

    // Character RAM takes writes at either copy and reads as 0xFF.
    cpu.WriteMemory(0x2C08, 0x3C);
    cpu.WriteMemory(0x2809, 0x66);
    EXPECT_EQ(cpu.ReadMemory(0x2808), 0xFF);
    EXPECT_EQ(cpu.ReadMemory(0x2C09), 0xFF);
    EXPECT_EQ(machine->GetRAM()[1024 + 8], 0x3C);
    EXPECT_EQ(machine->GetRAM()[1024 + 9], 0x66);

    cpu.WriteMemory(0x4000, 0x43);
    EXPECT_EQ(machine->GetRAM()[3072], 0x43);

    std::vector<uint8_t> image(0x2000, 0xEE);
    machine->GetMemoryImage(image);
    ASSERT_EQ(image.size(), 0x8000u);
    EXPECT_EQ(image[0x0123], 0xEE); // the ROM area is left alone
    EXPECT_EQ(image[0x2010], 0x41);
    EXPECT_EQ(image[0x2410], 0x41);
    EXPECT_EQ(image[0x2808], 0x3C);
    EXPECT_EQ(image[0x2C09], 0x66);
    EXPECT_EQ(image[0x3805], 0x42);
    EXPECT_EQ(image[0x4000], 0x43);
}

TEST_F(JupiterFixture, SetRAMSizeKeepsTheContentsAndResetsTheCPU)
{
    auto machine = Make(3);
    machine->GetCPU().WriteMemory(0x3005, 0x42);
    machine->GetCPU().PC = 0x1234;
    machine->GetCPU().SetBC(0x1111);

    EXPECT_TRUE(machine->SetRAMSize(35 * 1024));
    EXPECT_EQ(machine->GetRAMTop(), 0xBFFF);
    EXPECT_EQ(machine->GetCPU().ReadMemory(0x3005), 0x42);
    EXPECT_EQ(machine->GetCPU().ReadMemory(0xBFFF), 0x00);
    EXPECT_EQ(machine->GetCPU().PC, 0);
    EXPECT_EQ(machine->GetCPU().BC(), 0x1111); // the reset leaves it

    EXPECT_TRUE(machine->SetRAMSize(20 * 1024));
    EXPECT_EQ(machine->GetRAMTop(), 0x3FFF);
    EXPECT_EQ(machine->GetCPU().ReadMemory(0x4000), 0xFF);
}

TEST_F(JupiterFixture, ResetWritesOnlyPartOfTheRegisterSet)
{
    auto machine = Make();
    JupiterZ80& cpu = machine->GetCPU();
    cpu.SetAF(0x1234);
    cpu.SetSP(0x4000);
    cpu.SetHL(0x5678);
    cpu.SetIX(0x3C00);
    cpu.PC = 0x0100;
    cpu.I = 0x3F;
    cpu.SetVisibleR(0xC5);
    cpu.IFF1 = cpu.IFF2 = true;
    cpu.IM = 2;
    cpu.halted = true;
    cpu.SetIntLine(0);

    machine->Reset();
    EXPECT_EQ(cpu.AF(), 0xFFFF);
    EXPECT_EQ(cpu.SP(), 0xFFFF);
    EXPECT_EQ(cpu.PC, 0);
    EXPECT_EQ(cpu.I, 0);
    EXPECT_EQ(cpu.VisibleR(), 0);
    EXPECT_FALSE(cpu.IFF1 || cpu.IFF2 || cpu.halted);
    EXPECT_EQ(cpu.IM, 0);
    EXPECT_EQ(cpu.IntLine(), 1);
    EXPECT_EQ(cpu.HL(), 0x5678);
    EXPECT_EQ(cpu.IX(), 0x3C00);
}

TEST_F(JupiterFixture, PortsReadTheKeyboardAndDriveTheSpeaker)
{
    auto machine = Make();
    JupiterZ80& cpu = machine->GetCPU();
    Beeper& speaker = machine->GetSpeaker();

    cpu.WritePort(0x00FE, 0x00);
    EXPECT_EQ(speaker.GetLevel(), speaker.GetAmplitude());
    EXPECT_EQ(cpu.ReadPort(0xFEFE), 0xFF);
    EXPECT_EQ(speaker.GetLevel(), 0);
    // Any value pushes the speaker out.
    cpu.WritePort(0x12FE, 0xFF);
    EXPECT_EQ(speaker.GetLevel(), speaker.GetAmplitude());
    EXPECT_EQ(cpu.ReadPort(0x00FF), 0x20);
    EXPECT_EQ(speaker.GetLevel(), speaker.GetAmplitude()); // odd ports leave it
    // Each port access takes 4 T-states.
    EXPECT_EQ(cpu.tStates, 16u);

    // Q (code 37: half-row 5, A10, bit 0) and CAPS SHIFT (39: A8, bit 0) held.
    KeyboardInput input;
    machine->SetKeyboardInput(&input);
    machine->SetKeyInMatrix(input.baseRows, 37);
    machine->SetKeyInMatrix(input.baseRows, 39);
    EXPECT_EQ(input.baseRows[2], 0x01);
    EXPECT_EQ(input.baseRows[0], 0x01);
    EXPECT_EQ(cpu.ReadPort(0xFBFE), 0xFE);
    EXPECT_EQ(cpu.ReadPort(0xFEFE), 0xFE);
    EXPECT_EQ(cpu.ReadPort(0xFDFE), 0xFF);
    EXPECT_EQ(cpu.ReadPort(0x00FE), 0xFE);
    machine->SetKeyboardInput(nullptr);
}

TEST_F(JupiterFixture, OddPortsGoToTheDevicesInOrder)
{
    auto machine = Make();
    const PeripheralId accepted[] = {
        PeripheralId::eme_soundbox,       PeripheralId::eti_colour_video,
        PeripheralId::boldfield_joystick, PeripheralId::big_mouth,
        PeripheralId::zx128_ay,           PeripheralId::brannock_ay};
    for (uint32_t id = 0; id < kPeripheralCount; ++id)
    {
        const auto peripheral = static_cast<PeripheralId>(id);
        const bool expected =
            std::find(std::begin(accepted), std::end(accepted), peripheral) != std::end(accepted);
        EXPECT_EQ(machine->CanAttachPeripheral(peripheral), expected) << id;
    }

    ASSERT_TRUE(machine->SetPeripheral(PeripheralId::boldfield_joystick, true));
    ASSERT_TRUE(machine->SetPeripheral(PeripheralId::eme_soundbox, true));
    auto* joystick = dynamic_cast<speccytest::FakeDevice*>(
        machine->GetPeripheral(PeripheralId::boldfield_joystick));
    auto* soundbox =
        dynamic_cast<speccytest::FakeDevice*>(machine->GetPeripheral(PeripheralId::eme_soundbox));
    ASSERT_NE(joystick, nullptr);
    ASSERT_NE(soundbox, nullptr);
    // The fake devices page their own ROM in: keep the ACE's.
    joystick->SetPagedIn(false);
    soundbox->SetPagedIn(false);
    machine->UpdateMemoryMap();

    joystick->replaceAddress = 0x011F;
    joystick->replaceValue = 0x1F;
    EXPECT_EQ(machine->GetCPU().ReadPort(0x011F), 0x1F);
    EXPECT_EQ(soundbox->reads, std::vector<uint16_t>{0x011F});
    machine->GetCPU().WritePort(0x00FD, 0x07);
    EXPECT_EQ(soundbox->writes, std::vector<uint16_t>{0x00FD});
    EXPECT_TRUE(joystick->writes.empty()); // the joystick is never written
    // Even ports are the machine's.
    (void)machine->GetCPU().ReadPort(0xFEFE);
    EXPECT_EQ(soundbox->reads.size(), 1u);
}

TEST_F(JupiterFixture, SpooledKeyPressesOnlyOnItsAddressLine)
{
    auto machine = Make();
    KeyboardSpoolerMachineTarget target(*machine, nullptr);
    KeyboardSpooler spooler(target);
    machine->SetKeyboardSpooler(&spooler);
    // The ROM's editor waiting for a key: IX at the system variables, no key code, text in the
    // input buffer.
    machine->GetCPU().SetIX(0x3C00);
    machine->WriteByte(0x3C26, 0);
    machine->WriteByte(0x3C20, 0xE1);
    machine->WriteByte(0x3C22, 0xE2);
    ASSERT_TRUE(machine->IsSystemReadyForKeyboardAssist());

    ASSERT_EQ(machine->QueueKeys("", true), TQError::ok); // ENTER alone, code 33
    EXPECT_EQ(machine->GetCPU().ReadPort(0x7FFE), 0xFF);  // A15 low: not its line
    EXPECT_EQ(machine->GetCPU().ReadPort(0xBFFE), 0xFE);  // A14 low
    EXPECT_EQ(machine->GetCPU().ReadPort(0x00FE), 0xFE);  // every line low
    machine->SetKeyboardSpooler(nullptr);
}

TEST_F(JupiterFixture, ReadinessNeedsTheEditorWaitingForAKey)
{
    auto machine = Make();
    struct Case
    {
        const char* name;
        uint16_t ix;
        uint8_t keycod;
        uint16_t cursor;
        uint16_t endbuf;
        bool ready;
    };
    const Case cases[] = {
        {"waiting", 0x3C00, 0, 0x26E1, 0x26E2, true},
        {"IX elsewhere", 0x3C01, 0, 0x26E1, 0x26E2, false},
        {"a key pending", 0x3C00, 0x41, 0x26E1, 0x26E2, false},
        {"low bytes equal", 0x3C00, 0, 0x26E1, 0x27E1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        machine->GetCPU().SetIX(c.ix);
        machine->WriteByte(0x3C26, c.keycod);
        machine->WriteByte(0x3C20, static_cast<uint8_t>(c.cursor));
        machine->WriteByte(0x3C21, static_cast<uint8_t>(c.cursor >> 8));
        machine->WriteByte(0x3C22, static_cast<uint8_t>(c.endbuf));
        machine->WriteByte(0x3C23, static_cast<uint8_t>(c.endbuf >> 8));
        EXPECT_EQ(machine->IsSystemReadyForKeyboardAssist(), c.ready);
    }
    std::optional<uint8_t> code = 5;
    EXPECT_EQ(machine->GetSpoolLineState(code), SpoolLineState::editor_empty);
    EXPECT_FALSE(code.has_value());
    EXPECT_EQ(machine->GetSpoolSettleCount(), 48u);
    EXPECT_EQ(machine->GetKeyboardAssistMode(), KeyboardAssistMode::fixed_press);
}

TEST_F(JupiterFixture, TextIsTypedLetterByLetter)
{
    auto machine = Make();
    struct Case
    {
        const char* name;
        std::string text;
        bool enter;
        TQError result;
        std::vector<uint16_t> keys;
        const char* echo;
    };
    const Case cases[] = {
        // CAPS SHIFT (39) + H (1), then e (21), l (25), l, o (26) alone.
        {"Hello", "Hello", false, TQError::ok, {0x2701, 0xFF15, 0xFF19, 0xFF19, 0xFF1A}, "Hello"},
        // Space, digits and the symbols with SYMBOL SHIFT (31).
        {"2 3 + .",
         "2 3 + .",
         true,
         TQError::ok,
         {0xFF1C, 0xFF20, 0xFF14, 0xFF20, 0x1F11, 0xFF20, 0x1F18, 0xFF21},
         "2 3 + ."},
        {"quote and tilde", "\"~", false, TQError::ok, {0x1F22, 0x1F26}, "\"~"},
        {"delete character", "\x7F", false, TQError::ok, {0x1F12}, "\x7F"},
        // The keys made before the bad character are kept.
        {"tab", "a\tb", true, TQError::bad_param, {0xFF26}, "a?b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeyQueueEntry entry{c.text, c.enter, {0x1234}, c.text};
        EXPECT_EQ(machine->TranslateTextToKeys(entry), c.result);
        EXPECT_EQ(entry.keys, c.keys);
        EXPECT_EQ(entry.text, c.echo);
    }
}

TEST_F(JupiterFixture, ControllersPressTheirKeys)
{
    auto machine = Make();
    ScopedProfiles profiles(m_host.Profiles());
    profiles.Clear();
    KeyboardInput input;
    using J = EmulatedJoystick;
    struct Case
    {
        const char* name;
        J joystick;
        uint16_t keyboardWord;
        uint16_t stateWord;
        std::array<uint8_t, 8> rows;
    };
    // Rows by address line A8 .. A15; CAPS SHIFT is A8 bit 0, SYMBOL SHIFT A8 bit 1, 6 and 7 are
    // A12 bits 4 and 3, 0 is A12 bit 0.
    const Case cases[] = {
        {"native up", J::native_cursor_keys, 0, 0x04, {0x01, 0, 0, 0, 0x10, 0, 0, 0}},
        {"native down", J::native_cursor_keys, 0, 0x08, {0x01, 0, 0, 0, 0x08, 0, 0, 0}},
        // Fire is also the profile's first button, "M" by default (A15 bit 1).
        {"native fire presses the first button",
         J::native_cursor_keys,
         0,
         0x10,
         {0, 0, 0, 0, 0, 0, 0, 0x02}},
        {"agf up", J::cursor_agf_protek, 0, 0x04, {0, 0, 0, 0, 0x10, 0, 0, 0}},
        {"agf fire", J::cursor_agf_protek, 0, 0x10, {0, 0, 0, 0, 0x01, 0, 0, 0x02}},
        {"delete key", J::none, 0x0040, 0, {0x01, 0, 0, 0, 0x01, 0, 0, 0}},
        {"apostrophe key", J::none, 0x4000, 0, {0x02, 0, 0, 0, 0x08, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        profiles.Clear();
        input = KeyboardInput{};
        if (c.joystick != J::none)
            profiles.Select(ControllerType::controller1, c.joystick);
        input.stateWords[static_cast<size_t>(ControllerType::keyboard)] = c.keyboardWord;
        input.stateWords[static_cast<size_t>(ControllerType::controller1)] = c.stateWord;
        machine->UpdateKeyboardMatrix(input);
        EXPECT_EQ(input.effectiveRows, c.rows);
    }
}

TEST_F(JupiterFixture, InterruptsPutTheBusByteOnAndLastTheirLength)
{
    auto machine = Make();
    JupiterZ80& cpu = machine->GetCPU();
    // IM 2 with I = 0x31: the vector is read from 0x3120, the handler stores 0x77 at 0x3200.
    machine->WriteByte(0x3120, 0x40);
    machine->WriteByte(0x3121, 0x31);
    const uint8_t handler[] = {0x3E, 0x77, 0x32, 0x00, 0x32, 0x76}; // LD A,0x77 / LD (0x3200),A
    for (size_t i = 0; i < sizeof(handler); ++i)
        machine->WriteByte(static_cast<uint16_t>(0x3140 + i), handler[i]);
    cpu.I = 0x31;
    cpu.IM = 2;
    cpu.SetSP(0x3300);
    // EI / HALT
    machine->WriteByte(0x3000, 0xFB);
    machine->WriteByte(0x3001, 0x76);
    cpu.PC = 0x3000;
    const FrameRunResult result = FrameRunner::RunFrame(*machine, false);
    EXPECT_EQ(result.outcome, FrameRunResult::Outcome::frame_ended);
    EXPECT_EQ(machine->ReadByte(0x3200), 0x77);

    // The line is low from the frame start for 1,664 T-states.
    machine->OnFrameStart();
    EXPECT_EQ(cpu.IntLine(), 0);
    machine->SetINTLineHigh();
    EXPECT_EQ(cpu.IntLine(), 1);
    EXPECT_EQ(machine->GetTimings().interruptLength, Jupiter::kInterruptLength);
    EXPECT_EQ(machine->GetTimings().frameLength, Jupiter::kFrameLength);
}

TEST_F(JupiterFixture, FrameEndDrawsTheCharactersWhileTheCanvasIsUpdated)
{
    auto machine = Make();
    JupiterZ80& cpu = machine->GetCPU();
    // Character 1 is a bar in its top line, video cell (0, 0) shows it and cell (23, 31) its
    // inverse.
    cpu.WriteMemory(0x2808, 0xF0);
    cpu.WriteMemory(0x2000, 0x01);
    cpu.WriteMemory(0x2000 + 23 * 32 + 31, 0x81);
    machine->OnFrameEnd();
    Canvas& canvas = *machine->GetCanvas();
    EXPECT_EQ(canvas.Row(0)[0], 0xF0);
    EXPECT_EQ(canvas.Row(1)[0], 0x00);
    EXPECT_EQ(canvas.Row(184)[31], 0x0F);
    EXPECT_EQ(canvas.Row(185)[31], 0xFF);
    EXPECT_EQ(canvas.Row(0)[32], Jupiter::kPlainAttribute);
    EXPECT_TRUE(machine->IsDisplayChanged());

    // A new shape through the other copy of character RAM shows on the next frame end, but not
    // while the host keeps its canvas off.
    cpu.WriteMemory(0x2C08, 0x3C);
    m_host.canvasUpdating = false;
    machine->SetDisplayChanged(false);
    machine->OnFrameEnd();
    EXPECT_EQ(canvas.Row(0)[0], 0xF0);
    EXPECT_TRUE(machine->IsDisplayChanged());
    m_host.canvasUpdating = true;
    machine->OnFrameEnd();
    EXPECT_EQ(canvas.Row(0)[0], 0x3C);
}

TEST_F(JupiterFixture, ErrorTextsAndCodes)
{
    auto machine = Make();
    struct Case
    {
        uint8_t code;
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {0, "<Bad Error # 0>", false},
        {1, "Not enough memory", true},
        {13, "Word not found", true},
        {14, "Word unlistable", true},
        {15, "<Bad Error # 15>", false},
        {127, "<Bad Error # 127>", false},
        {128, "OK", true},
        {255, "OK", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(machine->GetErrorText(c.code), c.text);
        EXPECT_EQ(machine->IsValidErrorCode(c.code), c.valid);
    }
    EXPECT_EQ(machine->GetDefaultSnapshotType(), FileType::ace);
    EXPECT_TRUE(machine->CanSaveSnapshotType(FileType::ace));
    EXPECT_FALSE(machine->CanSaveSnapshotType(FileType::szx));
}

// A dictionary of our own, built in RAM (the ROM words are the real ROM's, in JupiterBootTest).
TEST_F(JupiterFixture, DictionaryWalkListsRAMWordsAndGivesUpOnALoop)
{
    auto machine = Make();
    // CONTEXT -> 0x3C40 -> newest word at 0x4010: "ZAP" (length 3), link to 0x4020: "A\x01B"
    // (control character shown as ?), whose link 0 ends the chain. A RAM word's name ends two
    // bytes below its link.
    auto poke_word = [&machine](uint16_t address, uint16_t value)
    {
        machine->WriteByte(address, static_cast<uint8_t>(value));
        machine->WriteByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
    };
    auto poke_name = [&machine](uint16_t address, const std::string& name)
    {
        for (size_t i = 0; i < name.size(); ++i)
            machine->WriteByte(static_cast<uint16_t>(address + i), static_cast<uint8_t>(name[i]));
    };
    poke_word(0x3C33, 0x3C40);
    poke_word(0x3C40, 0x4010);
    machine->WriteByte(0x4010, 0x43); // bit 6 is not part of the length
    poke_word(0x400E, 0x4020);
    poke_name(0x4010 - 7, std::string("ZA") + static_cast<char>('P' | 0x80));
    machine->WriteByte(0x4020, 0x03);
    poke_word(0x401E, 0x0000);
    poke_name(0x4020 - 7, "A\x01"
                          "B");

    std::vector<std::pair<uint32_t, std::string>> lines;
    EXPECT_EQ(machine->DumpBASICArea(lines), TQError::ok);
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {1, "0 Words in ROM"}, {2, ""}, {3, "2 Words in RAM"}, {4, " ZAP A?B"}};
    EXPECT_EQ(lines, expected);

    // The second word links back to the first: the walk stops after 1,000 links, with a warning,
    // and the listing shows the 1,000 names it met.
    poke_word(0x401E, 0x4010);
    testsupport::LogCapture log;
    std::vector<std::string> names;
    EXPECT_EQ(machine->ListDictionaryWords(
                  [&names](const std::string& name, bool in_rom)
                  {
                      EXPECT_FALSE(in_rom);
                      names.push_back(name);
                      return true;
                  }),
              TQError::bad_param);
    EXPECT_EQ(names.size(), 1000u);
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[JPTR] Abandoning listing words as have followed 1001 links."));
    lines.clear();
    EXPECT_EQ(machine->DumpBASICArea(lines), TQError::ok);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2].second, "1000 Words in RAM");
    for (size_t i = 3; i < lines.size(); ++i)
        EXPECT_LE(lines[i].second.size(), 81u);

    // A callback that stops ends the walk with 0.
    size_t calls = 0;
    EXPECT_EQ(
        machine->ListDictionaryWords([&calls](const std::string&, bool) { return ++calls < 2; }),
        TQError::ok);
    EXPECT_EQ(calls, 2u);
}

} // namespace
