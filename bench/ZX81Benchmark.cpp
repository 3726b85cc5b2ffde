// A ZX81 running a loaded program: tetris1k.p through the load road (a ZX81 made for it, LOAD ""
// typed, the ROM's LOAD trapped) and then run with its picture drawn into the canvas, frame after
// frame. Reports how many times faster than real time (50 frames a second) the program runs; the
// aim is at least 100. The ROM and the program are read from $TOLQUIN_TESTDATA (default
// ../shared/testdata beside the checkout); without them the benchmark is skipped.

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "BenchMaterial.h"
#include "config/Config.h"

#include "host/MachineHost.h"
#include "machine/FrameRunner.h"
#include "machine/Machine.h"
#include "machine/ROMCache.h"
#include "tape/CassetteDeck.h"

namespace
{

// Frames for the typing and the load, then frames of the program running per iteration.
constexpr int kLoadFrames = 400;
constexpr int kRunFrames = 500;

void BM_ZX81RunsALoadedProgram(benchmark::State& state)
{
    const std::filesystem::path data = benchmaterial::TestData();
    const std::filesystem::path program = data / "formats/zx80-zx81/sz81-games/tetris1k.p";
    if (!std::filesystem::is_regular_file(data / "roms/zx81.rom") ||
        !std::filesystem::is_regular_file(program))
    {
        state.SkipWithError("the ZX81 ROM or tetris1k.p was not found");
        return;
    }
    Config config;
    ROMCache cache(benchmaterial::RomsFolderSources(data / "roms"));
    auto host = std::make_unique<MachineHost>(config, config.Stores());
    host->SetROMCache(&cache);
    if (host->GetMedia().LoadFile(program.string(), true) != TQError::ok)
    {
        state.SkipWithError("tetris1k.p did not load");
        return;
    }
    const CassetteDeck* deck = host->GetMedia().GetCassetteDeck();
    for (int frame = 0; frame < kLoadFrames && deck->IsPlaying(); ++frame)
        host->RunFrame(0);
    // The trap stops the deck once it has taken the tape's only block.
    if (deck->IsPlaying())
    {
        state.SkipWithError("the ROM never loaded the program");
        return;
    }

    Machine& machine = *host->GetMachine();
    uint64_t frames = 0;
    for (auto _ : state)
    {
        for (int frame = 0; frame < kRunFrames; ++frame)
            FrameRunner::RunFrame(machine, false);
        frames += kRunFrames;
    }
    state.counters["x real time"] =
        benchmark::Counter(static_cast<double>(frames) / 50.0, benchmark::Counter::kIsRate);
}

// Timed by CPU time: the rate is that of one core, whatever else the machine runs.
BENCHMARK(BM_ZX81RunsALoadedProgram)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
