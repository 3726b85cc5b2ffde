/*
 * Tests how a MachineHost creates, replaces and configures its machine, and how configuration
 * values become MachineSettings and ROM images. Many tests start from a HostRig, which brings a
 * configuration and a host with a machine; others build a bare host to see what it does without
 * one. Values written to the configuration reach an existing machine when ApplyConfiguration is
 * called, while some host switches act at once. RecordingListener collects the host's events so
 * that their order and values can be compared. The device tests swap in a host whose factory makes
 * simple pageable devices, and the last group works on the settings and the ROM cache.
 */
#include "host/MachineHost.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"
#include "config/ConfigKeys.h"
#include "foundation/Folders.h"
#include "host/ConfiguredROMCache.h"
#include "host/MachineSettingsFromConfig.h"
#include "machine/Breakpoint.h"
#include "machine/BreakpointList.h"
#include "machine/EmulatedAudioDevice.h"
#include "machine/Machine.h"
#include "machine/ROMCache.h"
#include "support/TestData.h"

namespace
{

using hosttest::HostRig;
using hosttest::LogCapture;
using hosttest::RecordingListener;

TEST(MachineHostCreationTest, HostsTakeConsecutiveIds)
{
    // Both hosts are made back to back, since any host created between them would take the id in
    // the middle.
    Config config;
    MachineHost first{config, config.Stores()};
    MachineHost second{config, config.Stores()};
    EXPECT_GE(first.GetId(), 0);
    EXPECT_EQ(second.GetId(), first.GetId() + 1);
}

TEST(MachineHostCreationTest, NewHostIsPausedWithoutMachineAndTakesItsSwitchesFromTheSettings)
{
    hosttest::HostTestConfig config;
    // The values alternate between true and false, so a host that ignored the configuration and
    // used one fixed value for all four would fail.
    config.DebuggerResolveInHex = true;
    config.TapeAutoLoad = false;
    config.EmulateBeeper = true;
    config.HearSpeech = false;

    MachineHost host{config, config.Stores()};
    EXPECT_EQ(host.GetMachine(), nullptr);
    EXPECT_TRUE(host.IsPaused());
    EXPECT_EQ(host.GetRunState(), RunState::paused);
    EXPECT_TRUE(host.GetThrottle());
    EXPECT_TRUE(host.GetCanvasUpdates());
    EXPECT_FALSE(host.IsReadOnly());
    EXPECT_FALSE(host.IsAudioMuted());
    EXPECT_FALSE(host.GetStartPaused());
    EXPECT_TRUE(host.GetDebugger().GetDisplayHex());
    EXPECT_FALSE(host.GetMachineSettings().tape.autoLoad);
    // Entry 0 follows EmulateBeeper and entry 3 follows HearSpeech.
    EXPECT_TRUE(host.GetSoundEnables()[0]);
    EXPECT_FALSE(host.GetSoundEnables()[3]);
    EXPECT_TRUE(host.GetMedia().GetFileInfoLines().IsCollecting());
    // Both times are optionals and stay empty here because no frame has been run.
    EXPECT_FALSE(host.GetNextFrameDue().has_value());
    EXPECT_FALSE(host.GetFrameStartTime().has_value());
    EXPECT_TRUE(std::all_of(host.GetSoundFrame().begin(), host.GetSoundFrame().end(),
                            [](int16_t s) { return s == 0; }));
}

// The run's tape switches reach its machine at once and every machine made after.
TEST(MachineHostCreationTest, TheRunsTapeSwitchesOutlastNewMachines)
{
    hosttest::HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    rig.host.SetTapeFlashLoad(false);
    rig.host.SetTapeAutoLoad(false);
    // The change shows without ApplyConfiguration, so the host passes the switch straight to its
    // current machine.
    EXPECT_FALSE(rig.machine->GetSettings().tape.flashLoad);
    Machine* made = rig.host.CreateMachine(MachineModel::spectrum48);
    ASSERT_NE(made, nullptr);
    // The switches were set on the host and not in the configuration, so applying the
    // configuration here must not undo them.
    rig.host.ApplyConfiguration(rig.config);
    EXPECT_FALSE(made->GetSettings().tape.flashLoad);
    EXPECT_FALSE(made->GetSettings().tape.autoLoad);
    rig.host.SetTapeFlashLoad(true);
    EXPECT_TRUE(made->GetSettings().tape.flashLoad);
}

TEST(MachineHostCreationTest, CreatingA48KRunsItAndTellsTheListeners)
{
    hosttest::HostTestConfig config;
    // Declared before the host, so the folder is destroyed after the host whose cache reads from
    // it.
    hosttest::ROMFolder roms(hosttest::InterruptCounterROM());
    MachineHost host{config, config.Stores()};
    host.SetROMCache(roms.Cache());
    RecordingListener listener;
    host.AddListener(&listener);

    Machine* machine = host.CreateMachine(MachineModel::spectrum48);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(host.GetMachine(), machine);
    EXPECT_EQ(machine->GetModel(), MachineModel::spectrum48);
    EXPECT_EQ(machine->GetHost(), &host);
    EXPECT_EQ(host.GetLastCreateResult(), TQError::ok);
    EXPECT_FALSE(host.IsPaused());
    ASSERT_NE(host.GetBreakpoints(), nullptr);
    ASSERT_NE(host.GetKeyboardSpooler(), nullptr);
    // The ROM came from the host's cache.
    EXPECT_EQ(machine->ReadByte(0x0000), 0xF3);

    // The host leaves its paused state before it announces the machine, so a listener told of the
    // creation already finds the host running.
    const std::vector<std::pair<HostEvent, uint32_t>> expected = {{HostEvent::pause_state, 0},
                                                                  {HostEvent::machine_created, 1}};
    EXPECT_EQ(listener.events, expected);
}

TEST(MachineHostCreationTest, A16KIsMadeByTheSameModelClass)
{
    HostRig rig;
    Machine* machine = rig.host.CreateMachine(MachineModel::spectrum16);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetModel(), MachineModel::spectrum16);
    // The 16K has no RAM above $7FFF.
    MemoryLayout layout{};
    machine->GetMemoryLayout(layout);
    // 16 KB of ROM and 16 KB of RAM make 0x8000 bytes, so the last address is 0x7FFF.
    EXPECT_EQ(layout.highestAddress, 0x7FFF);
}

TEST(MachineHostCreationTest, ThePlus2AAndPlus3AreMadeByTheirModelClass)
{
    for (MachineModel model : {MachineModel::plus2a, MachineModel::plus3})
    {
        SCOPED_TRACE(MachineModelToString(model));
        HostRig rig;
        Machine* machine = rig.host.CreateMachine(model);
        ASSERT_NE(machine, nullptr);
        EXPECT_EQ(rig.host.GetLastCreateResult(), TQError::ok);
        EXPECT_EQ(machine->GetModel(), model);
        std::vector<std::string> lines;
        machine->DumpState(lines);
        ASSERT_FALSE(lines.empty());
        // Both models print the same title, which is how the test sees that one class makes them.
        EXPECT_EQ(lines[0], "Spectrum +3 State:");
    }
}

TEST(MachineHostCreationTest, ANewMachineRunsEvenWhenTheOldOneWasPaused)
{
    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    // The false result is not a refusal: the next line shows that the pause took effect.
    EXPECT_FALSE(rig.host.Pause(true));
    ASSERT_TRUE(rig.host.IsPaused());
    ASSERT_NE(rig.host.CreateMachine(MachineModel::spectrum48), nullptr);
    EXPECT_FALSE(rig.host.IsPaused());
}

TEST(MachineHostCreationTest, AModelNumberOutsideTheModelsLeavesNoMachine)
{
    // One number just past the models, one far past them and one negative, so that both ends of
    // the range are covered.
    for (int32_t number : {9, 42, -1})
    {
        SCOPED_TRACE(number);
        HostRig rig;
        ASSERT_NE(rig.machine, nullptr);
        EXPECT_EQ(rig.host.CreateMachineOfModel(static_cast<MachineModel>(number)), nullptr);
        // The machine the rig started with is gone too. A failed creation does not fall back to
        // the earlier machine, and its breakpoints and keyboard spooler go with it.
        EXPECT_EQ(rig.host.GetMachine(), nullptr);
        EXPECT_EQ(rig.host.GetBreakpoints(), nullptr);
        EXPECT_EQ(rig.host.GetKeyboardSpooler(), nullptr);
        // Without a machine a tick does nothing.
        EXPECT_FALSE(rig.host.Tick(0));
    }
}

// A breakpoint's snippet that tries to replace the machine under its own feet is refused; the
// same call from outside a snippet goes through.
TEST(MachineHostCreationTest, CreationFromABreakpointSnippetIsRefused)
{
    HostRig rig(hosttest::SpinROM());
    ASSERT_NE(rig.machine, nullptr);
    LogCapture log;
    ASSERT_TRUE(rig.config.GetSnippets().Set(1, "test", "create machine"));

    // Starts as a pointer that is not null, so the null found later proves both that the snippet
    // ran and that the creation was refused.
    Machine* created_in_snippet = rig.machine;
    uint32_t running_in_snippet = 0;
    auto runner = std::make_unique<hosttest::FakeScriptRunner>();
    // The fake runs this in place of the snippet's text, so the creation is tried while the
    // breakpoint is still being handled.
    runner->onRun = [&](const std::string&)
    {
        running_in_snippet = rig.host.GetDebugger().GetBreakpointSnippetsRunning();
        created_in_snippet = rig.host.CreateMachine(MachineModel::spectrum48);
    };
    rig.host.GetDebugger().SetScriptRunner(std::move(runner));

    Breakpoint breakpoint;
    breakpoint.address = 0x0000;
    breakpoint.snippet = 1;
    // The snippet runs when the address is reached, although the breakpoint itself never stops the
    // machine.
    breakpoint.breakWhen = BreakWhen::never;
    rig.host.GetBreakpoints()->Add(breakpoint);
    rig.host.RunFrame(0);

    // The count is 1 while the snippet runs and is back to 0 after the frame; it is this count
    // that blocks the creation.
    EXPECT_EQ(running_in_snippet, 1u);
    EXPECT_EQ(created_in_snippet, nullptr);
    EXPECT_EQ(rig.host.GetMachine(), rig.machine);
    EXPECT_EQ(rig.host.GetDebugger().GetBreakpointSnippetsRunning(), 0u);
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[HOST] A machine creation has been prevented: probably an attempt "
                             "to change the current machine in a snippet run by a breakpoint"));

    // With the count at 0 again, the same call is accepted.
    EXPECT_NE(rig.host.CreateMachine(MachineModel::spectrum48), nullptr);
}

// Only CreateMachine looks at the count of running snippets. CreateMachineOfModel replaces the
// machine regardless, so code that calls it directly must make sure itself that no snippet is
// running on the old machine.
TEST(MachineHostCreationTest, CreateMachineOfModelIgnoresTheSnippetGuard)
{
    HostRig rig;
    // Raises the count by hand, which stands for a running snippet without needing a breakpoint or
    // a script.
    rig.host.GetDebugger().BeginBreakpointSnippet();
    EXPECT_EQ(rig.host.CreateMachine(MachineModel::spectrum48), nullptr);
    Machine* replaced = rig.host.CreateMachineOfModel(MachineModel::spectrum48);
    EXPECT_NE(replaced, nullptr);
    EXPECT_EQ(rig.host.GetMachine(), replaced);
    rig.host.GetDebugger().EndBreakpointSnippet();
    rig.host.GetDebugger().EndBreakpointSnippet(); // an unmatched end never wraps the count
    EXPECT_EQ(rig.host.GetDebugger().GetBreakpointSnippetsRunning(), 0u);
}

TEST(MachineHostCreationTest, EachMachineDrawsItsRAMFromTheHostsGenerator)
{
    HostRig first;
    HostRig second;
    ASSERT_NE(first.machine, nullptr);
    ASSERT_NE(second.machine, nullptr);
    // Copied by value, because the next CreateMachine on this host replaces the machine that the
    // contents came from.
    const std::vector<uint8_t> ram_first = first.machine->GetRAM();
    EXPECT_NE(ram_first, second.machine->GetRAM());
    // The next machine of the same host draws a new value.
    Machine* again = first.host.CreateMachine(MachineModel::spectrum48);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->GetRAM(), ram_first);
}

TEST(MachineHostCreationTest, DefaultDevicesTheModelCannotTakeAreSkipped)
{
    HostRig rig;
    PerModelPeripherals& peripherals = rig.config.GetPeripherals();
    // 21 is the 128's built-in AY, which a 48K refuses; 0, the Kempston interface, comes in.
    peripherals.Set(static_cast<uint32_t>(MachineModel::spectrum48), (1 << 21) | 1);
    // The peripheral mask was changed in the configuration after the host was made, so it has to
    // be applied before the defaults are used.
    rig.host.ApplyConfiguration(rig.config);
    Machine* machine = rig.host.CreateMachineWithDefaults(MachineModel::spectrum48);
    ASSERT_NE(machine, nullptr);
    // Bit n of the mask stands for device n. Bits 21 and 0 were asked for and only bit 0 is left:
    // the refused device does not stop the creation or the other device.
    EXPECT_EQ(machine->GetAttachedMask(), 1u);
}

TEST(MachineHostCreationTest, AttachingByMaskNeedsAMachine)
{
    hosttest::HostTestConfig config;
    MachineHost host{config, config.Stores()};
    // The mask asks for devices 0 to 23, and without a machine the call just returns false.
    EXPECT_FALSE(host.GetMedia().AttachPeripheralsByMask(0xFFFFFF));
    HostRig rig;
    // False is also the answer when a machine exists but nothing gets attached, so the result
    // cannot be read as an error.
    EXPECT_FALSE(rig.host.GetMedia().AttachPeripheralsByMask(0));
    EXPECT_FALSE(rig.host.GetMedia().AttachPeripheralsByMask(1u << 21));
}

// A pageable device over its own 1 KB at $3C00; device 1 asks for a hard reset.
class PageableDevice : public Peripheral
{
public:
    PageableDevice(Machine& machine, PeripheralId id) : Peripheral(machine, id)
    {
        // The fill byte tells which device answers a read: device 0 gives 0xA0 and device 1 gives
        // 0xA1.
        m_memory.assign(Machine::kPageSize, static_cast<uint8_t>(0xA0 + PeripheralIndex(id)));
        MemoryRegion region;
        region.start = 0x3C00;
        region.length = Machine::kPageSize;
        region.readableLength = Machine::kPageSize;
        // The region points into m_memory without owning it, so the vector must keep its size from
        // here on; resizing it could leave the pointer dangling.
        region.readData = m_memory.data();
        m_regions.push_back(region);
        // Paged in from the start, so the tests can read the memory right after attaching.
        m_pagedIn = true;
    }
    bool IsPageable() const override { return true; }
    // Only one of the two devices asks for a reset, so the tests can tell whether the request is
    // passed on.
    bool RequiresHardResetOnAttachDetach() const override
    {
        return m_id == PeripheralId::kempston_mouse;
    }

private:
    std::vector<uint8_t> m_memory;
};

// A host whose device factory makes pageable devices.
class DeviceHost : public MachineHost
{
public:
    explicit DeviceHost(Config& config) : MachineHost(config, config.Stores()) {}
    // Replaces the host's own factory and ignores the optional argument. Since each call is
    // counted, a test can see that a skipped device was not even constructed.
    std::unique_ptr<Peripheral> CreatePeripheral(Machine& machine, PeripheralId id,
                                                 std::optional<int32_t>) override
    {
        ++made;
        return std::make_unique<PageableDevice>(machine, id);
    }
    int made = 0;
};

// Like HostRig but with the DeviceHost and no machine yet. The order of the members matters: the
// host is built from config, so config comes first, and both config and roms outlive the host on
// destruction.
struct DeviceRig
{
    DeviceRig() : roms(hosttest::InterruptCounterROM()) { host.SetROMCache(roms.Cache()); }
    hosttest::HostTestConfig config;
    hosttest::ROMFolder roms;
    DeviceHost host{config};
};

// The result of AttachPeripheralsByMask says whether a newly attached device wants a hard reset.
// Mask 0b11 brings in devices 0 and 1, and device 1 makes it true; the caller has to do the reset.
TEST(MachineHostCreationTest, AttachingByMaskSkipsAttachedDevicesAndReportsHardResets)
{
    DeviceRig rig;
    Machine* machine = rig.host.CreateMachine(MachineModel::spectrum48);
    ASSERT_NE(machine, nullptr);
    RecordingListener listener;
    // Added after the creation, so the list holds only the events of the attaching.
    rig.host.AddListener(&listener);

    EXPECT_TRUE(rig.host.GetMedia().AttachPeripheralsByMask(0b11));
    EXPECT_EQ(rig.host.made, 2);
    EXPECT_EQ(machine->GetAttachedMask(), 0b11u);
    // The maps were rebuilt; the higher id's region wins.
    EXPECT_EQ(machine->ReadByte(0x3C00), 0xA1);
    // One event for each device, lowest id first, with the id as its value.
    const std::vector<std::pair<HostEvent, uint32_t>> expected = {
        {HostEvent::peripheral_attached, 0}, {HostEvent::peripheral_attached, 1}};
    EXPECT_EQ(listener.events, expected);

    // Already attached: nothing is made, nothing reported, no hard reset asked for.
    listener.events.clear();
    EXPECT_FALSE(rig.host.GetMedia().AttachPeripheralsByMask(0b11));
    EXPECT_EQ(rig.host.made, 2);
    EXPECT_TRUE(listener.events.empty());
    // A device the 48K refuses.
    EXPECT_FALSE(rig.host.GetMedia().AttachPeripheralsByMask(1u << 21));
    // The count is unchanged, so the model is asked whether it takes the device before the factory
    // is called.
    EXPECT_EQ(rig.host.made, 2);
}

// Repeats the mask with the refused device 21, this time with devices that own memory, to show
// that the default devices are also mapped by the time CreateMachineWithDefaults returns.
TEST(MachineHostCreationTest, DefaultDevicesOfTheModelAreAttachedAndMapped)
{
    DeviceRig rig;
    PerModelPeripherals& peripherals = rig.config.GetPeripherals();
    peripherals.Set(static_cast<uint32_t>(MachineModel::spectrum48), (1 << 21) | 1);
    rig.host.ApplyConfiguration(rig.config);
    Machine* machine = rig.host.CreateMachineWithDefaults(MachineModel::spectrum48);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetAttachedMask(), 1u);
    // 0xA0 is the fill byte of device 0, so the read reached the device and not the ROM beneath
    // it.
    EXPECT_EQ(machine->ReadByte(0x3C00), 0xA0);
}

// A sound source of a kind the settings do not cover.
class OddSource : public EmulatedAudioDevice
{
public:
    // The cast makes a kind without a volume setting, to reach the fallback.
    OddSource() : EmulatedAudioDevice(static_cast<AudioDeviceKind>(7)) {}
    void StartFrame() override {}
    void EndFrame() override {}
    // Returns the buffer's size without adding any samples.
    size_t MixInto(std::vector<int16_t>& buffer) override { return buffer.size(); }
};

TEST(MachineHostCreationTest, VolumesFollowTheSettingOfEachSourcesKind)
{
    HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    rig.config.BeeperVolume = 40;
    rig.config.TapeVolume = 7;

    OddSource odd;
    // A volume other than the expected 100, so the later check proves that applying the
    // configuration changed it.
    odd.SetVolume(3);
    // The machine is given the address of a local object, which is why the test removes the source
    // again before it goes out of scope.
    rig.machine->AddAudioDevice(&odd);
    rig.host.ApplyConfiguration(rig.config);

    // Without this flag the loop would also pass on a machine that has no speaker at all.
    bool saw_speaker = false;
    for (const EmulatedAudioDevice* device : rig.machine->GetAudioDevices())
    {
        if (device->GetKind() == AudioDeviceKind::speaker)
        {
            saw_speaker = true;
            EXPECT_EQ(device->GetVolume(), 40u);
        }
        else if (device->GetKind() == AudioDeviceKind::tape_noise)
        {
            EXPECT_EQ(device->GetVolume(), 7u);
        }
    }
    EXPECT_TRUE(saw_speaker);
    // A source whose kind has no setting is put at 100.
    EXPECT_EQ(odd.GetVolume(), 100u);
    rig.machine->RemoveAudioDevice(&odd);
}

TEST(MachineHostCreationTest, StartingAGIFRecordingWithoutAMachineIsRefused)
{
    hosttest::HostTestConfig config;
    testsupport::TempDir dir;
    MachineHost host{config, config.Stores()};
    // The refusal comes before the output file is created, as the next check shows.
    EXPECT_EQ(host.GetRecorder().StartGIFRecording(dir.Path() / "out.gif", 50, true),
              TQError::no_machine);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out.gif"));
    EXPECT_FALSE(host.GetRecorder().IsRecordingGIF());
}

TEST(MachineHostCreationTest, MuteAndThrottleChangesReachListenersOnlyWithAMachine)
{
    hosttest::HostTestConfig config;
    MachineHost host{config, config.Stores()};
    RecordingListener listener;
    host.AddListener(&listener);
    host.SetAudioMuted(true);
    host.SetThrottle(false);
    // The two switches are changed and kept, as the lines below show, but nobody is told while
    // there is no machine.
    EXPECT_TRUE(listener.events.empty());
    EXPECT_TRUE(host.IsAudioMuted());
    EXPECT_FALSE(host.GetThrottle());

    HostRig rig;
    rig.host.AddListener(&listener);
    rig.host.SetAudioMuted(true);
    // Setting the same value again must not send a second event.
    rig.host.SetAudioMuted(true);
    rig.host.SetThrottle(false);
    const std::vector<std::pair<HostEvent, uint32_t>> expected = {{HostEvent::audio_muted, 1},
                                                                  {HostEvent::throttle, 0}};
    EXPECT_EQ(listener.events, expected);
}

// A machine made without settings (a test's) must behave as one made from a fresh configuration,
// so the defaults of the value and the configuration's factory values must not drift apart. The
// snippets are the one exception: the built-in ones live with the configuration.
TEST(MachineSettingsFromConfigTest, FactoryConfigurationGivesTheDefaultSettings)
{
    const Config factory;
    const MachineSettings made = MakeMachineSettings(factory, factory.GetSnippets());
    MachineSettings expected;
    // Taken over from the made settings so that the comparison covers everything but the snippets.
    expected.debugger.snippets = made.debugger.snippets;
    EXPECT_EQ(made, expected);
    // The store counts snippets from 1 and the array from 0, so entry 10 is found at index 9.
    EXPECT_EQ(made.debugger.snippets[9], factory.GetSnippets().Find(10)->code);
}

// Ties single keys to their fields by name, which the test over the whole table below cannot do:
// that one would still pass if two keys had swapped fields.
TEST(MachineSettingsFromConfigTest, EachSettingComesFromItsKey)
{
    Config config;
    config.Issue2 = true;
    config.LateTimings = false;
    config.HardwareLogLevel = 2;
    config.TapeAutoStopStart = false;
    config.TapeVolume = 55;
    config.DebuggerResolveInHex = false;
    config.ZX81ShowBASICErrors = false;
    config.CompressSZXSnapshot = false;
    ASSERT_TRUE(config.GetSnippets().Set(3, "three", "PRINT 3"));
    const MachineSettings settings = MakeMachineSettings(config, config.GetSnippets());
    EXPECT_TRUE(settings.hardware.issue2);
    EXPECT_FALSE(settings.hardware.lateTimings);
    EXPECT_EQ(settings.logging.hardware, LogLevel::changes);
    EXPECT_FALSE(settings.tape.autoStopStart);
    EXPECT_EQ(settings.audio.tapeVolume, 55);
    EXPECT_FALSE(settings.debugger.resolveInHex);
    EXPECT_FALSE(settings.basic.zx81ShowErrors);
    EXPECT_FALSE(settings.snapshots.compressSZX);
    // Snippet 3 of the store lands at index 2 of the array.
    EXPECT_EQ(settings.debugger.snippets[2], "PRINT 3");
}

// Each row of the key table reaches the settings: a key changed from its factory value changes
// what is made, and no two rows fill the same field.
TEST(MachineSettingsFromConfigTest, EveryKeyOfTheTableChangesItsOwnField)
{
    const Config factory;
    const MachineSettings defaults = MakeMachineSettings(factory, factory.GetSnippets());
    std::vector<MachineSettings> changed;
    for (const MachineSettingsKey& row : GetMachineSettingsKeys())
    {
        SCOPED_TRACE(std::string(row.key));
        const ConfigKey* key = FindConfigKey(row.key);
        ASSERT_NE(key, nullptr);
        // A fresh configuration for each row, so exactly one key differs from the factory values.
        Config config;
        const ConfigValue value = GetConfigValue(config, *key);
        // Makes a value that differs from the stored one. Types that are neither bool nor numbers
        // come back unchanged, so a row of such a type would fail the comparison with the defaults
        // and needs a branch of its own here.
        const ConfigValue other = std::visit(
            [](auto stored) -> ConfigValue
            {
                // This has to come before the arithmetic branch, because bool counts as arithmetic
                // and true + 1 cast back to bool is still true.
                if constexpr (std::is_same_v<decltype(stored), bool>)
                    return !stored;
                else if constexpr (std::is_arithmetic_v<decltype(stored)>)
                    return static_cast<decltype(stored)>(stored + 1);
                else
                    return stored;
            },
            value);
        ASSERT_EQ(SetConfigValue(config, *key, other), TQError::ok);
        const MachineSettings made = MakeMachineSettings(config, config.GetSnippets());
        EXPECT_NE(made, defaults);
        // Two rows that fill one field with the same changed value would give equal settings, so
        // each result is compared with those before it.
        for (const MachineSettings& before : changed)
            EXPECT_NE(made, before) << "another row fills the same field";
        changed.push_back(made);
    }
}

// The host hands its machine the configuration as it is when the machine is made, and again when
// the configuration is applied or the hex switch flips.
TEST(MachineSettingsFromConfigTest, HostRefreshesTheMachinesSettings)
{
    hosttest::HostRig rig;
    ASSERT_NE(rig.machine, nullptr);
    const int32_t level = rig.config.HardwareLogLevel;
    EXPECT_EQ(rig.machine->GetSettings(), rig.host.GetMachineSettings());
    EXPECT_FALSE(rig.machine->GetSettings().hardware.lateTimings) << "the rig's guard";

    rig.config.HardwareLogLevel = level + 1;
    // Writing to the configuration alone changes nothing in the machine, which works on its own
    // settings until they are applied.
    EXPECT_EQ(rig.machine->GetSettings().logging.hardware, LogLevel{level});
    rig.host.ApplyConfiguration(rig.config);
    EXPECT_EQ(rig.machine->GetSettings().logging.hardware, LogLevel{level + 1});
    // The host's copy has to move together with the machine's, as the next machine is made from
    // it.
    EXPECT_EQ(rig.host.GetMachineSettings().logging.hardware, LogLevel{level + 1});

    // The hex switch needs no ApplyConfiguration; it reaches the machine in the same call.
    rig.host.GetDebugger().SetDisplayHex(true);
    EXPECT_TRUE(rig.machine->GetSettings().debugger.resolveInHex);
    rig.host.GetDebugger().SetDisplayHex(false);
    EXPECT_FALSE(rig.machine->GetSettings().debugger.resolveInHex);
    rig.host.ApplyConfiguration(rig.config);
}

// Fills a buffer with steps of 7 that wrap at 256: seed 21 gives 21, 28, 35 and so on, with index
// 34 wrapping from 259 to 3. Two different seeds differ at every index, so one file cannot be
// taken for another.
std::vector<uint8_t> ROMPattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

void WriteROMFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps bytes equal to a line feed from being translated on Windows. The stream
    // closes when the function returns, so the file is complete before anything reads it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// ROM 3 has no file set and must come from the Roms folder under the base, while ROM 4 is pointed
// at a file outside that folder. The custom flag has to tell the two apart.
TEST(ConfiguredROMCacheTest, ReadsTheSupportFoldersAndTheConfiguredROMFiles)
{
    testsupport::TempDir base;
    std::filesystem::create_directory(base.Path() / "Roms");
    const auto standard = ROMPattern(16384, 21);
    WriteROMFile(base.Path() / "Roms" / "plus2-0.rom", standard);
    const auto custom = ROMPattern(16384, 42);
    WriteROMFile(base.Path() / "mine.rom", custom);
    // The program's own folder as base: the configuration stays inside it.
    Folders::Get().SetBaseFolder(base.Path(), AppMode::program_folder);
    Config config;
    // The index here is the same number that GetROM takes below.
    ROMSettings& settings = config.GetROMSettings()[4];
    settings.useROM = true;
    settings.romFile = (base.Path() / "mine.rom").string();

    const std::unique_ptr<ROMCache> cache = MakeConfiguredROMCache(config);
    ROMImage image;
    ASSERT_TRUE(cache->GetROM(3, image));
    EXPECT_EQ(image.data, standard);
    EXPECT_FALSE(image.custom);
    // The image still holds ROM 3, so both the data and the custom flag must be overwritten.
    ASSERT_TRUE(cache->GetROM(4, image));
    EXPECT_EQ(image.data, custom);
    EXPECT_TRUE(image.custom);
}

} // namespace
