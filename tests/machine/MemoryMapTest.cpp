#include <gtest/gtest.h>

#include "MachineTestKit.h"

using namespace machinetest;

namespace
{

// A machine whose model regions the test sets directly.
class MemoryMapTest : public ::testing::Test
{
protected:
    FakeHost host;
    TestMachine machine{&host};
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x4000, 0x11);

    void Apply(std::vector<MemoryRegion> regions)
    {
        machine.GetMemoryRegions() = std::move(regions);
        machine.ApplyMemoryMaps();
    }

    MemoryRegion Region(uint16_t start, uint16_t length, bool writable, RomId rom = RomId::none,
                        RamId ram = RamId::none)
    {
        MemoryRegion region;
        region.start = start;
        region.length = length;
        region.readableLength = length;
        region.writableLength = writable ? length : 0;
        region.readData = memory.data();
        region.writeData = writable ? memory.data() : nullptr;
        region.romId = rom;
        region.ramId = ram;
        return region;
    }
};

TEST_F(MemoryMapTest, NoRegionsReadFFAndDropWrites)
{
    Apply({});
    for (uint32_t address = 0; address < 0x10000; address += 0x3FF)
    {
        machine.WriteByte(static_cast<uint16_t>(address), 0x12);
        ASSERT_EQ(machine.ReadByte(static_cast<uint16_t>(address)), 0xFF) << address;
    }
    for (uint32_t page = 0; page < Machine::kPageCount; ++page)
    {
        EXPECT_EQ(machine.GetPageROMId(page), RomId::none);
        EXPECT_EQ(machine.GetPageRAMId(page), RamId::none);
        EXPECT_TRUE(machine.IsSharedReadPage(machine.GetReadPage(page)));
        EXPECT_TRUE(machine.IsWriteSink(machine.GetWritePage(page)));
    }
    EXPECT_EQ(machine.GetPagedInROM(), RomId::none);
}

TEST_F(MemoryMapTest, OnlyWholePagesAreMappedAndRegionsWrapAtTheTop)
{
    struct Case
    {
        const char* name;
        uint16_t start;
        uint16_t length;
        std::vector<uint32_t> pages; // in region order
    } cases[] = {
        {"two pages", 0x2000, 0x0800, {8, 9}},
        {"short of a page", 0x2000, 0x03FF, {}},
        {"page and a bit", 0x2000, 0x07FF, {8}},
        {"past the top", 0xF800, 0x1000, {62, 63, 0, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < memory.size(); ++i)
            memory[i] = static_cast<uint8_t>(i / Machine::kPageSize);
        Apply({Region(c.start, c.length, true, RomId::none, RamId::page3)});
        uint32_t mapped = 0;
        for (uint32_t page = 0; page < Machine::kPageCount; ++page)
            if (machine.GetPageRAMId(page) == RamId::page3)
                ++mapped;
        EXPECT_EQ(mapped, c.pages.size());
        for (size_t i = 0; i < c.pages.size(); ++i)
        {
            const uint32_t page = c.pages[i];
            EXPECT_EQ(machine.GetPageRAMId(page), RamId::page3);
            EXPECT_EQ(machine.ReadByte(static_cast<uint16_t>(page * Machine::kPageSize + 5)), i)
                << "page " << page << " shows the region's piece " << i;
        }
    }
}

TEST_F(MemoryMapTest, RegionWithoutWriteDataIsReadOnly)
{
    Apply({Region(0x4000, 0x4000, false, RomId::spectrum48)});
    machine.WriteByte(0x4010, 0x99);
    EXPECT_EQ(machine.ReadByte(0x4010), 0x11);
    EXPECT_EQ(memory[0x10], 0x11);
    EXPECT_TRUE(machine.IsWriteSink(machine.GetWritePage(0x10)));

    Apply({Region(0x4000, 0x4000, true)});
    machine.WriteByte(0x4010, 0x99);
    EXPECT_EQ(machine.ReadByte(0x4010), 0x99);
    EXPECT_EQ(memory[0x10], 0x99);
}

TEST_F(MemoryMapTest, LaterRegionsWinAndPagedInROMIsTheLastROMApplied)
{
    std::vector<uint8_t> other(0x4000, 0x22);
    MemoryRegion rom = Region(0x0000, 0x4000, false, RomId::plus2_rom1);
    MemoryRegion ram = Region(0x0000, 0x4000, true, RomId::none, RamId::page5);
    ram.readData = other.data();
    ram.writeData = other.data();
    Apply({rom, ram});
    EXPECT_EQ(machine.ReadByte(0x0000), 0x22);
    EXPECT_EQ(machine.GetPageROMId(0), RomId::none);
    EXPECT_EQ(machine.GetPageRAMId(0), RamId::page5);
    EXPECT_EQ(machine.GetPagedInROM(), RomId::plus2_rom1)
        << "the ROM stays the paged-in one even when RAM covers all of its pages";
}

TEST_F(MemoryMapTest, SettingRegionsLaysWhatTheWholeRebuildLays)
{
    // Paging that changes only what some regions hold re-lays those and the later regions over
    // them; every step must leave the maps a whole rebuild of the same regions leaves.
    std::vector<uint8_t> other(0x4000, 0x22);
    const MemoryRegion rom0 = Region(0x0000, 0x4000, false, RomId::spectrum128_rom0);
    MemoryRegion rom1 = rom0;
    rom1.readData = other.data();
    rom1.romId = RomId::spectrum128_rom1;
    const MemoryRegion ram0 = Region(0x0000, 0x4000, true, RomId::none, RamId::page0);
    const MemoryRegion ram5 = Region(0x4000, 0x4000, true, RomId::none, RamId::page5);
    MemoryRegion ram7 = ram5;
    ram7.readData = other.data();
    ram7.writeData = other.data();
    ram7.ramId = RamId::page7;
    // Laid over the last page of the first quarter and the first of the second.
    const MemoryRegion over = Region(0x3C00, 0x0800, true, RomId::none, RamId::page2);
    struct Case
    {
        const char* name;
        std::vector<MemoryRegion> regions;
    };
    const Case steps[] = {
        {"first map", {rom0, ram5, over}},
        {"ROM switch under a later region", {rom1, ram5, over}},
        {"RAM switch under a later region", {rom1, ram7, over}},
        {"RAM in place of the ROM", {ram0, ram7, over}},
        {"nothing changed", {ram0, ram7, over}},
        {"back to the ROM", {rom0, ram5, over}},
        {"one region fewer", {rom0, ram5}},
        {"a region moved", {rom0, Region(0x8000, 0x4000, true)}},
    };
    TestMachine reference{&host};
    for (const Case& c : steps)
    {
        SCOPED_TRACE(c.name);
        machine.SetMemoryRegions(c.regions);
        reference.GetMemoryRegions() = c.regions;
        reference.ApplyMemoryMaps();
        for (uint32_t page = 0; page < Machine::kPageCount; ++page)
        {
            SCOPED_TRACE(page);
            EXPECT_EQ(machine.GetReadPage(page), reference.GetReadPage(page));
            EXPECT_EQ(machine.IsWriteSink(machine.GetWritePage(page)),
                      reference.IsWriteSink(reference.GetWritePage(page)));
            if (!reference.IsWriteSink(reference.GetWritePage(page)))
            {
                EXPECT_EQ(machine.GetWritePage(page), reference.GetWritePage(page));
            }
            EXPECT_EQ(machine.GetPageROMId(page), reference.GetPageROMId(page));
            EXPECT_EQ(machine.GetPageRAMId(page), reference.GetPageRAMId(page));
        }
        EXPECT_EQ(machine.GetPagedInROM(), reference.GetPagedInROM());
    }
}

TEST_F(MemoryMapTest, PagedInDevicesWinOverTheModelInAscendingIdOrder)
{
    machine.GetMemoryRegions().clear();
    machine.extraRegions.clear();
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::multiface, true));
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::fuller_box, true));
    auto* high = static_cast<FakeDevice*>(machine.GetPeripheral(PeripheralId::multiface));
    auto* low = static_cast<FakeDevice*>(machine.GetPeripheral(PeripheralId::fuller_box));
    auto* idle = (machine.SetPeripheral(PeripheralId::fuller_orator, true),
                  static_cast<FakeDevice*>(machine.GetPeripheral(PeripheralId::fuller_orator)));
    high->Map(0x0000, true, RomId::multiface1);
    low->Map(0x0000, true);
    low->Map(0x0400, true);
    idle->Map(0x0800, false);
    machine.UpdateMemoryMap(); // the model's RAM covers 0-$BFFF

    EXPECT_EQ(machine.ReadByte(0x0000), 0xA0 + 13) << "device 13 applies after device 2";
    EXPECT_EQ(machine.ReadByte(0x0400), 0xA0 + 2) << "a device wins over the model";
    EXPECT_EQ(machine.ReadByte(0x0800), 0x00) << "a device not paged in takes no part";
    EXPECT_EQ(machine.GetPagedInROM(), RomId::multiface1);

    high->SetPagedIn(false); // remaps by itself
    EXPECT_EQ(machine.ReadByte(0x0000), 0xA0 + 2);
}

TEST_F(MemoryMapTest, DetachingAPagedInDeviceUnmapsItsPagesAtOnce)
{
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::interface2, true));
    static_cast<FakeDevice*>(machine.GetPeripheral(PeripheralId::interface2))->Map(0x0000, true);
    ASSERT_EQ(machine.ReadByte(0x0000), 0xA5);
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::interface2, false));
    // The device's memory is freed: the page must lead back to the model's RAM.
    EXPECT_EQ(machine.ReadByte(0x0000), 0x00);
    EXPECT_EQ(machine.GetPageRAMId(0), RamId::page0);
}

TEST_F(MemoryMapTest, RAMFillFollowsTheSeedAndCarriesItOn)
{
    struct Case
    {
        const char* name;
        size_t size;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"two bytes", 2, {0x26, 0x00}},
        {"odd last byte left alone", 3, {0x26, 0x00, 0x5A}},
        {"four bytes", 4, {0x26, 0x00, 0x27, 0x1E}},
        {"empty", 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        machine.GetRAM().assign(c.size, 0x5A);
        machine.SetRAMFillSeed(0);
        machine.FillRAM();
        EXPECT_EQ(machine.GetRAM(), c.expected);
    }
    machine.GetRAM().assign(2, 0);
    machine.SetRAMFillSeed(0);
    machine.FillRAM();
    EXPECT_EQ(machine.GetRAMFillSeed(), 2531011u);
    machine.FillRAM(); // continues: seed 2531011 * 214013 + 2531011
    const uint32_t next = 2531011u * 214013u + 2531011u;
    EXPECT_EQ(machine.GetRAMFillSeed(), next);
    EXPECT_EQ(machine.GetRAM()[0], static_cast<uint8_t>(next >> 16));
    EXPECT_EQ(machine.GetRAM()[1], static_cast<uint8_t>(next >> 24));
}

TEST_F(MemoryMapTest, SeedIsTheHostEnginesNextOutputHalved)
{
    FakeHost fresh;
    fresh.engine.seed(2024);
    std::mt19937 reference(2024);
    const uint32_t expected = static_cast<uint32_t>(reference()) >> 1;
    TestMachine seeded(&fresh);
    EXPECT_EQ(seeded.GetRAMFillSeed(), expected);
    EXPECT_LE(seeded.GetRAMFillSeed(), 0x7FFFFFFFu);
}

TEST_F(MemoryMapTest, PeekWordWrapsAtTheTopOfMemory)
{
    Apply({Region(0x0000, 0x0400, true), Region(0xFC00, 0x0400, true)});
    memory[0x0000] = 0x34;
    memory[0x03FF] = 0x12;
    EXPECT_EQ(machine.PeekWord(0xFFFF), 0x3412);
    memory[0x0001] = 0x56;
    EXPECT_EQ(machine.PeekWord(0x0000), 0x5634);
}

} // namespace
