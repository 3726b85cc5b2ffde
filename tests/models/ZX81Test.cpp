/*
 * Checks how the emulated ZX80 and ZX81 decode memory and ports, draw the picture, and time lines
 * and NMIs. The base fixture writes its own ROM images to a temporary directory and builds a ROM
 * cache from them before a machine is made. The display fixture then brings a ZX81 to the start of
 * a known picture line. Most tests set the T-state counter by hand and call the port, interrupt
 * and display entry points directly, so each expected value can be worked out from an address or a
 * clock value. Just the last test lets the CPU execute instructions.
 */
#include "models/ZX81.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "machine/KeyboardInput.h"
#include "peripherals/AYSoundBox.h"
#include "support/TestData.h"

namespace
{

// ROM images of our own: byte i of the ZX80 ROM is i & 0x7F, of the ZX81 ROM (i * 7) & 0xFF, so
// that every mirror and every pattern read can be told apart.
class ZX81Fixture : public testing::Test
{
protected:
    // The images must be on disk before the cache is made for their directory, and the factory
    // must be in place before a test attaches a peripheral.
    void SetUp() override
    {
        // These bytes stay below 0x80, so the 0xFF read from a gap in the memory map cannot be
        // taken for ROM data.
        WriteROM("zx80.rom", 0x1000, [](uint32_t i) { return static_cast<uint8_t>(i & 0x7F); });
        // As 7 is odd, the 256 bytes of one page all differ, and neighbouring pattern rows can be
        // told apart. The sequence repeats from page to page.
        WriteROM("zx81.rom", 0x2000, [](uint32_t i) { return static_cast<uint8_t>(i * 7); });
        m_cache = speccytest::MakeROMCache(m_roms.Path());
        m_host.factory = [](Machine& machine, PeripheralId id) -> std::unique_ptr<Peripheral>
        {
            if (id == PeripheralId::qs_soundboard)
                return std::make_unique<QSSoundBoard>(machine);
            return std::make_unique<speccytest::FakeDevice>(machine, id);
        };
    }

    // The cache is handed over before Initialise, and the RAM size is set after it. The machine is
    // given plain pointers to the fixture's host and cache, so it must not outlive the fixture.
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<ZX81> Make(MachineModel model, uint16_t ram_size = 16384)
    {
        auto machine = std::make_unique<ZX81>(model, &m_host);
        machine->SetROMCache(m_cache.get());
        EXPECT_EQ(machine->Initialise(), TQError::ok);
        machine->SetRAMSize(ram_size);
        return machine;
    }

    template <typename F> void WriteROM(const char* name, uint32_t size, F byte)
    {
        std::vector<char> bytes(size);
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(byte(i));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the cache can read it.
        std::ofstream(m_roms.Path() / name, std::ios::binary).write(bytes.data(), size);
    }

    // Declared before the cache, so the directory is destroyed after it.
    testsupport::TempDir m_roms;
    std::unique_ptr<ROMCache> m_cache;
    speccytest::FakeHost m_host;
};

TEST_F(ZX81Fixture, RAMIsSeenThroughItsCopies)
{
    struct Case
    {
        const char* name;
        uint16_t ramSize;
        std::vector<uint16_t> copies;
        std::vector<uint16_t> others;
        uint16_t ramTop;
    };
    // 1K of RAM repeats every 0x400 bytes, so 0x4400 and 0x7C00 both show 0x4000, and the block
    // appears again from 0xC000. With 16K only 0xC000 shows it, since 0xFC00 is the copy of
    // 0x7C00. A size of 2048 would repeat at 0x4800 if it were taken literally; that address is
    // listed among the others because the machine falls back to 16K.
    const Case cases[] = {
        {"1k", 1024, {0x4400, 0x7C00, 0xC000, 0xFC00}, {0x8000}, 0x43FF},
        {"16k", 16384, {0xC000}, {0x4400, 0xFC00}, 0x7FFF},
        {"other sizes are 16k", 2048, {0xC000}, {0x4400, 0x4800}, 0x7FFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto machine = Make(MachineModel::zx81, c.ramSize);
        EXPECT_EQ(machine->GetRAMTop(), c.ramTop);
        // Cleared first, so that a 0x5A found elsewhere can only come from the one write below.
        std::fill(machine->GetRAM().begin(), machine->GetRAM().end(), uint8_t{0});
        machine->GetCPU().WriteMemory(0x4000, 0x5A);
        for (const uint16_t address : c.copies)
            EXPECT_EQ(machine->ReadByte(address), 0x5A) << address;
        for (const uint16_t address : c.others)
            EXPECT_NE(machine->ReadByte(address), 0x5A) << address;
    }
}

TEST_F(ZX81Fixture, ROMIsMirroredAndTheZX80ROMLeavesGaps)
{
    auto zx80 = Make(MachineModel::zx80);
    EXPECT_TRUE(zx80->IsZX80Mode());
    // Offset 0x0123 holds 0x0123 & 0x7F = 0x23 in the ZX80 image. The 4K ROM shows at each of
    // these bases, and the 4K above it, checked next, reads 0xFF.
    for (const uint16_t base : {0x0000, 0x2000, 0x8000, 0xA000})
        EXPECT_EQ(zx80->ReadByte(static_cast<uint16_t>(base + 0x0123)), 0x23) << base;
    EXPECT_EQ(zx80->ReadByte(0x1000), 0xFF);
    EXPECT_EQ(zx80->ReadByte(0x3000), 0xFF);

    auto zx81 = Make(MachineModel::zx81);
    EXPECT_FALSE(zx81->IsZX80Mode());
    EXPECT_EQ(zx81->ReadByte(0x1000), static_cast<uint8_t>(0x1000 * 7));
    // 0xB000 is 0x8000 + 0x2000 + 0x1000, so the 8K image repeats every 0x2000 bytes and again
    // above 0x8000.
    EXPECT_EQ(zx81->ReadByte(0xB000), static_cast<uint8_t>(0x1000 * 7));
    // A CPU write to ROM must be dropped: the byte stays 0x10 * 7 = 0x70.
    zx81->GetCPU().WriteMemory(0x0010, 0x00);
    EXPECT_EQ(zx81->ReadByte(0x0010), static_cast<uint8_t>(0x10 * 7));
}

TEST_F(ZX81Fixture, OutsSwitchTheNMIGeneratorOnTheZX81Only)
{
    struct Case
    {
        const char* name;
        MachineModel model;
        bool startOn;
        uint16_t port;
        bool on;
    };
    // A clear bit 1 of the port turns the generator off and a clear bit 0 turns it on. 0xFC has
    // both clear, and on wins from either starting state. On the ZX80 neither port touches the
    // flag.
    const Case cases[] = {
        {"fd turns it off", MachineModel::zx81, true, 0xFD, false},
        {"fe turns it on", MachineModel::zx81, false, 0xFE, true},
        {"fc leaves it on", MachineModel::zx81, true, 0xFC, true},
        {"fc from off turns it on", MachineModel::zx81, false, 0xFC, true},
        {"ff changes nothing", MachineModel::zx81, true, 0xFF, true},
        {"zx80 fe", MachineModel::zx80, false, 0xFE, false},
        {"zx80 fd", MachineModel::zx80, true, 0xFD, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto machine = Make(c.model);
        machine->SetNMIGenerator(c.startOn);
        machine->GetCPU().WritePort(c.port, 0);
        EXPECT_EQ(machine->IsNMIGeneratorOn(), c.on);
        EXPECT_FALSE(machine->IsVSyncActive());
        EXPECT_EQ(machine->GetFirstDisplayLine(), ZX81::kDefaultFirstDisplayLine);
        // Only the ZX81 keeps a pending NMI while the generator runs.
        const auto& entries = machine->GetEventList().GetEntries();
        // The event is looked up by id because the list may hold other events. In the "zx80 fd"
        // case the flag is on and still no event may be found.
        const bool pending = std::any_of(entries.begin(), entries.end(),
                                         [&machine](const EventEntry& entry)
                                         { return entry.id == machine->GetNMIEventId(); });
        EXPECT_EQ(pending, c.on && c.model == MachineModel::zx81);
    }
}

TEST_F(ZX81Fixture, EvenINStartsVSyncOnlyWhileTheGeneratorIsOff)
{
    struct Case
    {
        const char* name;
        bool generator;
        uint16_t port;
        bool vsync;
    };
    const Case cases[] = {
        {"even, generator off", false, 0xFFFE, true},
        {"even, generator on", true, 0xFFFE, false},
        {"odd, generator off", false, 0xFFFF, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto machine = Make(MachineModel::zx81);
        machine->SetNMIGenerator(c.generator);
        const uint32_t before = machine->GetCPU().tStates;
        // The high byte 0xFF leaves every address line high, so no keyboard row is selected and
        // the even port reads 0xFF like the odd one.
        EXPECT_EQ(machine->GetCPU().ReadPort(c.port), 0xFF);
        EXPECT_EQ(machine->GetCPU().tStates, before + 4);
        EXPECT_EQ(machine->IsVSyncActive(), c.vsync);
    }
}

TEST_F(ZX81Fixture, KeyboardRowsFollowTheAddressLines)
{
    struct Case
    {
        const char* name;
        uint16_t key; // row * 5 + bit
        uint16_t port;
        uint8_t value;
    };
    // A low bit n in the port's high byte selects row n, and a pressed key clears its bit in the
    // result. Key 39 is row 7, bit 4: 0x7FFE selects row 7 and reads 0xFF without bit 4, which is
    // 0xEF. A high byte of 0x00 selects all eight rows together, so key 12 (row 2, bit 2) gives
    // 0xFB.
    const Case cases[] = {
        {"shift at fefe", 0, 0xFEFE, 0xFE},
        {"space at 7ffe", 35, 0x7FFE, 0xFE},
        {"b at 7ffe", 39, 0x7FFE, 0xEF},
        {"space not at fefe", 35, 0xFEFE, 0xFF},
        {"00fe reads every row", 12, 0x00FE, 0xFB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto machine = Make(MachineModel::zx81);
        KeyboardInput input;
        machine->SetKeyInMatrix(input.baseRows, c.key);
        machine->SetKeyboardInput(&input);
        EXPECT_EQ(machine->ReadPort(c.port), c.value);
    }
}

TEST_F(ZX81Fixture, SoundBoardSitsInMemory)
{
    auto machine = Make(MachineModel::zx81);
    ASSERT_TRUE(machine->SetPeripheral(PeripheralId::qs_soundboard, true));
    // The cast relies on the factory in SetUp, which makes a QSSoundBoard for this id.
    auto& board = static_cast<QSSoundBoard&>(*machine->GetPeripheral(PeripheralId::qs_soundboard));
    ZX81Z80& cpu = machine->GetCPU();
    // 0x7FFF selects a chip register and 0x7FFE carries its data.
    cpu.WriteMemory(0x7FFF, 8);
    cpu.WriteMemory(0x7FFE, 0x1F);
    EXPECT_EQ(board.GetChip().GetRegister(8), 0x1F);
    EXPECT_EQ(cpu.ReadMemory(0x7FFE), 0x1F);
    // The RAM beneath takes the writes as well.
    EXPECT_EQ(machine->ReadByte(0x7FFE), 0x1F);
    EXPECT_EQ(machine->ReadByte(0x7FFF), 8);
    // Register 14 reads 0xFF while its port is an input, but the RAM beneath still holds 0x1F.
    // This shows that the CPU's read comes from the chip, which the read of register 8 could not
    // tell.
    cpu.WriteMemory(0x7FFF, 14);
    EXPECT_EQ(cpu.ReadMemory(0x7FFE), 0xFF);
}

TEST_F(ZX81Fixture, AcceptsThePrinterTheSoundBoardAndTheChroma81)
{
    auto zx80 = Make(MachineModel::zx80);
    auto zx81 = Make(MachineModel::zx81);
    // Walks every id, so a peripheral added to the enumeration is expected to be refused by both
    // models until this test names it.
    for (int32_t id = 0; id < static_cast<int32_t>(kPeripheralCount); ++id)
    {
        const auto device = static_cast<PeripheralId>(id);
        SCOPED_TRACE(id);
        const bool both =
            device == PeripheralId::zx_printer || device == PeripheralId::qs_soundboard;
        EXPECT_EQ(zx80->CanAttachPeripheral(device), both);
        EXPECT_EQ(zx81->CanAttachPeripheral(device), both || device == PeripheralId::chroma81);
    }
}

// The display: a line starts at an interrupt; characters executed above 0x8000 are drawn
// (60 T-states after the line start, 4 per column) and the CPU gets a NOP.
class ZX81DisplayTest : public ZX81Fixture
{
protected:
    // The clock is set after the OUT, so T-states spent there cannot move the line start, which
    // the interrupt takes from the clock. FetchAt depends on the same 1000.
    void SetUp() override
    {
        ZX81Fixture::SetUp();
        machine = Make(MachineModel::zx81);
        machine->GetCPU().I = 0x1E;
        machine->GetCPU().WritePort(0xFFFF, 0); // first display line 56
        machine->GetCPU().tStates = 1000;
        machine->OnInterruptTaken(); // line 0 starts; the line counter is 1
    }

    // Stores the byte in RAM at the address without bit 15 (0xC000 goes to 0x4000), then fetches
    // it through the given address. The result is the opcode the CPU would execute.
    uint8_t FetchAt(uint32_t after_line_start, uint16_t address, uint8_t byte)
    {
        machine->WriteByte(address & 0x7FFF, byte);
        machine->GetCPU().tStates = 1000 + after_line_start;
        return machine->RenderDisplayFetch(address);
    }

    // The font address is I * 256 + code * 8 + the line counter, which is 1 after SetUp, and the
    // ROM byte there is the address times 7. For code 0x26 that is 0x1F31, giving 0x57. The code
    // is passed without its inverse bit.
    uint8_t Pattern(uint8_t code) const
    {
        return static_cast<uint8_t>((0x1E00 + code * 8 + 1) * 7);
    }

    // As a member of the derived fixture it is destroyed before the host and the cache it points
    // to.
    std::unique_ptr<ZX81> machine;
};

TEST_F(ZX81DisplayTest, DrawsCharactersAndFeedsANop)
{
    struct Case
    {
        const char* name;
        uint32_t after;
        uint16_t address;
        uint8_t byte;
        uint8_t returned;
        int32_t column; // -1 draws nothing
        bool inverse;
    };
    // The column is (after - 60) / 4: 80 gives 5, and 187 gives 31, the last one. At 59 and 188
    // nothing is drawn, yet the CPU still gets a NOP. 0x76 has bit 6 set and is passed on to
    // execute, and 0xA6 is 0x26 with the inverse bit 7.
    const Case cases[] = {
        {"A at column 0", 60, 0xC000, 0x26, 0x00, 0, false},
        {"inverse A at column 5", 80, 0xC001, 0xA6, 0x00, 5, true},
        {"newline executes", 60, 0xC002, 0x76, 0x76, -1, false},
        {"below 0x8000 executes", 60, 0x4003, 0x26, 0x26, -1, false},
        {"before the first column", 59, 0xC004, 0x26, 0x00, -1, false},
        {"past the last column", 188, 0xC005, 0x26, 0x00, -1, false},
        {"last column", 187, 0xC006, 0x26, 0x00, 31, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts again with a new machine, so that nothing drawn by the case before is left in the
        // canvas.
        SetUp();
        EXPECT_EQ(FetchAt(c.after, c.address, c.byte), c.returned);
        const uint8_t* row = machine->GetDrawingCanvas().Row(0);
        for (int32_t x = 0; x < 32; ++x)
        {
            // The complement is computed as an int and cut back to a byte here: ~0x57 becomes
            // 0xA8.
            const uint8_t expected =
                x != c.column ? 0 : (c.inverse ? ~Pattern(0x26) : Pattern(0x26));
            EXPECT_EQ(row[x], expected) << x;
            EXPECT_EQ(row[32 + x], 0x38) << x;
        }
    }
}

TEST_F(ZX81DisplayTest, ChromaModesColourTheCells)
{
    struct Case
    {
        const char* name;
        uint32_t mode;
        uint8_t byte;
        uint16_t colourAt;
        uint8_t attribute;
    };
    // Without a Chroma 81 paged in, the attribute file is the display file itself.
    const Case cases[] = {
        {"character colours", 1, 0x26, 0xC000 + 0x26 * 8 + 1, 0x42},
        {"inverse character colours", 1, 0xA6, 0xC000 + 0x26 * 8 + 1 + 0x200, 0x42},
        {"attribute file", 2, 0x26, 0xC011, ZX81::ChromaAttribute(0x26)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        machine->SetChromaMode(c.mode);
        machine->WriteByte(c.colourAt, 0x82);
        FetchAt(60, 0xC010, c.byte);
        EXPECT_EQ(machine->GetDrawingCanvas().Row(0)[32], c.attribute);
    }
    // Bits 0-2 keep the ink, the paper moves from bits 4-6 to 3-5, and bit 7 becomes the bright
    // bit 6. So 0x17 gives 0x08 + 0x07 = 0x0F, and 0x82 gives 0x40 + 0x02.
    EXPECT_EQ(ZX81::ChromaAttribute(0x82), 0x42);
    EXPECT_EQ(ZX81::ChromaAttribute(0x17), 0x0F);
    EXPECT_EQ(ZX81::ChromaAttribute(0x00), 0x00);
}

TEST_F(ZX81DisplayTest, CanvasesSwapAtTheInterruptAfterTheLastRow)
{
    for (const bool updating : {true, false})
    {
        SCOPED_TRACE(updating);
        SetUp();
        m_host.canvasUpdating = updating;
        FetchAt(60, 0xC000, 0x26);
        // Both addresses are taken before the swap, so the checks below can follow each canvas
        // through its change of role.
        Canvas* drawn = &machine->GetDrawingCanvas();
        Canvas* shown = machine->GetCanvas();
        // A marker in the canvas now shown: it tells later whether that canvas was cleared when it
        // became the one to draw on.
        shown->Row(5)[3] = 0x99;
        // NMI lines count as well as interrupt lines.
        while (machine->GetLineCounter() < 100)
            machine->OnNMITaken();
        while (machine->GetLineCounter() < ZX81::kPictureRows)
            machine->OnInterruptTaken();
        // Reaching the last row does not swap yet; it takes one more interrupt.
        EXPECT_EQ(machine->GetCanvas(), shown);
        machine->OnInterruptTaken();
        EXPECT_EQ(machine->GetCanvas(), drawn);
        EXPECT_EQ(drawn->Row(0)[0], Pattern(0x26));
        // The canvas drawn next is cleared only while the host keeps its canvases.
        EXPECT_EQ(&machine->GetDrawingCanvas(), shown);
        EXPECT_EQ(shown->Row(5)[3], updating ? 0x00 : 0x99);
    }
}

TEST_F(ZX81Fixture, NMIsComeALineAfterTheLastWasTaken)
{
    auto zx81 = Make(MachineModel::zx81);
    ZX81Z80& cpu = zx81->GetCPU();
    cpu.tStates = 500;
    zx81->SetNMIGenerator(true);
    // Gives the due time of the pending NMI, or nothing when none is in the event list.
    auto nmi_due = [&zx81]() -> std::optional<uint32_t>
    {
        for (const EventEntry& entry : zx81->GetEventList().GetEntries())
        {
            if (entry.id == zx81->GetNMIEventId())
                return entry.due;
        }
        return std::nullopt;
    };
    EXPECT_EQ(nmi_due(), 500u + ZX81::kLineTStates);
    zx81->GenerateNMI();
    EXPECT_TRUE(cpu.NMILatched());
    // The NMI is taken later than the clock value at which the generator was started, and the next
    // one is counted from this moment, not from the start at 500.
    cpu.tStates = 720;
    zx81->OnNMITaken();
    EXPECT_EQ(zx81->GetLineCounter(), 1u);
    EXPECT_EQ(nmi_due(), 720u + ZX81::kLineTStates);
    zx81->SetNMIGenerator(false);
    EXPECT_EQ(nmi_due(), std::nullopt);

    // The ZX80 has no NMI event: the switch is only the flag.
    auto zx80 = Make(MachineModel::zx80);
    // The count is compared before and after, as the ZX80's list need not be empty.
    const size_t entries = zx80->GetEventList().GetEntries().size();
    zx80->SetNMIGenerator(true);
    EXPECT_TRUE(zx80->IsNMIGeneratorOn());
    EXPECT_EQ(zx80->GetEventList().GetEntries().size(), entries);
}

TEST_F(ZX81Fixture, StateDumpShowsRAMTopVSyncAndTheGenerator)
{
    auto zx81 = Make(MachineModel::zx81, 1024);
    std::vector<std::string> lines;
    zx81->DumpState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"  RAM Top: $43FF", "  V-Sync Enabled: false",
                                               "  NMI Generator Enabled: false"}));
    // The dump of the ZX80 leaves out the generator line. The even IN below starts the vertical
    // sync, as its generator is off, which turns that line to true.
    auto zx80 = Make(MachineModel::zx80);
    (void)zx80->ReadPort(0xFE);
    lines.clear();
    zx80->DumpState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"  RAM Top: $7FFF", "  V-Sync Enabled: true"}));
}

TEST_F(ZX81Fixture, InterruptLineFollowsBitSixOfR)
{
    auto machine = Make(MachineModel::zx81);
    ZX81Z80& cpu = machine->GetCPU();
    // NOPs from 0x4000: R counts up, and INT goes low once bit 6 of R is 0.
    for (uint16_t a = 0x4000; a < 0x4100; ++a)
        machine->WriteByte(a, 0x00);
    cpu.PC = 0x4000;
    // 0x3E is chosen because bit 6 is still clear after the fetch adds one (0x3F). From 0x40 it is
    // set before and after.
    cpu.SetRCounter(0x3E);
    // Bit 7 of R is kept apart from the counter and must not affect the interrupt line.
    cpu.RBit7 = 0x80;
    (void)cpu.Execute(4);
    EXPECT_EQ(cpu.IntLine(), 0); // R was 0x3E: bit 6 clear
    cpu.SetRCounter(0x40);
    (void)cpu.Execute(4);
    // The line is high again, so the low level is not held once bit 6 is set.
    EXPECT_EQ(cpu.IntLine(), 1);
}

} // namespace
