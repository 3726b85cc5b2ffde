// The Multiface 1, 128 and 3 and the Currah MicroSource: the page-in and page-out ports of each
// model, the read-backs of the paging ports, no paging while a recording plays back, the NMI
// paging the real Multiface ROMs in, a snapshot's ROM, and the MicroSource's toggle address.

#include "peripherals/Multiface.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "machine/MachineSettings.h"
#include "machine/RecordingPlayer.h"
#include "models/MachineFactory.h"
#include "models/SpecZ80.h"
#include "models/Speccy.h"
#include "peripherals/CurrahSource.h"
#include "peripherals/PeripheralFactory.h"
#include "support/TestData.h"

namespace
{

namespace fs = std::filesystem;

class NoPlayer : public RecordingPlayer
{
public:
    uint8_t ReadPort(uint16_t /*port*/) override { return 0xFF; }
};

// A host whose factory is the real one, and which may report a playing recording.
class PlaybackHost : public speccytest::FakeHost
{
public:
    PlaybackHost()
    {
        factory = [](Machine& machine, PeripheralId id) { return ::CreatePeripheral(machine, id); };
    }
    RecordingPlayer* GetPlayingRecording() override { return playing ? &m_player : nullptr; }

    bool playing = false;

private:
    NoPlayer m_player;
};

// An 8 KB ROM whose byte n is (n * 3) ^ seed.
std::vector<uint8_t> PatternROM(uint8_t seed)
{
    std::vector<uint8_t> rom(8192);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = static_cast<uint8_t>((i * 3) ^ seed);
    return rom;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A machine of the model on the ROMs of the folder, with a device attached and the maps rebuilt.
class DeviceRig
{
public:
    DeviceRig(MachineModel model, const fs::path& roms, PeripheralId id,
              const MachineSettings& settings = {})
        : m_cache(speccytest::MakeROMCache(roms))
    {
        machine = MakeMachine(model, &host, settings);
        machine->SetROMCache(m_cache.get());
        EXPECT_EQ(machine->Initialise(), TQError::ok);
        EXPECT_TRUE(machine->SetPeripheral(id, true));
        machine->UpdateMemoryMap();
        device = machine->GetPeripheral(id);
    }

    Speccy& S() { return dynamic_cast<Speccy&>(*machine); }
    // An IN through the Spectrum's port polling.
    uint8_t In(uint16_t port) { return S().ReadPort(port); }

    PlaybackHost host;

private:
    std::unique_ptr<ROMCache> m_cache;

public:
    std::unique_ptr<Machine> machine;
    Peripheral* device = nullptr;
};

class MultifacePortTest : public testing::Test
{
protected:
    void SetUp() override
    {
        WriteFile(m_roms.Path() / "mf1.rom", PatternROM(0x11));
        WriteFile(m_roms.Path() / "mf128.rom", PatternROM(0x22));
        WriteFile(m_roms.Path() / "mf3.rom", PatternROM(0x33));
    }

    std::unique_ptr<DeviceRig> Make(MachineModel model, const MachineSettings& settings = {})
    {
        return std::make_unique<DeviceRig>(model, m_roms.Path(), PeripheralId::multiface, settings);
    }

    testsupport::TempDir m_roms;
};

struct PortStep
{
    bool write;
    uint16_t port;
    uint8_t value; // the byte written; for a read, the byte expected
    bool pagedIn;  // afterwards
};

struct PortCase
{
    const char* name;
    MachineModel model;
    bool visible; // Multiface1Visible
    std::vector<PortStep> steps;
};

// Each model's page-in and page-out ports, as the edge cases of the devices list them.
TEST_F(MultifacePortTest, PortsPageAsEachModelDecodes)
{
    // clang-format off
    const PortCase cases[] = {
        {"mf1 hidden", MachineModel::spectrum48, false,
         {{false, 0x9F, 0xFF, false}}},
        {"mf1 visible", MachineModel::spectrum48, true,
         {{false, 0x9F, 0xFF, true}, {false, 0x1F, 0xFF, false}}},
        {"mf128 on a 128", MachineModel::spectrum128, true,
         {{true, 0x7FFD, 0x08, false}, {false, 0xBF, 0x80 | 0x7F, false}, // hidden at creation
          {false, 0x3F, 0xFF, false}}},
        {"mf3 on a +3", MachineModel::plus3, true,
         {{false, 0x3F, 0xFF, true}, {false, 0xBF, 0xFF, false}, {true, 0x7FFD, 0x13, false},
          {false, 0x7F3F, 0x13, true}, {true, 0x1FFD, 0x04, true}, {false, 0x1F3F, 0x04, true}}},
    };
    // clang-format on
    for (const PortCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MachineSettings settings;
        settings.hardware.multiface1Visible = c.visible;
        auto rig = Make(c.model, settings);
        ASSERT_NE(rig->device, nullptr);
        for (const PortStep& step : c.steps)
        {
            SCOPED_TRACE(step.port);
            if (step.write)
                rig->S().WritePort(step.port, step.value);
            else if (c.model == MachineModel::spectrum48 && !c.visible)
            {
                uint8_t value = 0;
                EXPECT_FALSE(rig->device->ReadPort(step.port, value));
            }
            else
                EXPECT_EQ(rig->In(step.port), step.value);
            EXPECT_EQ(rig->device->IsPagedIn(), step.pagedIn);
        }
    }
}

// A Multiface 128 paged in by the NMI shows bit 3 of the last $7FFD write; a write to its port
// with bit 7 clear hides it until the next NMI.
TEST_F(MultifacePortTest, Multiface128IsHiddenByAWriteWhilePagedIn)
{
    auto rig = Make(MachineModel::spectrum128);
    auto& mf = dynamic_cast<Multiface&>(*rig->device);
    EXPECT_EQ(mf.GetName(), "Romantic Robot Multiface 128");
    EXPECT_FALSE(mf.IsEnabled());
    mf.SetPagedIn(true);
    EXPECT_TRUE(mf.IsEnabled());
    EXPECT_EQ(rig->machine->ReadByte(0x0001), PatternROM(0x22)[1]);
    rig->S().WritePort(0x7FFD, 0x08);
    EXPECT_EQ(rig->In(0xBF), 0xFF);
    EXPECT_EQ(rig->In(0x3F), 0xFF);
    EXPECT_FALSE(mf.IsPagedIn());
    rig->S().WritePort(0x7FFD, 0x00);
    EXPECT_EQ(rig->In(0xBF), 0x7F);
    EXPECT_TRUE(mf.IsPagedIn());

    rig->S().WritePort(0x3F, 0x00);
    EXPECT_FALSE(mf.IsEnabled());
    EXPECT_EQ(rig->In(0x3F), 0xFF);
    EXPECT_EQ(rig->In(0xBF), 0xFF);
    EXPECT_FALSE(mf.IsPagedIn());
    std::vector<std::string> lines;
    mf.DumpState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"Romantic Robot Multiface 128", "  Paged in: false",
                                               "  Requires Hard Reset On Attach/Detach: false",
                                               "  Enabled: false"}));
}

// While a recording plays back, neither the page-in port nor the NMI fetch pages the Multiface.
TEST_F(MultifacePortTest, NoPagingWhileARecordingPlaysBack)
{
    for (const MachineModel model :
         {MachineModel::spectrum48, MachineModel::spectrum128, MachineModel::plus3})
    {
        SCOPED_TRACE(static_cast<int>(model));
        auto rig = Make(model);
        rig->device->SetPagedIn(true);
        rig->device->SetPagedIn(false);
        rig->host.playing = true;
        for (const uint16_t port : {uint16_t{0x9F}, uint16_t{0xBF}, uint16_t{0x3F}})
        {
            uint8_t value = 0;
            if (rig->device->ReadPort(port, value))
            {
                EXPECT_EQ(value, 0xFF);
            }
            EXPECT_FALSE(rig->device->IsPagedIn());
        }
        rig->device->SetPagedIn(true);
        EXPECT_FALSE(rig->device->IsPagedIn());
    }
}

TEST_F(MultifacePortTest, ModelComesFromTheOptionOrTheMachine)
{
    speccytest::MachineOptions options;
    options.settings.hardware.multiface128For48k = true;
    speccytest::Rig rig{options};
    Multiface chosen(rig.M(), std::nullopt);
    EXPECT_EQ(chosen.GetModel(), 1);
    EXPECT_EQ(Multiface(rig.M(), 2).GetName(), "Romantic Robot Multiface 3");
    Multiface unknown(rig.M(), 3);
    EXPECT_EQ(unknown.GetName(), "Romantic Robot Multiface ?");
    EXPECT_FALSE(unknown.Initialise());
    // Without its ROM the device is not made.
    EXPECT_EQ(CreatePeripheral(rig.M(), PeripheralId::multiface, 0), nullptr);
}

// A ROM saved in a snapshot replaces the device's: a shorter one leaves the image its length,
// 0xFF past the saved bytes, so that the mapped ROM never reads past it.
TEST_F(MultifacePortTest, ASavedROMKeepsTheImageLength)
{
    auto rig = Make(MachineModel::spectrum48);
    rig->device->SetPagedIn(true);
    const std::vector<uint8_t> saved(100, 0x42);
    rig->device->ReplaceROMContents(saved);
    rig->machine->ApplyMemoryMaps();
    EXPECT_EQ(rig->device->GetROMImage().data.size(), 8192u);
    EXPECT_TRUE(rig->device->GetROMImage().custom);
    EXPECT_EQ(rig->machine->ReadByte(99), 0x42);
    EXPECT_EQ(rig->machine->ReadByte(100), 0xFF);
    EXPECT_EQ(rig->machine->ReadByte(0x1FFF), 0xFF);
}

struct RealCase
{
    const char* name;
    MachineModel model;
    const char* rom;
};

class MultifaceROMTest : public testing::TestWithParam<RealCase>
{
};

// The NMI the test raises is taken at $0066, whose fetch pages the real Multiface in; the CPU runs
// its ROM from there (its menu waits with the device still paged in).
TEST_P(MultifaceROMTest, TheNMIPagesTheROMInAndItRuns)
{
    const RealCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom, std::string("roms/") + c.rom);
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(rom, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    DeviceRig rig(c.model, rom.parent_path(), PeripheralId::multiface);
    ASSERT_NE(rig.device, nullptr);
    for (int frame = 0; frame < 10; ++frame)
        (void)FrameRunner::RunFrame(*rig.machine, false);
    EXPECT_FALSE(rig.device->IsPagedIn());
    tolz80::Z80& cpu = rig.machine->GetZ80();
    cpu.SetNMIPending(true);
    (void)FrameRunner::RunFrame(*rig.machine, false);
    EXPECT_TRUE(rig.device->IsPagedIn());
    EXPECT_TRUE(dynamic_cast<Multiface&>(*rig.device).IsEnabled());
    EXPECT_EQ(rig.machine->ReadByte(0x0066), bytes[0x66]);
    EXPECT_EQ(rig.machine->ReadByte(0x0000), bytes[0]);
    EXPECT_LT(cpu.PC, 0x4000);
}

// clang-format off
const RealCase kRealCases[] = {
    {"mf1_48k",  MachineModel::spectrum48,  "mf1.rom"},
    {"mf128",    MachineModel::spectrum128, "mf128.rom"},
    {"mf3_plus3", MachineModel::plus3,      "mf3.rom"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Models, MultifaceROMTest, testing::ValuesIn(kRealCases),
                         [](const testing::TestParamInfo<RealCase>& param_info)
                         { return std::string(param_info.param.name); });

// The MicroSource toggles at every access to $2BAE: three reads leave it in, a write toggles too.
TEST(CurrahSourceTest, EveryAccessToTheToggleAddressSwitchesTheROM)
{
    testsupport::TempDir roms;
    WriteFile(roms.Path() / "microsource.rom", PatternROM(0x5A));
    DeviceRig rig(MachineModel::spectrum48, roms.Path(), PeripheralId::currah_microsource);
    ASSERT_NE(rig.device, nullptr);
    EXPECT_TRUE(rig.device->RequiresHardResetOnAttachDetach());
    SpecZ80& cpu = dynamic_cast<SpecZ80&>(rig.machine->GetZ80());
    for (int i = 0; i < 3; ++i)
        (void)cpu.ReadMemory(0x2BAE);
    EXPECT_TRUE(rig.device->IsPagedIn());
    EXPECT_EQ(rig.machine->ReadByte(0x0001), PatternROM(0x5A)[1]);
    EXPECT_EQ(rig.machine->ReadByte(0x2001), PatternROM(0x5A)[1]);
    cpu.WriteMemory(0x2BAE, 0);
    EXPECT_FALSE(rig.device->IsPagedIn());
    (void)cpu.ReadMemory(0x2BAF);
    cpu.WriteMemory(0x2BAD, 0);
    EXPECT_FALSE(rig.device->IsPagedIn());
    uint8_t value = 0x12;
    EXPECT_TRUE(rig.device->ReadPort(0x2BAE, value));
    EXPECT_TRUE(rig.device->IsPagedIn());
    rig.device->Reset();
    EXPECT_FALSE(rig.device->IsPagedIn());

    testsupport::TempDir empty;
    DeviceRig without(MachineModel::spectrum48, empty.Path(), PeripheralId::currah_microsource);
    EXPECT_EQ(without.device, nullptr);
}

} // namespace
