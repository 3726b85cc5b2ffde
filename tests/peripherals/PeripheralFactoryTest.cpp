#include "peripherals/PeripheralFactory.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "peripherals/AllophonePack.h"
#include "peripherals/Interface2.h"

namespace
{

using speccytest::MachineOptions;
using speccytest::Rig;

// A 48K whose host makes its devices with the device factory, as the real host does.
class FactoryRig
{
public:
    FactoryRig() : rig(MachineOptions())
    {
        rig.host.factory = [](Machine& machine, PeripheralId id)
        { return CreatePeripheral(machine, id, std::nullopt); };
    }
    Speccy48& M() { return rig.M(); }
    std::vector<std::pair<HostEvent, uint32_t>>& Events() { return rig.host.events; }

    Rig rig;
};

TEST(PeripheralFactoryTest, MakesTheBuiltDevicesByIdAndNothingElse)
{
    FactoryRig f;
    for (uint32_t index = 0; index <= kPeripheralCount + 1; ++index)
    {
        SCOPED_TRACE(index);
        const auto id = static_cast<PeripheralId>(index);
        const std::unique_ptr<Peripheral> device = CreatePeripheral(f.M(), id);
        // Interface 1, the Multiface and the Currah units are not made without their ROMs, which
        // this rig's cache lacks, nor the speech boxes without the process's allophone pack.
        const bool needs_rom = id == PeripheralId::interface1 || id == PeripheralId::multiface ||
                               id == PeripheralId::currah_microsource ||
                               id == PeripheralId::currah_microspeech;
        const bool needs_pack = id == PeripheralId::big_mouth ||
                                id == PeripheralId::dk_speech_synth ||
                                id == PeripheralId::fuller_orator;
        ASSERT_EQ(device != nullptr, IsPeripheralBuilt(id) && !needs_rom &&
                                         (!needs_pack || AllophonePack::Get().IsLoaded()));
        if (device == nullptr)
            continue;
        EXPECT_EQ(device->GetId(), id);
        EXPECT_EQ(&device->GetMachine(), &f.M());
        EXPECT_TRUE(device->IsReady());
        // The colour interfaces come paged in.
        EXPECT_EQ(device->IsPagedIn(),
                  id == PeripheralId::chroma80 || id == PeripheralId::chroma81);
    }
    EXPECT_TRUE(IsPeripheralBuilt(PeripheralId::interface2));
    EXPECT_TRUE(IsPeripheralBuilt(PeripheralId::interface1));
    EXPECT_EQ(CreatePeripheral(f.M(), static_cast<PeripheralId>(0xFFFFFFFF)), nullptr);
}

TEST(PeripheralFactoryTest, Interface2HoldsAnEmptyCartridge)
{
    FactoryRig f;
    const std::unique_ptr<Peripheral> device = CreatePeripheral(f.M(), PeripheralId::interface2);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetName(), "ZX Interface 2");
    EXPECT_TRUE(device->IsPageable());
    EXPECT_FALSE(device->RequiresHardResetOnAttachDetach());
    const ROMImage& rom = device->GetROMImage();
    EXPECT_EQ(rom.data, std::vector<uint8_t>(0x4000, 0x00));
    EXPECT_FALSE(rom.custom);
    ASSERT_EQ(device->GetRegions().size(), 1u);
    const MemoryRegion& region = device->GetRegions().front();
    EXPECT_EQ(region.start, 0x0000);
    EXPECT_EQ(region.length, 0x4000);
    EXPECT_EQ(region.readableLength, 0x4000);
    EXPECT_EQ(region.writableLength, 0);
    EXPECT_EQ(region.readData, rom.data.data());
    EXPECT_EQ(region.writeData, nullptr);
    EXPECT_EQ(region.romId, RomId::interface2);
    EXPECT_EQ(region.ramId, RamId::none);

    std::vector<std::string> lines;
    device->DumpState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"ZX Interface 2", "  Paged in: false",
                                               "  Requires Hard Reset On Attach/Detach: false"}));
}

struct NameCase
{
    uint32_t id;
    const char* name;
};

// clang-format off
const NameCase kNameCases[] = {
    {0,          "Kempston Joystick Interface"},
    {12,         "Didaktic Melodik"},
    {16,         "DK'Tronics Speech Synthesizer"},
    {22,         "Kempston '55' Joystick Interface"},
    {23,         "Brannock AY-3-8910"},
    {24,         "<Unknown hardware 24>"},
    {4294967295, "<Unknown hardware 4294967295>"},
};
// clang-format on

TEST(PeripheralFactoryTest, DisplayNames)
{
    for (const NameCase& c : kNameCases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Peripheral::GetNameForId(static_cast<PeripheralId>(c.id)), c.name);
    }
}

// The image keeps its length whatever the source's: the regions read it to its end, so a short
// source fills the rest with 0xFF instead of leaving the regions past the bytes.
TEST(PeripheralFactoryTest, ReplaceROMContentsKeepsTheImageLength)
{
    FactoryRig f;
    struct Case
    {
        size_t source;
        size_t copied;
    };
    for (const Case c : {Case{20000, 0x4000}, Case{0x4000, 0x4000}, Case{100, 100}, Case{0, 0}})
    {
        SCOPED_TRACE(c.source);
        Interface2 device(f.M());
        device.ReplaceROMContents(std::vector<uint8_t>(c.source, 0xA5));
        std::vector<uint8_t> expected(0x4000, 0xFF);
        std::fill_n(expected.begin(), c.copied, uint8_t{0xA5});
        EXPECT_EQ(device.GetROMImage().data, expected);
        EXPECT_EQ(device.GetRegions().front().readData, device.GetROMImage().data.data());
        EXPECT_TRUE(device.GetROMImage().custom);
    }

    speccytest::FakeDevice romless(f.M(), PeripheralId::cheetah_specdrum);
    romless.ReplaceROMContents(std::vector<uint8_t>(100, 0xA5));
    EXPECT_TRUE(romless.GetROMImage().data.empty());
    EXPECT_FALSE(romless.GetROMImage().custom);
}

TEST(PeripheralFactoryTest, AttachAndDetachTellTheHost)
{
    FactoryRig f;
    const PeripheralId id = PeripheralId::interface2;
    ASSERT_TRUE(f.M().SetPeripheral(id, true));
    ASSERT_NE(f.M().GetPeripheral(id), nullptr);
    EXPECT_EQ(f.M().GetAttachedMask(), 1u << 5);
    EXPECT_EQ(f.M().GetAttachedIds()[0], id);
    EXPECT_EQ(f.M().GetAttachedIds()[1], PeripheralId::none);
    ASSERT_EQ(f.Events().size(), 1u);
    EXPECT_EQ(f.Events()[0], std::make_pair(HostEvent::peripheral_attached, 5u));

    // Asking for the state the slot already has changes nothing and tells nobody.
    const uint32_t changes = f.M().GetPeripheralChangeCount();
    EXPECT_TRUE(f.M().SetPeripheral(id, true));
    EXPECT_EQ(f.M().GetPeripheralChangeCount(), changes);
    EXPECT_EQ(f.Events().size(), 1u);

    ASSERT_TRUE(f.M().SetPeripheral(id, false));
    EXPECT_EQ(f.M().GetPeripheral(id), nullptr);
    EXPECT_EQ(f.M().GetAttachedMask(), 0u);
    ASSERT_EQ(f.Events().size(), 2u);
    EXPECT_EQ(f.Events()[1], std::make_pair(HostEvent::peripheral_detached, 5u));
}

struct RefusedAttachCase
{
    const char* name;
    PeripheralId id;
    bool answer;
};

// clang-format off
const RefusedAttachCase kRefusedAttachCases[] = {
    {"accepted but without its ROM: slot empty", PeripheralId::interface1,        true},
    {"the 128's AY: not on a 48K",               PeripheralId::zx128_ay,          false},
    {"Chroma 80: no model takes it",             PeripheralId::chroma80,          false},
    {"beyond the last id",                       PeripheralId::none,              false},
};
// clang-format on

TEST(PeripheralFactoryTest, AttachThatMakesNoDeviceTellsNobody)
{
    for (const RefusedAttachCase& c : kRefusedAttachCases)
    {
        SCOPED_TRACE(c.name);
        FactoryRig f;
        EXPECT_EQ(f.M().SetPeripheral(c.id, true), c.answer);
        EXPECT_EQ(f.M().GetPeripheral(c.id), nullptr);
        EXPECT_EQ(f.M().GetAttachedMask(), 0u);
        EXPECT_TRUE(f.Events().empty());
    }
}

TEST(PeripheralFactoryTest, PagedInCartridgeReplacesTheROMUntilDetached)
{
    FactoryRig f; // the machine's ROM is missing: 0xFF bytes
    const PeripheralId id = PeripheralId::interface2;
    ASSERT_TRUE(f.M().SetPeripheral(id, true));
    Peripheral& device = *f.M().GetPeripheral(id);
    EXPECT_EQ(f.M().ReadByte(0x0000), 0xFF);

    device.SetPagedIn(true);
    EXPECT_EQ(f.M().ReadByte(0x0000), 0x00);
    EXPECT_EQ(f.M().ReadByte(0x3FFF), 0x00);
    EXPECT_EQ(f.M().GetPageROMId(0), RomId::interface2);
    EXPECT_EQ(f.M().GetPagedInROM(), RomId::interface2);

    // The same value again does not rebuild the page maps: with the model's regions gone, a
    // rebuild would unmap the RAM.
    f.M().GetMemoryRegions().clear();
    device.SetPagedIn(true);
    EXPECT_FALSE(f.M().IsSharedReadPage(f.M().GetReadPage(0x4000 >> 10)));
    f.M().UpdateMemoryMap();

    ASSERT_TRUE(f.M().SetPeripheral(id, false));
    EXPECT_EQ(f.M().ReadByte(0x0000), 0xFF);
    EXPECT_NE(f.M().GetPageROMId(0), RomId::interface2);
}

} // namespace
