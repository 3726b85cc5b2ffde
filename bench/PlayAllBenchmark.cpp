// Recordings played per second by --playrzxfolder's workers, on 1, 2, 4 ... N workers (N = the
// hardware threads): the same set of 2N copies of the test builder's long recording
// (tests/data/rzx/fuzz/make_seeds.py --long, 1,500 whole frames of its port-reading loop) through
// PlayRecordingFolder, with the hand-out pass every 10 ms instead of every second so that the
// figure is the playing (a pass every millisecond wakes the main thread so often that it slows a
// lone worker on some virtual machines, which flatters the scaling). Each count runs for at least
// three seconds, several passes over the set. "scaling" is the rate on k workers over k times the
// rate on one (run the one-worker case first, as the default order does); on a machine of its own
// it should stay at 0.9 or above. Without python3 the benchmark is skipped.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "cli/PlayAllCommand.h"
#include "config/Config.h"

namespace
{

constexpr int kFrames = 1500;

class NullBuffer : public std::streambuf
{
protected:
    int overflow(int c) override { return c; }
};

// A folder of `copies` copies of the long recording; empty when it cannot be made.
std::filesystem::path MakeRecordingSet(uint32_t copies)
{
    const std::filesystem::path script = std::filesystem::path(TOLCLI_SOURCE_DIR) / "tests" /
                                         "data" / "rzx" / "fuzz" / "make_seeds.py";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tolcli-playall-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path first = folder / "r1.rzx";
    const std::string command = "python3 '" + script.string() + "' --long '" + first.string() +
                                "' " + std::to_string(kFrames);
    if (!std::filesystem::is_regular_file(script) || std::system(command.c_str()) != 0 ||
        !std::filesystem::is_regular_file(first))
    {
        std::filesystem::remove_all(folder);
        return {};
    }
    for (uint32_t n = 2; n <= copies; ++n)
        std::filesystem::copy_file(first, folder / ("r" + std::to_string(n) + ".rzx"));
    return folder;
}

uint32_t HardwareThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

double s_oneWorkerRate = 0.0;

void BM_PlayAll(benchmark::State& state)
{
    const auto workers = static_cast<uint32_t>(state.range(0));
    const uint32_t copies = 2 * HardwareThreads();
    const std::filesystem::path folder = MakeRecordingSet(copies);
    if (folder.empty())
    {
        state.SkipWithError("the recordings could not be made (python3?)");
        return;
    }
    Config config;
    NullBuffer null_buffer;
    std::ostream null_out(&null_buffer);
    uint64_t played = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool passed =
            PlayRecordingFolder(folder, workers, null_out, config, std::chrono::milliseconds(10));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!passed)
        {
            state.SkipWithError("a recording did not play to its end");
            break;
        }
        played += copies;
    }
    std::filesystem::remove_all(folder);
    const double rate = seconds > 0.0 ? static_cast<double>(played) / seconds : 0.0;
    state.counters["recordings/s"] = rate;
    state.counters["frames/s"] = rate * kFrames;
    if (workers == 1)
        s_oneWorkerRate = rate;
    else if (s_oneWorkerRate > 0.0)
        state.counters["scaling"] = rate / (workers * s_oneWorkerRate);
}

void WorkerCounts(benchmark::internal::Benchmark* bench)
{
    const uint32_t threads = HardwareThreads();
    for (uint32_t k = 1; k < threads; k *= 2)
        bench->Arg(k);
    bench->Arg(threads);
}

BENCHMARK(BM_PlayAll)
    ->Apply(WorkerCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    // The logger gets no output: the workers' lines would flood the report.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
