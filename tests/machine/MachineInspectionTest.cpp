/*
 * GoogleTest cases for what a machine reports about its own contents: the ROM and RAM page ids in
 * use, digests of their bytes, one byte read from a named page, the joystick interfaces implied by
 * the selected profiles, and system variables as text. PagedMachine overrides the page hooks with
 * a small known layout, and the tests add ROM images and fake device regions to it before
 * comparing the result. The page id lists are cached, so CollectReferencedPages has to run before
 * they are read. The table-driven cases name themselves through SCOPED_TRACE, so a failure shows
 * which row broke.
 */
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MachineTestKit.h"
#include "config/ProfileManager.h"
#include "foundation/MemView.h"
#include "foundation/SHA1.h"
#include "machine/SystemVariable.h"

using namespace machinetest;

namespace
{

using PageList = std::vector<std::pair<uint8_t, std::string>>;

// The test machine with three 16 KB RAM pages (ids 0, 2 and 5, listed out of order) over its
// 48 KB, spans only for those, and a model bank that answers peeks into RAM page 7.
class PagedMachine : public TestMachine
{
public:
    using TestMachine::TestMachine;

    void ListRAMPages(std::vector<uint8_t>& pages) const override
    {
        // Inserting at the end keeps what the vector already holds. With 5 ahead of 0, a sorted
        // result can't come from this order by luck.
        pages.insert(pages.end(), {5, 0, 2});
    }
    std::span<uint8_t> GetRAMPageSpan(uint8_t ram_page) override
    {
        // The index is the page's position in the 48 KB, not its id: page 5 gives index 2 and so
        // offset 0x8000. Any other id gives -1 and an empty span.
        const int index = ram_page == 0 ? 0 : ram_page == 2 ? 1 : ram_page == 5 ? 2 : -1;
        if (index < 0)
            return {};
        return {GetRAM().data() + index * 0x4000, 0x4000};
    }
    bool PeekBank(PageDescriptor& descriptor, uint8_t& value) const override
    {
        // Returning false leaves value untouched and lets the lookup go on elsewhere. Page 7 has
        // no span above, so 0x77 can come from nowhere but this hook.
        if (descriptor.ram_page != RamId::page7)
            return false;
        value = 0x77;
        return true;
    }

    // The index must be one for which the machine creates a FakeDevice, because the cast below is
    // unchecked.
    FakeDevice& Attach(uint32_t index)
    {
        const auto id = static_cast<PeripheralId>(index);
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and
        // can't be used in a function that returns a reference.
        EXPECT_TRUE(SetPeripheral(id, true));
        return *static_cast<FakeDevice*>(GetPeripheral(id));
    }
    // Images go in by call order and duplicates are not filtered. No device changes here, which is
    // what the caching test relies on.
    void AddROM(RomId id, uint8_t fill, size_t size = 0x4000)
    {
        ROMImage image;
        image.data.assign(size, fill);
        image.romId = id;
        GetROMImageList().push_back(image);
    }
};

// length is the span of addresses the region answers for, readable_length the number of bytes
// behind it. They differ for short data: 0x400 and 0x10 leave offsets 0x10 to 0x3FF without a
// byte. A region without data passes nullptr and 0. Fields not set here keep their defaults.
MemoryRegion Region(uint16_t start, uint16_t length, const uint8_t* data, RomId rom, RamId ram,
                    uint16_t readable_length)
{
    MemoryRegion region;
    region.start = start;
    region.length = length;
    region.readableLength = readable_length;
    region.readData = data;
    region.romId = rom;
    region.ramId = ram;
    return region;
}

std::string Digest(const std::vector<uint8_t>& bytes)
{
    return utils::SHA1Hex(memview(bytes.data(), bytes.size()));
}

// Taking a pointer and a size lets a test hash part of a buffer, such as one 16 KB page or the
// readable part of a device region.
std::string Digest(const uint8_t* bytes, size_t size)
{
    return utils::SHA1Hex(memview(bytes, size));
}

class PageListTest : public ::testing::Test
{
protected:
    // Must stay ahead of machine, which is given its address: members are built in declaration
    // order and destroyed in reverse. GoogleTest makes a new fixture for each test, so no images
    // or devices carry over.
    FakeHost host;
    PagedMachine machine{&host};
};

TEST_F(PageListTest, ListsHoldTheModelsPagesTheImagesAndTheDeviceIdsSorted)
{
    // Id 13 goes in before id 0, so the expected order shows sorting rather than insertion order.
    machine.AddROM(RomId::jupiter_ace, 0x11);
    machine.AddROM(RomId::spectrum48, 0x22);
    FakeDevice& device = machine.Attach(4);
    // Not paged in, yet its id 5 is still expected in the list: being referenced doesn't depend on
    // being mapped.
    device.Map(0x0000, false, RomId::interface1);
    device.AddRegion(Region(0x4000, 0x400, device.memory.data(), RomId::jupiter_ace, RamId::none,
                            0x400)); // already listed by an image
    device.AddRegion(
        Region(0x8000, 0x400, device.memory.data(), RomId::none, RamId::multiface_ram, 0x400));
    device.AddRegion(Region(0x9000, 0x400, nullptr, RomId::none, RamId::page5, 0)); // the model's

    // Both lists drop duplicates. ROM 13 comes from an image and a region, RAM page 5 from the
    // model and a region, and each is expected once.
    machine.CollectReferencedPages();
    EXPECT_EQ(machine.GetReferencedROMIds(), (std::vector<uint8_t>{0, 5, 13}));
    EXPECT_EQ(machine.GetReferencedRAMIds(), (std::vector<uint8_t>{0, 2, 5, 8}));
}

TEST_F(PageListTest, ListsAreRebuiltOnlyWhenTheDevicesChange)
{
    // The very first call builds even though no device ever changed.
    machine.AddROM(RomId::spectrum48, 0x22);
    machine.CollectReferencedPages();
    EXPECT_EQ(machine.GetReferencedROMIds(), (std::vector<uint8_t>{0}));
    EXPECT_EQ(machine.GetReferencedRAMIds(), (std::vector<uint8_t>{0, 2, 5}));

    // A new image alone leaves the cached lists as they were.
    machine.AddROM(RomId::zx81, 0x33);
    machine.CollectReferencedPages();
    EXPECT_EQ(machine.GetReferencedROMIds(), (std::vector<uint8_t>{0}));

    // Attaching and detaching a device each rebuild them.
    machine.Attach(2);
    machine.CollectReferencedPages();
    // The new device maps no ROM here. Id 8 belongs to the ZX81 image added earlier, which the
    // rebuild now picks up.
    EXPECT_EQ(machine.GetReferencedROMIds(), (std::vector<uint8_t>{0, 8}));
    machine.AddROM(RomId::zx80, 0x44);
    // This is the device attached above as index 2. Taking it away is the change that brings in id
    // 7, the ZX80 image.
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::fuller_box, false));
    machine.CollectReferencedPages();
    EXPECT_EQ(machine.GetReferencedROMIds(), (std::vector<uint8_t>{0, 7, 8}));
}

TEST_F(PageListTest, ROMListGivesEachImageAndEveryReadableDeviceROMRegion)
{
    // Half the default size, so the expected digest also shows that the image's real length is
    // hashed.
    machine.AddROM(RomId::jupiter_ace, 0x11, 0x2000);
    machine.AddROM(RomId::spectrum48, 0x22);
    FakeDevice& device = machine.Attach(4);
    device.memory[5] = 0x99;
    device.Map(0x0000, true, RomId::interface1);
    device.Map(0x2000, true, RomId::interface1); // a mirror of the same ROM
    device.AddRegion(Region(0x3000, 0x400, nullptr, RomId::interface2, RamId::none, 0));

    // The entry already present shows that GetROMList appends and doesn't clear its argument.
    PageList list{{99, "kept"}};
    machine.GetROMList(list);
    const std::string device_digest = Digest(device.memory);
    // Images come first, sorted by id, and device regions follow, which is why 5 stands after 13.
    // Unlike the id lists, this one keeps duplicates: the mirrored ROM appears twice. The region
    // without data gives no entry.
    const PageList expected{
        {99, "kept"},
        {0, Digest(std::vector<uint8_t>(0x4000, 0x22))},
        {13, Digest(std::vector<uint8_t>(0x2000, 0x11))},
        {5, device_digest},
        {5, device_digest},
    };
    EXPECT_EQ(list, expected);
}

TEST_F(PageListTest, RAMListGivesThePagesWithSpansAndTheReadableDeviceRAMRegions)
{
    machine.SetRAMFillSeed(7);
    machine.FillRAM();
    FakeDevice& device = machine.Attach(13);
    // The region spans 0x400 bytes but has 0x200 readable, and the digest expected below covers
    // just those 0x200.
    device.AddRegion(
        Region(0x2000, 0x400, device.memory.data(), RomId::none, RamId::multiface_ram, 0x200));
    device.AddRegion(Region(0x2400, 0x400, nullptr, RomId::none, RamId::chroma_ram, 0));

    PageList list;
    machine.GetRAMList(list);
    // The expected digests are computed from the RAM itself, so they hold for any fill. The
    // offsets follow GetRAMPageSpan: pages 0, 2 and 5 lie at 0, 0x4000 and 0x8000.
    const uint8_t* ram = machine.GetRAM().data();
    const PageList expected{
        {0, Digest(ram, 0x4000)},
        {2, Digest(ram + 0x4000, 0x4000)},
        {5, Digest(ram + 0x8000, 0x4000)},
        {8, Digest(device.memory.data(), 0x200)},
    };
    EXPECT_EQ(list, expected);
}

TEST_F(PageListTest, PeekPagedReadsNamedPagesWhateverIsMapped)
{
    // These are the bytes a fallback to the mapping finds. They differ from the device bytes, so
    // each expected value tells which source answered: 0x0010 holds 0x10 here but 0x99 in the
    // device ROM.
    machine.GetRAM()[0x0010] = 0x10;
    machine.GetRAM()[0x0400] = 0x04;
    machine.GetRAM()[0x1234] = 0x5A;

    // Device 4 keeps a ROM that is not paged in, a region without data and one whose data is
    // shorter than its span; device 13 has RAM at the very top of memory.
    FakeDevice& rom_device = machine.Attach(4);
    rom_device.memory[0x10] = 0x99;
    rom_device.memory[0x0F] = 0x0F;
    rom_device.Map(0x0000, false, RomId::interface1);
    rom_device.AddRegion(Region(0x2000, 0x400, nullptr, RomId::interface2, RamId::none, 0));
    // Shares its buffer with the first ROM. Address 0x300F is offset 0x0F, the last readable byte;
    // 0x3010 is offset 0x10, where the buffer holds 0x99, so reading too far would show 0x99
    // instead of 0xFF.
    rom_device.AddRegion(
        Region(0x3000, 0x400, rom_device.memory.data(), RomId::currah_uspeech, RamId::none, 0x10));
    FakeDevice& ram_device = machine.Attach(13);
    ram_device.memory[0x3FF] = 0x42;
    // The region ends at 0x10000, which doesn't fit in 16 bits. An end computed as uint16_t would
    // be 0 and shut out 0xFFFF, which has to read offset 0x3FF.
    ram_device.AddRegion(
        Region(0xFC00, 0x400, ram_device.memory.data(), RomId::none, RamId::multiface_ram, 0x400));

    // value is the byte read; rom and ram are what the descriptor must name afterwards, that is,
    // the page that really answered and not the one asked for.
    struct Case
    {
        const char* name;
        PageDescriptor in;
        uint8_t value;
        RomId rom;
        RamId ram;
    };
    const Case cases[] = {
        {"nothing named reads the mapping",
         {0x1234, RamId::none, RomId::none},
         0x5A,
         RomId::none,
         RamId::page0},
        {"nothing named above the RAM",
         {0xD000, RamId::none, RomId::none},
         0xFF,
         RomId::none,
         RamId::none},
        {"the model answers its own bank",
         {0x1234, RamId::page7, RomId::none},
         0x77,
         RomId::none,
         RamId::page7},
        {"a page nobody has falls back to the mapping",
         {0x1234, RamId::page3, RomId::none},
         0x5A,
         RomId::none,
         RamId::page0},
        {"a device ROM that is not paged in",
         {0x0010, RamId::none, RomId::interface1},
         0x99,
         RomId::interface1,
         RamId::none},
        {"outside the device's region",
         {0x0400, RamId::none, RomId::interface1},
         0x04,
         RomId::none,
         RamId::page0},
        {"a region without data reads FF",
         {0x2000, RamId::none, RomId::interface2},
         0xFF,
         RomId::interface2,
         RamId::none},
        {"last byte of short data",
         {0x300F, RamId::none, RomId::currah_uspeech},
         0x0F,
         RomId::currah_uspeech,
         RamId::none},
        {"past short data reads FF",
         {0x3010, RamId::none, RomId::currah_uspeech},
         0xFF,
         RomId::currah_uspeech,
         RamId::none},
        {"device RAM at the top",
         {0xFFFF, RamId::multiface_ram, RomId::none},
         0x42,
         RomId::none,
         RamId::multiface_ram},
        {"a region at the top does not wrap to 0",
         {0x0010, RamId::multiface_ram, RomId::none},
         0x10,
         RomId::none,
         RamId::page0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A copy, because PeekPaged rewrites the page ids in the descriptor it is given. The
        // address must come back unchanged.
        PageDescriptor descriptor = c.in;
        EXPECT_EQ(machine.PeekPaged(descriptor), c.value);
        EXPECT_EQ(descriptor.address, c.in.address);
        EXPECT_EQ(descriptor.rom_id, c.rom);
        EXPECT_EQ(descriptor.ram_page, c.ram);
    }
}

// Selects profiles with the given joysticks for the keyboard and the two controllers (none: no
// selection) in the manager given, for the life of the object.
class ScopedJoysticks
{
public:
    ScopedJoysticks(ProfileManager& profiles,
                    const std::array<std::optional<EmulatedJoystick>, 3>& joysticks)
        : m_profiles(profiles)
    {
        // Starts from no selections, so an empty optional really means none for that controller.
        m_profiles.Clear();
        for (size_t i = 0; i < joysticks.size(); ++i)
        {
            if (joysticks[i].has_value())
                m_profiles.Select(static_cast<ControllerType>(i), *joysticks[i]);
        }
    }

private:
    testsupport::ScopedProfiles m_profiles;
};

TEST(JoystickPeripheralsTest, SelectedProfilesNameTheInterfacesTheModelAccepts)
{
    using J = EmulatedJoystick;
    // Peripheral ids of the joystick interfaces. In the mask each id is a bit number: 15 gives
    // 0x8000 and 22 gives 0x400000, so Fuller (2) with Boldfield (15) makes 0x8004.
    const std::vector<uint32_t> all{0, 2, 15, 22};
    struct Case
    {
        const char* name;
        std::vector<uint32_t> accepted;
        std::array<std::optional<J>, 3> joysticks;
        uint32_t mask;
    };
    const Case cases[] = {
        {"no selections", all, {std::nullopt, std::nullopt, std::nullopt}, 0},
        {"no interface joysticks", all, {J::none, J::sinclair_port1, J::cursor_agf_protek}, 0},
        {"Kempston on the keyboard", all, {J::kempston, std::nullopt, std::nullopt}, 0x1},
        {"Kempston '55' on controller 2", all, {std::nullopt, J::none, J::kempston55}, 0x400000},
        {"Fuller and Boldfield", all, {J::none, J::fuller, J::boldfield}, 0x8004},
        {"one interface for two profiles", all, {J::kempston, J::kempston, J::fuller}, 0x5},
        {"a ZX81 accepts none of them", {}, {J::kempston, J::fuller, J::boldfield}, 0},
        {"a Jupiter ACE only the Boldfield",
         {15},
         {J::kempston, J::kempston55, J::boldfield},
         0x8000},
    };
    FakeHost host;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestMachine machine(&host);
        machine.accepted = c.accepted;
        // Needs a name: a temporary would end with this statement, before the mask is read on the
        // next one.
        ScopedJoysticks joysticks(host.Profiles(), c.joysticks);
        EXPECT_EQ(machine.GetJoystickPeripherals(), c.mask);
    }
}

// The settings of a machine that shows numbers in hex or not.
MachineSettings HexSettings(bool hex)
{
    MachineSettings settings;
    settings.debugger.resolveInHex = hex;
    return settings;
}

TEST(FormatSystemVariableTest, ItemsByKindInDecimalAndHex)
{
    FakeHost host;
    TestMachine machine(&host);
    auto& ram = machine.GetRAM();
    ram[0x0000] = 0x12; // the high byte of a word at 0xFFFF
    // RAM starts at address 0 in this machine, so an address below 0xC000 is also the index. Ten
    // bytes are two more than the formatter shows.
    for (uint8_t i = 0; i < 10; ++i)
        ram[0x5C00 + i] = static_cast<uint8_t>(i + 1);
    const uint8_t words[] = {0x34, 0x12, 0x78, 0x56};
    const uint8_t pointer[] = {0x00, 0x60};
    const uint8_t wide24[] = {0x03, 0x00, 0x01};
    const uint8_t wide32[] = {0x78, 0x56, 0x34, 0x12};
    // Two five-byte Spectrum numbers. In the first, exponent 0x81 less 0x80 is 1 and the mantissa
    // with its implied top bit is 0.5, giving 1.0. The second starts with 0, the small integer
    // form, with its value 5 stored low byte first.
    const uint8_t numbers[] = {0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00};
    std::copy(std::begin(words), std::end(words), ram.begin() + 0x5C10);
    std::copy(std::begin(pointer), std::end(pointer), ram.begin() + 0x5C20);
    std::copy(std::begin(wide24), std::end(wide24), ram.begin() + 0x5C30);
    std::copy(std::begin(wide32), std::end(wide32), ram.begin() + 0x5C40);
    std::copy(std::begin(numbers), std::end(numbers), ram.begin() + 0x5C50);
    for (uint8_t i = 0; i < 8; ++i)
        ram[0x6000 + i] = static_cast<uint8_t>(0xF0 + i);

    using K = SystemVariableKind;
    struct Case
    {
        const char* name;
        uint16_t address;
        uint16_t count;
        K kind;
        const char* decimal;
        const char* hex;
    };
    // Multi-byte values are little-endian: 0x34, 0x12 reads as $1234, or 4660. For the word at
    // 0xFFFF, the low byte lies above the RAM and reads 0xFF, and the high byte comes from address
    // 0, giving $12FF, or 4863.
    const Case cases[] = {
        {"one byte", 0x5C00, 1, K::byte, "1", "$01"},
        {"eight bytes have no ellipsis", 0x5C00, 8, K::byte, "1, 2, 3, 4, 5, 6, 7, 8",
         "$01, $02, $03, $04, $05, $06, $07, $08"},
        {"ten bytes show eight and an ellipsis", 0x5C00, 10, K::byte, "1, 2, 3, 4, 5, 6, 7, 8...",
         "$01, $02, $03, $04, $05, $06, $07, $08..."},
        {"no items", 0x5C00, 0, K::byte, "", ""},
        {"words", 0x5C10, 2, K::word, "4660, 22136", "$1234, $5678"},
        {"a word at the top wraps to 0", 0xFFFF, 1, K::word, "4863", "$12FF"},
        {"an address shows the bytes it points to whatever the count", 0x5C20, 10, K::address,
         "24576 -> 240, 241, 242, 243, 244, 245, 246, 247",
         "$6000 -> $F0, $F1, $F2, $F3, $F4, $F5, $F6, $F7"},
        {"24-bit", 0x5C30, 1, K::int24, "65539", "$00010003"},
        {"32-bit", 0x5C40, 1, K::int32, "305419896", "$12345678"},
        {"numbers ignore the hex setting", 0x5C50, 2, K::number, "1.000000, 5", "1.000000, 5"},
        {"an unknown kind has no items", 0x5C00, 10, static_cast<K>(6), "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SystemVariable variable{"TEST", c.address, c.count, c.kind, ""};
        // The same machine formats each variable twice, so the setting has to be read on every
        // call and not kept from the first.
        machine.SetSettings(HexSettings(false));
        EXPECT_EQ(machine.FormatSystemVariable(variable), c.decimal);
        machine.SetSettings(HexSettings(true));
        EXPECT_EQ(machine.FormatSystemVariable(variable), c.hex);
    }
}

TEST(SystemVariableTablesTest, MachineChoosesByItsModelAndInterface1)
{
    FakeHost host;
    TestMachine machine(&host); // a 48K
    const SystemVariable* first = nullptr;
    const SystemVariable* second = nullptr;
    // Starts non-null to show that GetSystemVariables clears a table that doesn't apply and
    // doesn't just leave the pointer alone.
    const SystemVariable* third = sysvars::ZX81Table();
    machine.GetSystemVariables(first, second, third);
    EXPECT_EQ(first, sysvars::Spectrum48Table());
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(third, nullptr);

    // Attaching the interface fills the second slot and must leave the model's own table in the
    // first.
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::interface1, true));
    machine.GetSystemVariables(first, second, third);
    EXPECT_EQ(first, sysvars::Spectrum48Table());
    EXPECT_EQ(second, sysvars::Interface1Table());
    EXPECT_EQ(third, nullptr);
}

} // namespace
