// The Chroma 80/81 and the ETI colour interface: the control port, the colour memory layout, the
// ZX81 taking the colour mode, the ETI latch and cells; then the real ZX81 and ACE ROMs drawing
// through them.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "models/Jupiter.h"
#include "models/ZX81.h"
#include "peripherals/ChromaInterface.h"
#include "peripherals/ETIColourVideo.h"
#include "peripherals/PeripheralFactory.h"
#include "support/TestData.h"

namespace
{

constexpr uint16_t kChromaPort = 0x7FEF;

// A machine of the model whose host makes devices through the real factory; the ROM folder may
// hold no ROM (the machine then runs on 0xFF bytes).
template <typename Model> class ColourRig
{
public:
    ColourRig(MachineModel model, const std::filesystem::path& roms)
        : m_cache(speccytest::MakeROMCache(roms))
    {
        host.factory = [](Machine& owner, PeripheralId id) { return CreatePeripheral(owner, id); };
        machine = std::make_unique<Model>(model, &host);
        machine->SetROMCache(m_cache.get());
        EXPECT_EQ(machine->Initialise(), TQError::ok);
        target = std::make_unique<KeyboardSpoolerMachineTarget>(*machine, nullptr);
        spooler = std::make_unique<KeyboardSpooler>(*target);
        machine->SetKeyboardSpooler(spooler.get());
    }
    ~ColourRig() { machine->SetKeyboardSpooler(nullptr); }

    void RunFrames(int frames)
    {
        for (int frame = 0; frame < frames; ++frame)
            ASSERT_EQ(FrameRunner::RunFrame(*machine, false).outcome,
                      FrameRunResult::Outcome::frame_ended);
    }

    // How many of the 24 x 32 cells of the shown canvas have the attribute in all eight rows.
    int CellsWithAttribute(uint8_t attribute)
    {
        const Canvas& canvas = *machine->GetCanvas();
        int count = 0;
        for (uint32_t row = 0; row < 24; ++row)
            for (uint32_t column = 0; column < 32; ++column)
            {
                bool all = true;
                for (uint32_t line = 0; line < 8; ++line)
                    all = all && canvas.Row(row * 8 + line)[32 + column] == attribute;
                count += all ? 1 : 0;
            }
        return count;
    }

    speccytest::FakeHost host;

private:
    std::unique_ptr<ROMCache> m_cache;

public:
    std::unique_ptr<Model> machine;
    std::unique_ptr<KeyboardSpoolerMachineTarget> target;
    std::unique_ptr<KeyboardSpooler> spooler;
};

ChromaInterface& AttachChroma(ZX81& zx81)
{
    EXPECT_TRUE(zx81.SetPeripheral(PeripheralId::chroma81, true));
    zx81.UpdateMemoryMap();
    auto* chroma = dynamic_cast<ChromaInterface*>(zx81.GetPeripheral(PeripheralId::chroma81));
    EXPECT_NE(chroma, nullptr);
    return *chroma;
}

TEST(ChromaInterfaceTest, ControlPortAnswersOnAllSixteenBits)
{
    speccytest::Rig rig{speccytest::MachineOptions()};
    struct Case
    {
        PeripheralId id;
        uint16_t address;
        bool answered;
        uint8_t value;
    };
    const Case cases[] = {
        {PeripheralId::chroma81, 0x7FEF, true, 0xDF},
        {PeripheralId::chroma80, 0x7FEF, true, 0xBF},
        {PeripheralId::chroma81, 0x7FEE, false, 0x55},
        {PeripheralId::chroma81, 0xFFEF, false, 0x55},
        {PeripheralId::chroma81, 0x7EEF, false, 0x55},
        {PeripheralId::chroma80, 0x00EF, false, 0x55},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Peripheral::GetNameForId(c.id) + " " + std::to_string(c.address));
        std::unique_ptr<Peripheral> device = CreatePeripheral(rig.M(), c.id);
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(device->IsPagedIn());
        uint8_t value = 0x55;
        EXPECT_EQ(device->ReadPort(c.address, value), c.answered);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(device->WritePort(c.address, 0x30), c.answered);
    }
}

// The ZX81 takes the colour mode of every write the Chroma 81 answers; the dump shows it.
TEST(ChromaInterfaceTest, WritesSetModeAndBorderAndTheZX81FollowsThem)
{
    ColourRig<ZX81> rig(MachineModel::zx81, "/nonexistent");
    ChromaInterface& chroma = AttachChroma(*rig.machine);
    struct Case
    {
        uint16_t port;
        uint8_t value;
        ChromaInterface::ColourMode mode;
        uint8_t border;
        const char* modeLine;
        const char* borderLine;
    };
    using Mode = ChromaInterface::ColourMode;
    const Case cases[] = {
        {kChromaPort, 0x30, Mode::attribute_file, 0, "attribute file", "$00"},
        {kChromaPort, 0x2A, Mode::character_code, 10, "character code", "$0A"},
        {0x7FEE, 0x30, Mode::character_code, 10, "character code", "$0A"}, // not the port
        {kChromaPort, 0x0F, Mode::disabled, 15, "disabled", "$0F"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        rig.machine->WritePort(c.port, c.value);
        EXPECT_EQ(chroma.GetColourMode(), c.mode);
        EXPECT_EQ(chroma.GetBorderColour(), c.border);
        EXPECT_EQ(rig.machine->GetChromaMode(), static_cast<uint32_t>(c.mode));
        std::vector<std::string> lines;
        chroma.DumpState(lines);
        const std::vector<std::string> expected = {"Chroma 81 Interface", "  Paged in: true",
                                                   "  Requires Hard Reset On Attach/Detach: false",
                                                   std::string("  Colour mode: ") + c.modeLine,
                                                   std::string("  Border colour: ") + c.borderLine};
        EXPECT_EQ(lines, expected);
    }
}

TEST(ChromaInterfaceTest, ColourMemoryIsSeenAtItsAddresses)
{
    ColourRig<ZX81> rig(MachineModel::zx81, "/nonexistent");
    ZX81& zx81 = *rig.machine;
    (void)AttachChroma(zx81);
    struct Case
    {
        uint16_t writeAt;
        uint8_t value;
        std::vector<uint16_t> seenAt;
    };
    const Case cases[] = {
        {0xC000, 0x11, {0xC000}},
        {0x8400, 0x22, {0x8400, 0xC400}},
        {0x2000, 0x33, {0x2000, 0xA000, 0xE000}},
        {0x4000, 0x44, {0x4000}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.writeAt);
        zx81.GetCPU().WriteMemory(c.writeAt, c.value);
        for (const uint16_t address : c.seenAt)
            EXPECT_EQ(zx81.ReadByte(address), c.value) << address;
    }
    // Colour byte 0 is not the RAM's.
    EXPECT_NE(zx81.ReadByte(0x4000), zx81.ReadByte(0xC000));
}

// Ink and paper of the latch from bits 0-2 and 4-6 of a write with bit 7 set; cells written
// afterwards take it in all eight pixel rows.
TEST(ETIColourVideoTest, LatchColoursTheCellsWrittenAfterIt)
{
    ColourRig<Jupiter> rig(MachineModel::jupiter_ace, "/nonexistent");
    Jupiter& ace = *rig.machine;
    ASSERT_TRUE(ace.SetPeripheral(PeripheralId::eti_colour_video, true));
    auto* eti = dynamic_cast<ETIColourVideo*>(ace.GetPeripheral(PeripheralId::eti_colour_video));
    ASSERT_NE(eti, nullptr);
    const Canvas& canvas = *ace.GetCanvas();
    EXPECT_EQ(rig.CellsWithAttribute(4), 24 * 32);

    ace.GetCPU().WriteMemory(0x2700, 0xA5);
    EXPECT_EQ(eti->GetLatchedColour(), 0x15);
    ace.GetCPU().WriteMemory(0x2700, 0x25);
    EXPECT_EQ(eti->GetLatchedColour(), 0x15);
    ace.GetCPU().WriteMemory(0x2421, 'X');
    for (uint32_t line = 0; line < 8; ++line)
    {
        EXPECT_EQ(canvas.Row(8 + line)[32 + 1], 0x15);
        EXPECT_EQ(canvas.Row(8 + line)[32 + 2], 4);
        EXPECT_EQ(canvas.Row(line)[32 + 1], 4);
    }
    uint8_t ignored = 0;
    EXPECT_FALSE(eti->WritePort(0x2800, 1));
    EXPECT_FALSE(eti->ReadPort(0x2421, ignored));
    std::vector<std::string> lines;
    eti->DumpDeviceState(lines);
    EXPECT_EQ(lines, std::vector<std::string>{"  Colour latched value: $15"});

    ASSERT_TRUE(ace.SetPeripheral(PeripheralId::eti_colour_video, false));
    EXPECT_EQ(rig.CellsWithAttribute(7), 24 * 32);
}

// The real ZX81 ROM drawing its screen with a Chroma 81 switched on by an OUT: every cell in
// character-code mode takes its colour from the code's table, every cell in attribute-file mode
// the byte at the display file's address in colour memory.
TEST(ChromaInterfaceTest, TheZX81ROMsScreenIsColouredInBothModes)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/zx81.rom");
    struct Case
    {
        const char* name;
        uint8_t control;
        uint8_t colour;
        uint8_t attribute;
    };
    const Case cases[] = {
        {"character code", 0x20, 0x17, 0x0F},
        {"attribute file", 0x30, 0x82, 0x42},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ColourRig<ZX81> rig(MachineModel::zx81, rom.parent_path());
        (void)AttachChroma(*rig.machine);
        rig.RunFrames(100);
        EXPECT_EQ(rig.CellsWithAttribute(0x38), 24 * 32);
        for (uint16_t address = 0xC000; address < 0xC800; ++address)
            rig.machine->GetCPU().WriteMemory(address, c.colour);
        rig.machine->WritePort(kChromaPort, c.control);
        rig.RunFrames(50);
        EXPECT_EQ(rig.CellsWithAttribute(c.attribute), 24 * 32);
    }
}

// On the real ACE ROM, a program's write to the colour latch colours what it prints after it.
TEST(ETIColourVideoTest, TheACEROMsOutputTakesTheLatchedColour)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/ace.rom");
    ColourRig<Jupiter> rig(MachineModel::jupiter_ace, rom.parent_path());
    ASSERT_TRUE(rig.machine->SetPeripheral(PeripheralId::eti_colour_video, true));
    rig.RunFrames(50);
    // 0xA5 at $2700: paper 2, ink 5.
    ASSERT_EQ(rig.machine->QueueKeys("165 9984 C! 2 3 + .", true), TQError::ok);
    rig.RunFrames(300);
    std::string row;
    for (uint16_t i = 0; i < 32; ++i)
        row += static_cast<char>(rig.machine->ReadByte(0x2400 + i));
    EXPECT_TRUE(row.starts_with("165 9984 C! 2 3 + . 5")) << row;
    const Canvas& canvas = *rig.machine->GetCanvas();
    EXPECT_EQ(canvas.Row(4)[32 + 20], 0x15);
    EXPECT_GT(rig.CellsWithAttribute(0x15), 0);
}

} // namespace
