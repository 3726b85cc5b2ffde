// Emulated frames per second of a 48K running a CPU-bound loop in uncontended RAM: busy48.sna, made
// by ../shared/bench/mkbusysna.py (the same snapshot the peer comparison runs) and loaded through
// the host's SNA reader. The second figure adds what GIF recording pays: the canvas rendered with
// its border after every frame. The ROM is read from $TOLQUIN_TESTDATA (default ../shared/testdata
// beside the checkout); without it or without python3 the benchmarks are skipped.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchMaterial.h"
#include "config/Config.h"

#include "host/MachineHost.h"
#include "machine/Canvas.h"
#include "machine/FrameRunner.h"
#include "machine/Machine.h"
#include "machine/ROMCache.h"

namespace
{

// Writes busy48.sna into the temporary folder through the shared script; empty when it fails.
std::filesystem::path MakeBusySnapshot()
{
    const std::filesystem::path script = benchmaterial::SharedFolder() / "bench" / "mkbusysna.py";
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("tolcli-busy48-" + std::to_string(::getpid()) + ".sna");
    const std::string command = "python3 '" + script.string() + "' '" + out.string() + "'";
    if (!std::filesystem::is_regular_file(script) || std::system(command.c_str()) != 0 ||
        !std::filesystem::is_regular_file(out))
        return {};
    return out;
}

void RunBusy48(benchmark::State& state, bool render)
{
    const std::filesystem::path roms = benchmaterial::RomsFolder();
    if (!std::filesystem::is_regular_file(roms / "48.rom"))
    {
        state.SkipWithError("48.rom was not found");
        return;
    }
    const std::filesystem::path snapshot = MakeBusySnapshot();
    if (snapshot.empty())
    {
        state.SkipWithError("mkbusysna.py could not write busy48.sna");
        return;
    }
    Config config;
    ROMCache cache(benchmaterial::RomsFolderSources(roms));

    auto host = std::make_unique<MachineHost>(config, config.Stores());
    host->SetROMCache(&cache);
    const TQError loaded = host->GetMedia().LoadFile(snapshot.string(), false);
    std::filesystem::remove(snapshot);
    if (loaded != TQError::ok || host->GetMachine() == nullptr)
    {
        state.SkipWithError("busy48.sna did not load");
        return;
    }
    Machine& machine = *host->GetMachine();
    Canvas* canvas = machine.GetCanvas();
    std::vector<uint8_t> picture;
    uint8_t last_drawn_colour = 255;

    for (auto _ : state)
    {
        FrameRunner::RunFrame(machine, false);
        if (render && canvas != nullptr)
        {
            canvas->RenderWithBorder(picture, &last_drawn_colour);
            benchmark::DoNotOptimize(picture.data());
        }
    }

    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x real time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
}

void BM_Speccy48BusyFrames(benchmark::State& state)
{
    RunBusy48(state, false);
}

void BM_Speccy48BusyFramesRendered(benchmark::State& state)
{
    RunBusy48(state, true);
}

BENCHMARK(BM_Speccy48BusyFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Speccy48BusyFramesRendered)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The logger gets no output: the loaders' lines would flood the report.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
