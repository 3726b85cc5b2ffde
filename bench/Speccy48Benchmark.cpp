// Emulated frames per second of a 48K Spectrum idling in its ROM's main loop: the ROM waits for a
// key in HALT and its interrupt routine scans the keyboard every frame. The ROM is read from
// $TOLQUIN_TESTDATA (default ../shared/testdata beside the checkout); without it a small stand-in
// (EI / HALT with an interrupt routine that reads the eight keyboard half-rows) takes its place.
// 50 frames per second is real time. The second benchmark runs a 128 in its menu with the AY
// rendered every frame.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchMaterial.h"

#include "config/Config.h"
#include "config/ProfileManager.h"
#include "machine/FrameRunner.h"
#include "machine/FrameTimeRing.h"
#include "machine/HostServices.h"
#include "machine/Peripheral.h"
#include "machine/ROMCache.h"
#include "models/Speccy128.h"
#include "models/Speccy48.h"
#include "peripherals/AY8912.h"

namespace
{

class BenchHost : public HostServices
{
public:
    std::mt19937& GetRandomEngine() override { return m_random; }
    bool IsAudioMuted() const override { return false; }
    RunState GetRunState() const override { return RunState::running; }
    FrameTimeRing& GetFrameTimes() override { return m_frameTimes; }
    void NotifyListeners(HostEvent, uint32_t) override {}
    CassetteDeckBase* GetTapeDeck() override { return nullptr; }
    FrameEndObserver* GetFrameEndObserver() override { return nullptr; }
    std::unique_ptr<Peripheral> CreatePeripheral(Machine&, PeripheralId,
                                                 std::optional<int32_t>) override
    {
        return nullptr;
    }
    // As the program's host: the keyboard reads copy the selected profiles each time.
    ControllerSelections CopySelectedProfiles() const override
    {
        return m_profiles.CopySelectedProfiles();
    }
    ControllerSelections
    CopySelectedProfiles(MachineModel model,
                         const ControllerProfile::KeyCodeLookup& key_code) override
    {
        return m_profiles.CopySelectedProfiles(model, key_code);
    }
    std::array<EmulatedJoystick, kControllerTypeCount> GetSelectedJoysticks() const override
    {
        return m_profiles.GetSelectedJoysticks();
    }

private:
    int32_t m_profileLogLevel = 0;
    ProfileManager m_profiles{m_profileLogLevel};
    std::mt19937 m_random{1};
    FrameTimeRing m_frameTimes;
};

// EI / loop: HALT / JR loop; at $38: eight IN A,(C) over the half-rows, EI, RET.
std::vector<uint8_t> StandInROM()
{
    std::vector<uint8_t> rom(0x4000, 0x00);
    const uint8_t main_loop[] = {0x31, 0x00, 0x80, 0xED, 0x56, 0xFB, 0x76, 0x18, 0xFD};
    std::copy(std::begin(main_loop), std::end(main_loop), rom.begin());
    const uint8_t handler[] = {0x01, 0xFE, 0xFE, // LD BC,$FEFE
                               0xED, 0x78,       // scan: IN A,(C)
                               0xCB, 0x00,       // RLC B
                               0x38, 0xFA,       // JR C,scan
                               0xFB, 0xC9};      // EI / RET
    std::copy(std::begin(handler), std::end(handler), rom.begin() + 0x38);
    return rom;
}

void BM_Speccy48IdleFrames(benchmark::State& state)
{
    BenchHost host;
    const std::filesystem::path roms = benchmaterial::RomsFolder();
    const bool real_rom = std::filesystem::is_regular_file(roms / "48.rom");
    ROMCache cache(benchmaterial::RomsFolderSources(roms));

    Speccy48 machine(MachineModel::spectrum48, &host);
    machine.SetROMCache(&cache);
    if (machine.Initialise() != TQError::ok)
    {
        state.SkipWithError("the machine did not initialise");
        return;
    }
    if (!real_rom)
    {
        (void)machine.SetROMImages(StandInROM(), 0);
        machine.UpdateMemoryMap();
    }
    // Past the start-up RAM test, into the idle loop.
    for (int frame = 0; frame < 200; ++frame)
        FrameRunner::RunFrame(machine, false);

    for (auto _ : state)
        FrameRunner::RunFrame(machine, false);

    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x real time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
    state.SetLabel(real_rom ? "48.rom" : "stand-in ROM (48.rom not found)");
}

BENCHMARK(BM_Speccy48IdleFrames)->Unit(benchmark::kMicrosecond);

// A 128 idling in its menu (the editor's ROM with paging open), its built-in AY rendered into a
// frame of samples after every frame, as a sound output would. Needs 128-0.rom and 128-1.rom.
void BM_Speccy128IdleFramesWithAY(benchmark::State& state)
{
    BenchHost host;
    const std::filesystem::path roms = benchmaterial::RomsFolder();
    if (!std::filesystem::is_regular_file(roms / "128-0.rom") ||
        !std::filesystem::is_regular_file(roms / "128-1.rom"))
    {
        state.SkipWithError("128-0.rom and 128-1.rom not found (TOLQUIN_TESTDATA)");
        return;
    }
    ROMCache cache(benchmaterial::RomsFolderSources(roms));

    Speccy128 machine(MachineModel::spectrum128, &host);
    machine.SetROMCache(&cache);
    if (machine.Initialise() != TQError::ok || machine.GetBuiltInSoundChip() == nullptr)
    {
        state.SkipWithError("the machine did not initialise");
        return;
    }
    std::vector<int16_t> samples(EmulatedAudioDevice::kSamplesPerFrame, 0);
    // Past the start-up RAM test, into the menu.
    for (int frame = 0; frame < 250; ++frame)
        FrameRunner::RunFrame(machine, false);

    for (auto _ : state)
    {
        FrameRunner::RunFrame(machine, false);
        (void)machine.GetBuiltInSoundChip()->MixInto(samples);
    }
    benchmark::DoNotOptimize(samples.data());

    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x real time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Speccy128IdleFramesWithAY)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
