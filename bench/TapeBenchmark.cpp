// Loading a real tape: a 48K waiting in the ROM's loader (LOAD "" typed) with SNAKE1K.tap played
// from its first block until the deck stops (the tape lasts 14.7 s), once by its pulses and once
// flash-loaded (the aim: under 0.1 s of wall time). Reports how many times faster than real time
// the load runs. The ROM, the snapshot and the tape are read from $TOLQUIN_TESTDATA (default
// ../shared/testdata beside the checkout); without them the benchmarks are skipped.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchMaterial.h"

#include "config/Config.h"
#include "foundation/DataSource.h"
#include "host/MachineHost.h"
#include "machine/FrameRunner.h"
#include "machine/Machine.h"
#include "machine/ROMCache.h"
#include "tape/CassetteDeck.h"

namespace
{

void RunTapeLoad(benchmark::State& state, bool flash_load)
{
    const std::filesystem::path data = benchmaterial::TestData();
    const std::filesystem::path snapshot = data / "formats/derived-fuse-utils/fuse-tape_48.z80";
    const std::filesystem::path tape = data / "formats/wav/maxduino-SNAKE1K.tap";
    if (!std::filesystem::is_regular_file(data / "roms/48.rom") ||
        !std::filesystem::is_regular_file(snapshot) || !std::filesystem::is_regular_file(tape))
    {
        state.SkipWithError("the 48K ROM, the loader snapshot or SNAKE1K.tap was not found");
        return;
    }
    ROMCache cache(benchmaterial::RomsFolderSources(data / "roms"));
    // Pulses play like a recorder's, with no pause when the ROM's loader is done; a flash load
    // runs with the factory settings.
    Config config;
    config.TapeAutoStopStart = flash_load;

    uint64_t frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto host = std::make_unique<MachineHost>(config, config.Stores());
        host->SetROMCache(&cache);
        // The deck takes the host's flash-load switch with the tape.
        host->SetTapeFlashLoad(flash_load);
        CassetteDeck* deck = host->GetMedia().GetCassetteDeck();
        auto source = std::make_shared<DataSource>();
        source->SetPath(tape.string());
        if (host->GetMedia().LoadFile(snapshot.string(), false) != TQError::ok ||
            deck->LoadTape(source, false) != TQError::ok)
        {
            state.SkipWithError("the snapshot or the tape did not load");
            return;
        }
        Machine& machine = *host->GetMachine();
        deck->Play();
        state.ResumeTiming();

        while (deck->IsPlaying())
        {
            FrameRunner::RunFrame(machine, false);
            ++frames;
        }

        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["x real time"] =
        benchmark::Counter(static_cast<double>(frames) / 50.0, benchmark::Counter::kIsRate);
}

void BM_TapePulseLoad(benchmark::State& state)
{
    RunTapeLoad(state, false);
}

void BM_TapeFlashLoad(benchmark::State& state)
{
    RunTapeLoad(state, true);
}

BENCHMARK(BM_TapePulseLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TapeFlashLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The logger gets no output: the loaders' lines would flood the report.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
