// Emulated frames per second of a 48K Spectrum running its ROM through a host while a memory-read
// breakpoint covers the system variables ($5C00-$5CFF): its condition, which never holds, is
// evaluated by the debugger's evaluator on every read the ROM makes there. The ROM is read from
// $TOLQUIN_TESTDATA (default ../shared/testdata beside the checkout); without it the benchmark is
// skipped. 50 frames per second is real time; the target is at least 100 times that.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchMaterial.h"
#include "config/Config.h"

#include "host/MachineHost.h"
#include "machine/Breakpoint.h"
#include "machine/BreakpointList.h"
#include "machine/ROMCache.h"

namespace
{

void BM_SystemVariableReadCondition(benchmark::State& state)
{
    const std::filesystem::path roms = benchmaterial::RomsFolder();
    if (!std::filesystem::is_regular_file(roms / "48.rom"))
    {
        state.SkipWithError("48.rom not found (set TOLQUIN_TESTDATA)");
        return;
    }
    Config config;
    ROMCache cache(benchmaterial::RomsFolderSources(roms));

    MachineHost host{config, config.Stores()};
    host.SetROMCache(&cache);
    if (host.CreateMachine(MachineModel::spectrum48) == nullptr)
    {
        state.SkipWithError("the machine could not be created");
        return;
    }
    host.Pause(false);
    int64_t now = 0;
    // Past the start-up RAM test, into the idle loop.
    for (int frame = 0; frame < 200; ++frame)
        host.RunFrame(now++);

    Breakpoint breakpoint;
    breakpoint.type = kBreakpointMemRead;
    breakpoint.address = 0x5C00;
    breakpoint.addressMask = 0xFF00;
    breakpoint.condition = "@addr == $5C3A && @rw > $FF";
    const uint32_t id = host.GetBreakpoints()->Add(breakpoint);

    for (auto _ : state)
        host.RunFrame(now++);

    const Breakpoint* added = host.GetBreakpoints()->Find(id);
    if (host.IsPaused() || added == nullptr || added->hitCount != 0)
        state.SkipWithError("the condition held");
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x real time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SystemVariableReadCondition)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
