#include "cli/PlayAllCommand.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/ProgressLine.h"
#include "cli/SteadyClock.h"
#include "config/Config.h"
#include "foundation/Console.h"
#include "foundation/ControlChars.h"
#include "foundation/Logger.h"
#include "foundation/TQError.h"
#include "host/RecordingWorker.h"

namespace
{

constexpr const char kRule[] = "------------------------------";

void OnWorkerMessage(MessageStyle style, const std::string& text)
{
    // A worker's lines carry names and texts of the recordings it plays: one line each here.
    Logger::Get().Write(ToLogSeverity(style), "[RZXP] " + utils::DefuseControlChars(text));
}

std::string QuotedPath(const std::filesystem::path& path)
{
    return "\"" + utils::DefuseControlChars(path.string()) + "\"";
}

void ShowWorkerStatus(const RecordingWorkerPool& pool, ProgressLine& progress)
{
    std::vector<RecordingWorkerStatus> states;
    states.reserve(pool.workers.size());
    for (const auto& worker : pool.workers)
        states.push_back({worker->IsPlaying(), worker->GetProgress()});
    progress.Show(FormatWorkerStatus(states), SteadyNowNs());
}

bool AnyWorkerPlaying(const RecordingWorkerPool& pool)
{
    return std::any_of(pool.workers.begin(), pool.workers.end(),
                       [](const auto& worker) { return worker->IsPlaying(); });
}

void SetStatus(RecordingWorkerPool& pool, uint64_t index, uint32_t status,
               const std::string& detail = {})
{
    std::lock_guard lock(pool.mutex);
    pool.files[index].status = status;
    pool.files[index].detail = detail;
    if (status == RecordingFileRecord::not_loaded)
        ++pool.notLoaded;
}

// Offers the waiting files to the idle workers, first worker first. A file whose load fails is
// passed over and the same worker is offered the next one.
void HandOutFiles(RecordingWorkerPool& pool)
{
    const uint64_t total = pool.files.size();
    for (auto& worker : pool.workers)
    {
        if (pool.nextFile >= total)
            return;
        if (worker->IsPlaying())
            continue;
        while (pool.nextFile < total)
        {
            const uint64_t index = pool.nextFile++;
            // Marked before the worker can wake: a short recording may have its result recorded
            // before StartFile returns.
            SetStatus(pool, index, RecordingFileRecord::handed_out);
            const TQError result = worker->StartFile(pool.files[index].path, index, total);
            if (result == TQError::ok)
                break;
            SetStatus(pool, index, RecordingFileRecord::not_loaded, TQErrorToString(result));
        }
    }
}

void ShowCount(std::ostream& out, const char* label, uint64_t count)
{
    out << label;
    Console::SetColour(out, count == 0 ? consolecolour::kGreen : consolecolour::kRed);
    out << count;
    Console::RestoreColour(out);
    out << "\n";
}

// How each file that did not pass ended, in the order of the summary's lines.
struct OutcomeLine
{
    uint32_t status;
    const char* label;
    bool with_detail; // the record's detail after the digest
};

// clang-format off
constexpr OutcomeLine kOutcomeLines[] = {
    {RecordingFileRecord::failed,     "   Lost Sync: ", false},
    {RecordingFileRecord::no_rom,     "      No ROM: ", true},
    {RecordingFileRecord::damaged,    "     Damaged: ", false},
    {RecordingFileRecord::stopped,    "     Stopped: ", false},
    {RecordingFileRecord::not_loaded, "  Not loaded: ", true},
};
// clang-format on

void ShowSummary(const RecordingWorkerPool& pool, std::ostream& out)
{
    out << kRule << "\n";
    out << "Total recordings played: " << pool.played << "\n";
    out << "      Recordings passed: " << pool.passed << "\n";
    ShowCount(out, "      Recordings failed: ", pool.played - pool.passed);
    ShowCount(out, "  Recordings not loaded: ", pool.notLoaded);
    out << kRule << "\n";
    for (const OutcomeLine& line : kOutcomeLines)
    {
        for (const RecordingFileRecord& record : pool.files)
        {
            if (record.status != line.status)
                continue;
            out << line.label << QuotedPath(record.path) << " (";
            if (line.status != RecordingFileRecord::not_loaded)
                out << record.sha1 << (line.with_detail ? ", " : "");
            if (line.with_detail)
                out << utils::DefuseControlChars(record.detail);
            out << ")\n";
        }
    }
    out.flush();
}

} // namespace

uint32_t DefaultPlayAllWorkers()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

bool PlayRecordingFolder(const std::filesystem::path& folder, uint32_t workers, std::ostream& out,
                         Config& config, std::chrono::nanoseconds pass_interval)
{
    RecordingWorkerPool pool;
    pool.onMessage = OnWorkerMessage;

    // A folder that cannot be walked to its end still plays what was found before the error.
    bool gathered = false;
    try
    {
        gathered = GatherRecordingFiles(pool, folder);
    }
    catch (const std::exception& e)
    {
        Logger::Get().Write(LogSeverity::error, "[RZXP] Unable to search " +
                                                    utils::DefuseControlChars(folder.string()) +
                                                    ": " + utils::DefuseControlChars(e.what()));
        gathered = !pool.files.empty();
    }
    if (!gathered)
    {
        out << " No recordings found in: " << QuotedPath(folder) << "\n" << std::flush;
        return false;
    }
    out << "Have gathered " << pool.files.size() << " recording files to be played\n" << std::flush;

    bool completed = true;
    ProgressLine progress(out, ProgressLine::IsTerminal(out));
    try
    {
        for (uint32_t n = 1; n <= std::max(workers, 1u); ++n)
            pool.workers.push_back(std::make_unique<RecordingWorker>(
                &pool, static_cast<int32_t>(n), config.Values(), config.Stores()));
        for (;;)
        {
            if (pool.nextFile >= pool.files.size() && !AnyWorkerPlaying(pool))
                break;
            HandOutFiles(pool);
            ShowWorkerStatus(pool, progress);
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + pass_interval);
        }
    }
    catch (const std::exception& e)
    {
        progress.Finish();
        out << "Caught exception while playing: " << e.what() << "\n";
        completed = false;
    }
    progress.Finish();
    // Stops and joins every worker before the counts are read.
    pool.workers.clear();

    ShowSummary(pool, out);
    return completed && pool.passed == pool.files.size();
}
