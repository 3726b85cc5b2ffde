/*
 * Checks how the +2A and +3 turn writes to ports 0x1FFD and 0x7FFD into a memory map, contention,
 * a paging lock and a disk motor, and what their ports read back. Each test builds its own
 * RigPlus3, drives the machine through its ports and then reads memory, latches or host events to
 * see the effect. The later tests reach the disk controller through the same rig and feed it small
 * images built in memory. Event lists are cleared after construction, so that the comparisons see
 * only what the test itself caused.
 */
#include "models/SpeccyPlus3.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "foundation/DataSource.h"
#include "machine/FloppyControllerBase.h"
#include "peripherals/AY8912.h"
#include "peripherals/FDC765.h"

namespace
{

// A +2A or +3 without ROM files: each RAM page filled with its own number and each ROM with
// 0x10 + its number, so that a read names what is mapped there.
class RigPlus3
{
public:
    // The order matters: the settings are complete before the machine is built from them, and the
    // cache is in place before Initialise. The page and ROM fills come last, over whatever
    // Initialise left there.
    explicit RigPlus3(MachineModel model = MachineModel::plus2a, bool drive_b = false)
        : m_cache(speccytest::MakeROMCache("/nonexistent"))
    {
        MachineSettings settings = speccytest::TimingSettings(false);
        settings.hardware.plus3DriveB = drive_b;
        machine = std::make_unique<SpeccyPlus3>(model, &host, settings);
        machine->SetROMCache(m_cache.get());
        // The latch reads 0xFF until Initialise has run; a reset later leaves it at 0x00.
        EXPECT_EQ(machine->GetLast1FFD(), 0xFF);
        EXPECT_EQ(machine->Initialise(), TQError::ok);
        for (uint8_t page = 0; page < 8; ++page)
            std::fill_n(machine->GetRAMPage(page), 0x4000, page);
        std::vector<ROMImage>& roms = machine->GetROMImageList();
        for (uint8_t rom = 0; rom < roms.size(); ++rom)
        {
            roms[rom].data.assign(0x4000, static_cast<uint8_t>(0x10 + rom));
            // The ids run on from plus3_rom0 in list order, so a page descriptor naming plus3_rom3
            // finds the ROM filled with 0x13.
            roms[rom].romId = static_cast<RomId>(static_cast<uint8_t>(RomId::plus3_rom0) + rom);
        }
        // Assigning the ROM data can move its buffer, so the map is rebuilt before anything reads
        // through it.
        machine->UpdateMemoryMap();
    }

    // Null when the machine has no controller, as on the +2A. The pointer is borrowed and lasts no
    // longer than the machine.
    FDC765* Controller() const { return dynamic_cast<FDC765*>(machine->GetFloppyController()); }

    speccytest::FakeHost host;

private:
    std::unique_ptr<ROMCache> m_cache;

public:
    // Declared after host and m_cache, so it is destroyed first, while the pointers it was given
    // to both are still valid.
    std::unique_ptr<SpeccyPlus3> machine;
};

// Bit 0 of the value turns special paging on and bits 1-2 give the configuration: 0x05 is
// configuration 2, which puts pages 4, 5, 6 and 3 into the four quarters from address 0 upwards.
TEST(SpeccyPlus3Test, SpecialConfigurationsMapFourRAMPagesWithTheirContention)
{
    struct Case
    {
        const char* name;
        uint8_t value;
        std::array<uint8_t, 4> pages;
    };
    const Case cases[] = {
        {"configuration 0", 0x01, {0, 1, 2, 3}},
        {"configuration 1", 0x03, {4, 5, 6, 7}},
        {"configuration 2", 0x05, {4, 5, 6, 3}},
        {"configuration 3", 0x07, {4, 7, 6, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new rig for each case, because the loop below overwrites the first byte of the mapped
        // pages with 0xEE.
        RigPlus3 rig;
        SpeccyPlus3& m = *rig.machine;
        m.WritePort(0x1FFD, c.value);
        EXPECT_TRUE(m.IsSpecialPaging());
        for (uint16_t quarter = 0; quarter < 4; ++quarter)
        {
            const auto address = static_cast<uint16_t>(quarter * 0x4000);
            EXPECT_EQ(m.ReadByte(address), c.pages[quarter]);
            m.WriteByte(address, 0xEE);
            EXPECT_EQ(m.GetRAMPage(c.pages[quarter])[0], 0xEE) << "quarters are writable RAM";
            const bool contended = c.pages[quarter] >= 4;
            EXPECT_EQ(m.IsAreaContended(address), contended);
            // The second address lies in the upper 8K of the same quarter and must give the same
            // answer as the first.
            EXPECT_EQ(m.IsAreaContended(static_cast<uint16_t>(address + 0x2000)), contended);
        }
        // Special mode ignores the page bits of 0x7FFD, so the bank reported is the one mapped at
        // 0xC000.
        EXPECT_EQ(m.GetPagedRAMBank(), c.pages[3]);
    }
}

// Bit 2 of 0x1FFD is the high bit of the ROM number and bit 4 of 0x7FFD the low one: 0x04 with
// 0x10 gives ROM 3, which reads as 0x13. The row with 0x08 shows that the motor bit has no part in
// the choice.
TEST(SpeccyPlus3Test, NormalModePicksTheROMFromBothPortsAndContendsPagesFourToSeven)
{
    struct Case
    {
        uint8_t port1FFD;
        uint8_t port7FFD;
        uint8_t rom;
        uint8_t pageAtC000;
    };
    const Case cases[] = {
        {0x00, 0x00, 0, 0}, {0x00, 0x10, 1, 0}, {0x04, 0x00, 2, 0},
        {0x04, 0x10, 3, 0}, {0x04, 0x14, 3, 4}, {0x08, 0x07, 0, 7},
    };
    for (const Case& c : cases)
    {
        // The unary plus turns the uint8_t into an int, so the trace shows a number and not a
        // character.
        SCOPED_TRACE(testing::Message() << std::hex << +c.port1FFD << " " << +c.port7FFD);
        RigPlus3 rig;
        SpeccyPlus3& m = *rig.machine;
        m.WritePort(0x1FFD, c.port1FFD);
        m.WritePort(0x7FFD, c.port7FFD);
        EXPECT_EQ(m.GetPagedROM(), c.rom);
        EXPECT_EQ(m.ReadByte(0x0000), 0x10 + c.rom);
        EXPECT_EQ(m.ReadByte(0xC000), c.pageAtC000);
        EXPECT_FALSE(m.IsAreaContended(0x0000));
        EXPECT_TRUE(m.IsAreaContended(0x4000)) << "page 5";
        EXPECT_FALSE(m.IsAreaContended(0x8000)) << "page 2";
        EXPECT_EQ(m.IsAreaContended(0xC000), c.pageAtC000 >= 4);
    }
}

TEST(SpeccyPlus3Test, PortDecodesAndTheLockThatFreezesBothPorts)
{
    RigPlus3 rig;
    SpeccyPlus3& m = *rig.machine;
    // 0x1FFD's decode ignores the bits outside 0xF002; 0x7FFD's those outside 0xC002.
    m.WritePort(0x1001, 0x04);
    // 0x1001 and 0x1FFD both leave 0x1000 under the mask 0xF002, so the write reaches the same
    // latch.
    EXPECT_EQ(m.GetLast1FFD(), 0x04);
    m.WritePort(0x4001, 0x10);
    EXPECT_EQ(m.GetLast7FFD(), 0x10);
    EXPECT_EQ(m.ReadByte(0x0000), 0x13);
    // $FFFD does not reach $7FFD (bit 15 set), $1FFD is not $7FFD.
    m.WritePort(0xFFFD, 0x07);
    EXPECT_EQ(m.GetLast7FFD(), 0x10);

    // 0x23 is the lock bit 0x20 with page 3. The write that locks still takes effect itself, which
    // is why 0xC000 reads 3 below, while the two writes after it change nothing.
    m.WritePort(0x7FFD, 0x23);
    EXPECT_TRUE(m.IsPagingLocked());
    m.WritePort(0x1FFD, 0x01);
    m.WritePort(0x7FFD, 0x05);
    EXPECT_EQ(m.GetLast1FFD(), 0x04);
    EXPECT_EQ(m.GetLast7FFD(), 0x23);
    EXPECT_FALSE(m.IsSpecialPaging());
    EXPECT_EQ(m.ReadByte(0xC000), 3);

    // A reset opens the ports again: normal mode, ROM 0, page 0.
    m.Reset();
    EXPECT_EQ(m.GetLast1FFD(), 0x00);
    EXPECT_EQ(m.GetLast7FFD(), 0x00);
    EXPECT_EQ(m.ReadByte(0x0000), 0x10);
}

TEST(SpeccyPlus3Test, PortReadsOfTheAYTheFloatingBusAndNoLatch)
{
    RigPlus3 rig;
    SpeccyPlus3& m = *rig.machine;
    SpecZ80& cpu = m.GetCPU();
    const MachineTimings& timings = m.GetTimings();
    uint8_t* screen = m.GetRAMPage(5);
    screen[0x0000] = 0x80; // bitmap of line 0, column 0
    screen[0x1800] = 0x38; // attribute of row 0, column 0
    screen[0x1803] = 0x46; // attribute of row 0, column 3
    screen[0x181F] = 0x54; // attribute of row 0, column 31
    screen[0x1AFF] = 0x62; // last attribute

    struct Case
    {
        const char* name;
        uint16_t port;
        uint32_t tState;
        uint8_t expected;
    };
    const uint32_t fetch = timings.displayFetch;
    // A latched read gives the screen byte with bit 0 set, so 0x80 reads as 0x81. Between fetches,
    // 12 T-states in is group c = 1, whose second attribute is column 2 * 1 + 1 = 3: 0x46 reads as
    // 0x47.
    const Case cases[] = {
        {"bitmap fetch", 0x0FFD, fetch, 0x81},
        {"attribute fetch", 0x0FFD, fetch + 1, 0x39},
        {"between fetches: attribute 2c + 1", 0x0FFD, fetch + 12, 0x47},
        {"right border: attribute 31", 0x0FFD, fetch + 130, 0x55},
        {"below the display: $5AFF", 0x0FFD, fetch + 192 * timings.lineLength, 0x63},
        {"before the display: the latch kept", 0x0FFD, 100, 0x63},
        {"other odd port", 0x1FFD, fetch, 0xFF},
        {"other odd port 0x3FFD on the +2A", 0x3FFD, fetch, 0xFF},
    };
    // The cases share one machine and depend on their order: the read before the display expects
    // 0x63, left in the latch by the case above it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        cpu.tStates = c.tState;
        EXPECT_EQ(m.ReadPort(c.port), c.expected);
    }

    // Both AY decodes read the selected register; no read writes $7FFD.
    m.WritePort(0xFFFD, 0x07);
    // 0xFFFD has selected register 7 and 0xBFFD now writes its data, so the value must come back
    // through either port.
    m.WritePort(0xBFFD, 0x2A);
    EXPECT_EQ(m.ReadPort(0xBFFD), 0x2A);
    EXPECT_EQ(m.ReadPort(0xFFFD), 0x2A);
    (void)m.ReadPort(0x7FFD);
    EXPECT_EQ(m.GetLast7FFD(), 0x00);

    // Locked paging leaves the bus at 0xFF.
    m.WritePort(0x7FFD, 0x20);
    // At this T-state the first case read 0x81, so 0xFF here can only come from the lock.
    cpu.tStates = fetch;
    EXPECT_EQ(m.ReadPort(0x0FFD), 0xFF);
}

TEST(SpeccyPlus3Test, GateArrayTimingHoldsOnlyMemoryCycles)
{
    RigPlus3 rig;
    SpeccyPlus3& m = *rig.machine;
    EXPECT_FALSE(m.ContendsBusCycles());
    EXPECT_EQ(m.GetTimings().displayFetch, 14367u);
    EXPECT_EQ(m.GetTimings().interruptLength, 32u);
    // 311 lines of 228 T-states make 70908.
    EXPECT_EQ(m.GetTimings().frameLength, 70908u);
    // Each delay moves the access on to position 1 of a group of eight T-states: column 0 waits 1,
    // column 1 waits 0, and column 2 waits 7 to arrive at 9, position 1 of the next group.
    const std::array<uint8_t, 8> pattern = {1, 0, 7, 6, 5, 4, 3, 2};
    for (uint32_t column = 0; column < 8; ++column)
        EXPECT_EQ(m.GetContentionDelay(column), pattern[column]);
}

TEST(SpeccyPlus3Test, PeekAndPokeBankFollowThePagingMode)
{
    RigPlus3 rig;
    SpeccyPlus3& m = *rig.machine;
    // Neither ROM 3 nor RAM page 6 is paged in at this point, so the two calls must go by the
    // descriptor's ids. Only the offset within the 16K bank counts: 0xC010 is byte 0x10 of page 6.
    PageDescriptor rom{.address = 0x0100, .ram_page = RamId::none, .rom_id = RomId::plus3_rom3};
    uint8_t value = 0;
    ASSERT_TRUE(m.PeekBank(rom, value));
    EXPECT_EQ(value, 0x13);
    PageDescriptor ram{.address = 0xC010, .ram_page = static_cast<RamId>(6), .rom_id = RomId::none};
    ASSERT_TRUE(m.PokeBank(ram, 0x99));
    EXPECT_EQ(m.GetRAMPage(6)[0x10], 0x99);

    // In special mode both calls refuse, whichever bank the descriptor names.
    m.WritePort(0x1FFD, 0x01);
    EXPECT_FALSE(m.PeekBank(rom, value));
    EXPECT_FALSE(m.PokeBank(ram, 0x11));
}

TEST(SpeccyPlus3Test, StateDumpInBothPagingModes)
{
    RigPlus3 rig;
    SpeccyPlus3& m = *rig.machine;
    std::vector<std::string> lines;
    m.WritePort(0x1FFD, 0x04);
    m.WritePort(0x7FFD, 0x10);
    m.DumpState(lines);
    // Stops the test on a short dump, since begin() + 4 must not go past the end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"Spectrum +3 State:", "  Last port $1FFD value: $04",
                                        "  Paging mode: Normal", "  ROM Paged In: 3"}));
    // Cleared so that the comparison from begin() sees only the second dump.
    lines.clear();
    m.WritePort(0x1FFD, 0x07);
    m.DumpState(lines);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
              (std::vector<std::string>{"Spectrum +3 State:", "  Last port $1FFD value: $07",
                                        "  Paging mode: Special", "  RAM Page at    0: $04",
                                        "  RAM Page at 4000: $07", "  RAM Page at 8000: $06",
                                        "  RAM Page at c000: $03"}));
}

TEST(SpeccyPlus3Test, SnapshotTypesAndDevices)
{
    RigPlus3 rig;
    SpeccyPlus3& m = *rig.machine;
    EXPECT_TRUE(m.CanSaveSnapshotType(FileType::z80));
    EXPECT_TRUE(m.CanSaveSnapshotType(FileType::szx));
    EXPECT_FALSE(m.CanSaveSnapshotType(FileType::sna));
    EXPECT_TRUE(m.CanAttachPeripheral(PeripheralId::multiface));
    EXPECT_TRUE(m.CanAttachPeripheral(PeripheralId::kempston55_joystick));
    EXPECT_FALSE(m.CanAttachPeripheral(PeripheralId::interface1));
    EXPECT_FALSE(m.CanAttachPeripheral(PeripheralId::interface2));
}

// A standard image of one track with one sector.
std::shared_ptr<DataSource> SmallDisk(const std::string& name)
{
    // A 256-byte disk header, a 256-byte track header and one 512-byte sector.
    std::vector<uint8_t> image(256 + 256 + 512, 0);
    const std::string signature = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(signature.begin(), signature.end(), image.begin());
    image[48] = 1;
    image[49] = 1;
    // High byte of the little-endian track size: 0x0300 is 768, the track header plus the sector.
    image[51] = 0x03;
    const std::string info = "Track-Info\r\n";
    std::copy(info.begin(), info.end(), image.begin() + 256);
    // Size code 2 stands for 128 << 2 = 512 bytes; the sector's own entry below repeats it.
    image[256 + 20] = 2;
    image[256 + 21] = 1;
    image[256 + 24 + 2] = 1;
    image[256 + 24 + 3] = 2;
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(image), name);
    return source;
}

TEST(SpeccyPlus3Test, OnlyThePlus3OwnsAControllerWithDriveBBySetting)
{
    struct Case
    {
        const char* name;
        MachineModel model;
        bool driveB;
        bool controller;
    };
    const Case cases[] = {
        {"+2A", MachineModel::plus2a, true, false},
        {"+3", MachineModel::plus3, false, true},
        {"+3 with drive B", MachineModel::plus3, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RigPlus3 rig(c.model, c.driveB);
        // An ASSERT, because the code below dereferences the controller whenever the case expects
        // one.
        ASSERT_EQ(rig.Controller() != nullptr, c.controller);
        std::vector<std::string> lines;
        rig.machine->GetStateDump(lines);
        const auto count = std::count_if(lines.begin(), lines.end(),
                                         [](const std::string& line)
                                         { return line.rfind("Disk Drive #", 0) == 0; });
        EXPECT_EQ(count, c.controller ? (c.driveB ? 2 : 1) : 0);
        if (!c.controller)
            continue;
        FDC765& fdc = *rig.Controller();
        EXPECT_EQ(fdc.GetUnitMask(), 1);
        EXPECT_TRUE(fdc.GetDrive(0).IsPresent());
        EXPECT_EQ(fdc.GetDrive(1).IsPresent(), c.driveB);
        EXPECT_FALSE(fdc.GetDrive(2).IsPresent());
    }
}

TEST(SpeccyPlus3Test, TheMotorBitPowersTheControllerAndTellsTheHost)
{
    RigPlus3 rig(MachineModel::plus3);
    SpeccyPlus3& m = *rig.machine;
    FDC765& fdc = *rig.Controller();
    using Events = std::vector<std::pair<HostEvent, uint32_t>>;
    rig.host.events.clear();
    m.WritePort(0x1FFD, 0x08);
    EXPECT_TRUE(fdc.IsPowered());
    // Bit 3 stays set while the ROM bit changes, and the host hears nothing new: it is told of
    // motor changes, not of port writes.
    m.WritePort(0x1FFD, 0x0C);
    EXPECT_EQ(rig.host.events, (Events{{HostEvent::disk_motor, 1}}));
    m.Reset();
    EXPECT_FALSE(fdc.IsPowered());
    EXPECT_EQ(rig.host.events, (Events{{HostEvent::disk_motor, 1}, {HostEvent::disk_motor, 0}}));

    // The +2A has no motor to switch.
    RigPlus3 plus2a(MachineModel::plus2a);
    plus2a.host.events.clear();
    plus2a.machine->WritePort(0x1FFD, 0x08);
    plus2a.machine->Reset();
    EXPECT_TRUE(plus2a.host.events.empty());
}

TEST(SpeccyPlus3Test, DisksGoInWhenTheUnitIsFreeAndOutBeforeATapeAutoLoad)
{
    RigPlus3 rig(MachineModel::plus3, true);
    SpeccyPlus3& m = *rig.machine;
    FDC765& fdc = *rig.Controller();
    using Events = std::vector<std::pair<HostEvent, uint32_t>>;
    rig.host.events.clear();
    // Unit 4 is out of range, unit 2 is in range but has no drive, and a disk already in drive 0
    // cannot go into drive 1 as well. These refusals send no event, as the list below shows.
    EXPECT_EQ(fdc.InsertDisk(4, SmallDisk("a.dsk")), TQError::bad_param);
    EXPECT_EQ(fdc.InsertDisk(2, SmallDisk("a.dsk")), TQError::not_found);
    ASSERT_EQ(fdc.InsertDisk(0, SmallDisk("a.dsk")), TQError::ok);
    EXPECT_EQ(fdc.InsertDisk(1, SmallDisk("a.dsk")), TQError::in_use);
    // Linux names are case-sensitive: another letter case is another file.
    ASSERT_EQ(fdc.InsertDisk(1, SmallDisk("A.DSK")), TQError::ok);
    EXPECT_EQ(rig.host.events,
              (Events{{HostEvent::disk_changed, 0}, {HostEvent::disk_changed, 1}}));
    m.WritePort(0x1FFD, 0x08);
    EXPECT_EQ(fdc.InsertDisk(0, SmallDisk("c.dsk")), TQError::device_busy);
    // The motor and a disk make a unit ready.
    EXPECT_TRUE(fdc.GetDrive(0).IsReady());
    m.WritePort(0x1FFD, 0x00);

    // Disks stay in across a reset, but not before a tape auto-load.
    m.Reset();
    EXPECT_TRUE(fdc.GetDrive(0).GetDisk().IsInserted());
    rig.host.events.clear();
    // Drive 1 is emptied directly, which tells the host nothing. The auto-load then ejects only
    // from drive 0, so a single event is expected.
    fdc.GetDrive(1).EjectDisk();
    m.PrepareForAutoLoad();
    EXPECT_FALSE(fdc.GetDrive(0).GetDisk().IsInserted());
    EXPECT_EQ(rig.host.events, (Events{{HostEvent::disk_changed, 0}}));
}

} // namespace
