// Emulated frames per second of input recordings played through the host, as --playrecording plays
// them: busy48.rzx (20,000 frames of busy48.sna recorded by another program, from
// ../shared/bench; the figure to set beside ../shared/bench/peers.sh fuserzx busy48.rzx 19990), and
// a long recording of the test builder's port-reading loop (tests/data/rzx/fuzz/make_seeds.py
// --long), about 1,900 port reads a frame. Each iteration plays the whole recording from its
// start. The ROM is read from $TOLQUIN_TESTDATA (default ../shared/testdata beside the checkout);
// without it, the recording or python3 the benchmark is skipped.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "BenchMaterial.h"
#include "config/Config.h"

#include "host/MachineHost.h"
#include "machine/ROMCache.h"
#include "snapshots/SnapshotReader.h"

namespace
{

constexpr int kLongFrames = 3000;

// Writes the builder's long recording into the temporary folder; empty when it fails.
std::filesystem::path MakeLongRecording()
{
    const std::filesystem::path script = std::filesystem::path(TOLCLI_SOURCE_DIR) / "tests" /
                                         "data" / "rzx" / "fuzz" / "make_seeds.py";
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("tolcli-long-" + std::to_string(::getpid()) + ".rzx");
    const std::string command = "python3 '" + script.string() + "' --long '" + out.string() + "' " +
                                std::to_string(kLongFrames);
    if (!std::filesystem::is_regular_file(script) || std::system(command.c_str()) != 0 ||
        !std::filesystem::is_regular_file(out))
        return {};
    return out;
}

void PlayRecording(benchmark::State& state, const std::filesystem::path& recording)
{
    const std::filesystem::path roms = benchmaterial::RomsFolder();
    if (!std::filesystem::is_regular_file(roms / "48.rom"))
    {
        state.SkipWithError("48.rom was not found");
        return;
    }
    if (recording.empty() || !std::filesystem::is_regular_file(recording))
    {
        state.SkipWithError("the recording was not found");
        return;
    }
    Config config;
    ROMCache cache(benchmaterial::RomsFolderSources(roms));
    uint64_t frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto host = std::make_unique<MachineHost>(config, config.Stores());
        host->SetROMCache(&cache);
        host->SetThrottle(false);
        host->SetCanvasUpdates(false);
        const TQError loaded = host->GetMedia().LoadFile(recording.string(), false);
        state.ResumeTiming();
        if (loaded != TQError::ok)
        {
            state.SkipWithError("the recording did not load");
            return;
        }
        while (host->GetMedia().IsPlayingRZX())
            (void)host->Tick(0);
        const SnapshotReader* player = host->GetMedia().GetActivePlayer();
        if (player == nullptr || !player->IsFinished())
        {
            state.SkipWithError("the recording did not play to its end");
            return;
        }
        frames += player->GetFramesPlayed();
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_PlayBusy48Recording(benchmark::State& state)
{
    PlayRecording(state, benchmaterial::SharedFolder() / "bench" / "busy48.rzx");
}

void BM_PlayBuilderRecording(benchmark::State& state)
{
    const std::filesystem::path recording = MakeLongRecording();
    PlayRecording(state, recording);
    if (!recording.empty())
        std::filesystem::remove(recording);
}

BENCHMARK(BM_PlayBusy48Recording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayBuilderRecording)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The logger gets no output: the loaders' lines would flood the report.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
