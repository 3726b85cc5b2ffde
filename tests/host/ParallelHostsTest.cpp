// Hosts on parallel threads, as the play-all workers run them: each owns its machine, while the
// controller profiles and the allophone pack are shared by the process. Run under the sanitizers
// this shows that machines reading the profiles and loads changing them on other threads do not
// race, and that speech boxes made at once on several hosts read the pack once and share it.

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"
#include "config/ProfileManager.h"
#include "foundation/Folders.h"
#include "machine/KeyboardInput.h"
#include "machine/Machine.h"
#include "peripherals/AllophonePack.h"
#include "peripherals/SpeechBox.h"
#include "support/AllophonePackBuilder.h"

namespace
{

using hosttest::MakeROM;

// Reads the keyboard port for ever: 0000 IN A,($FE) / JR $0000.
std::vector<uint8_t> KeyboardPollROM()
{
    return MakeROM({0xDB, 0xFE, 0x18, 0xFC});
}

TEST(ParallelHostsTest, MachinesReadTheSharedProfilesWhileOtherHostsChangeThem)
{
    constexpr int kHosts = 4;
    constexpr int kRounds = 12;
    constexpr uint32_t kKempston = PeripheralBit(PeripheralId::kempston_joystick);

    hosttest::HostTestConfig config;
    ProfileManager& profiles = config.GetProfiles();
    hosttest::ROMFolder roms(KeyboardPollROM());

    std::atomic<int> frames{0};
    std::atomic<int> bad_masks{0};
    std::atomic<int> failed_creations{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kHosts; ++worker)
    {
        workers.emplace_back(
            [&, worker]
            {
                MachineHost host{config, config.Stores()};
                host.SetROMCache(roms.Cache());
                KeyboardInput input;
                for (int round = 0; round < kRounds; ++round)
                {
                    // What a snapshot load and a file's stored settings change...
                    const bool kempston = (round + worker) % 2 == 0;
                    profiles.SetEmulatedJoystick(ControllerType::keyboard,
                                                 kempston ? EmulatedJoystick::kempston
                                                          : EmulatedJoystick::none);
                    profiles.ChooseProfileForControllers(ProfileManager::kDefaultProfileName);

                    // ...while this host's machine reads the profiles: the joystick interfaces
                    // of a new machine, and the keyboard matrix the ROM reads.
                    Machine* machine = host.CreateMachineWithDefaults(MachineModel::spectrum48);
                    if (machine == nullptr)
                    {
                        ++failed_creations;
                        continue;
                    }
                    const uint32_t mask = machine->GetJoystickPeripherals();
                    if (mask != 0 && mask != kKempston)
                        ++bad_masks;
                    machine->SetKeyboardInput(&input);
                    input.stateWords[0] = static_cast<uint16_t>(round & 0x1F);
                    ++input.changeCount;
                    host.RunFrame(0);
                    ++frames;
                    machine->SetKeyboardInput(nullptr);
                }
            });
    }
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(failed_creations.load(), 0);
    EXPECT_EQ(bad_masks.load(), 0);
    EXPECT_EQ(frames.load(), kHosts * kRounds);
}

TEST(ParallelHostsTest, SpeechBoxesOnParallelHostsReadTheProcessPackOnce)
{
    constexpr int kHosts = 4;
    hosttest::HostTestConfig config;
    // 0000 LD A,6 / OUT ($9F),A / IN A,($BF) / JR $0000: codes to a Fuller Orator for ever.
    hosttest::ROMFolder roms(MakeROM({0x3E, 0x06, 0xD3, 0x9F, 0xDB, 0xBF, 0x18, 0xF8}));
    // The support folder the process's pack is read from.
    testsupport::TempDir base;
    std::filesystem::create_directory(base.Path() / "Roms");
    testsupport::WriteAllophonePack(
        base.Path() / "Roms", testsupport::BuildAllophonePack(testsupport::ShortAllophones()));
    Folders::Get().SetBaseFolder(base.Path(), AppMode::program_folder);
    ASSERT_FALSE(AllophonePack::Get().IsLoaded()) << "an earlier test of the process loaded it";
    const uint32_t reads = AllophonePack::Get().GetReadCount();

    std::atomic<bool> go = false;
    std::atomic<int> speaking{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kHosts; ++worker)
    {
        workers.emplace_back(
            [&]
            {
                MachineHost host{config, config.Stores()};
                host.SetROMCache(roms.Cache());
                Machine* machine = host.CreateMachine(MachineModel::spectrum48);
                if (machine == nullptr)
                    return;
                while (!go)
                    std::this_thread::yield();
                if (!machine->SetPeripheral(PeripheralId::fuller_orator, true))
                    return;
                auto* box =
                    dynamic_cast<SpeechBox*>(machine->GetPeripheral(PeripheralId::fuller_orator));
                if (box == nullptr)
                    return;
                for (int frame = 0; frame < 3; ++frame)
                    host.RunFrame(0);
                if (box->GetChip().GetCurrentAllophone() == 6)
                    ++speaking;
            });
    }
    go = true;
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(speaking.load(), kHosts);
    EXPECT_EQ(AllophonePack::Get().GetReadCount(), reads + 1);
    EXPECT_EQ(AllophonePack::Get().GetTable().size(), 64u);
}

} // namespace
