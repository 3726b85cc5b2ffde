// Loading a real tape by its pulses: a 48K waiting in the ROM's loader (LOAD "" typed) with
// SNAKE1K.tap played from its first block until the deck stops (the tape lasts 14.7 s). Reports
// how many times faster than real time the load runs. The ROM, the snapshot and the tape are read
// from $TOLQUIN_TESTDATA (default ../shared/testdata beside the checkout); without them the
// benchmark is skipped.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "foundation/DataSource.h"
#include "host/MachineHost.h"
#include "machine/FrameRunner.h"
#include "machine/Machine.h"
#include "machine/ROMCache.h"
#include "tape/CassetteDeck.h"

namespace
{

std::filesystem::path TestData()
{
    if (const char* env = std::getenv("TOLQUIN_TESTDATA"))
        return env;
    return std::filesystem::path(TOLCLI_SOURCE_DIR).parent_path() / "shared" / "testdata";
}

void BM_TapePulseLoad(benchmark::State& state)
{
    const std::filesystem::path data = TestData();
    const std::filesystem::path snapshot = data / "formats/derived-fuse-utils/fuse-tape_48.z80";
    const std::filesystem::path tape = data / "formats/wav/maxduino-SNAKE1K.tap";
    if (!std::filesystem::is_regular_file(data / "roms/48.rom") ||
        !std::filesystem::is_regular_file(snapshot) || !std::filesystem::is_regular_file(tape))
    {
        state.SkipWithError("the 48K ROM, the loader snapshot or SNAKE1K.tap was not found");
        return;
    }
    ROMCache::Sources sources;
    const std::filesystem::path roms = data / "roms";
    sources.romsFolder = [roms] { return roms; };
    sources.configuredFile = [](RomId) { return std::optional<std::filesystem::path>(); };
    sources.log = [](int32_t, const std::string&) {};
    ROMCache cache(std::move(sources));

    uint64_t frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto host = std::make_unique<MachineHost>();
        host->SetROMCache(&cache);
        CassetteDeck* deck = host->GetCassetteDeck();
        auto source = std::make_shared<DataSource>();
        source->SetPath(tape.string());
        if (host->LoadFile(snapshot.string(), false) != TQError::ok ||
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

BENCHMARK(BM_TapePulseLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The logger gets no output: the loaders' lines would flood the report.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
