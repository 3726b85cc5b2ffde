#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/MessageStyle.h"
#include "foundation/TQError.h"
#include "machine/ROMCache.h"

class DataSource;
class MachineHost;
struct ConfigStores;
struct ConfigValues;
class RecordingWorker;

// One recording below the folder that --playrzxfolder plays.
struct RecordingFileRecord
{
    enum Status : uint32_t
    {
        waiting = 0,
        not_loaded = 1, // the load failed: not played, not counted as played
        handed_out = 2,
        passed = 3,
        failed = 4,  // lost sync: the machine read other than the recording holds
        no_rom = 5,  // not played to its end on a machine whose ROM could not be read
        damaged = 6, // stopped on frame data that is cut short or damaged
        stopped = 7, // the worker was stopped before the recording ended
    };

    std::filesystem::path path;
    // SHA-1 of the file's bytes, 40 lower-case hex digits, filled in after playing.
    std::string sha1;
    uint32_t status = waiting;
    // Why a file did not load, or which machine had no ROM.
    std::string detail;
};

// What the play-all command shares with its workers. The mutex guards the message callback, the
// records' results and the counters; the workers take it only to report and to record a result.
struct RecordingWorkerPool
{
    std::mutex mutex;
    std::vector<RecordingFileRecord> files;
    // The ROM images every worker's machines take, read once for the whole pool (made by the first
    // worker); it outlives the workers.
    std::unique_ptr<ROMCache> roms;
    std::vector<std::unique_ptr<RecordingWorker>> workers;
    std::function<void(MessageStyle, const std::string&)> onMessage;
    uint64_t nextFile = 0;
    uint64_t played = 0;
    uint64_t passed = 0;
    uint64_t notLoaded = 0;
};

// A thread with a host of its own (canvas off, muted, unthrottled) that plays the recordings handed
// to it, one at a time. The main thread loads each file into the worker's host while the thread
// waits, then the thread plays it to its end; the host never runs on two threads at once.
class RecordingWorker
{
public:
    enum State : int32_t
    {
        never_used = 0,
        playing = 1,
        finished = 2,
        stopped = 3,
    };

    // Starts the thread; a thread that cannot be started throws std::system_error. The worker's
    // host runs with its own copy of the run's settings and shares the run's stores, which outlive
    // the worker.
    RecordingWorker(RecordingWorkerPool* pool, int32_t number, const ConfigValues& config,
                    ConfigStores stores);
    // Stops the thread (a playback ends at its next tick), joins it, then drops the host.
    ~RecordingWorker();
    RecordingWorker(const RecordingWorker&) = delete;
    RecordingWorker& operator=(const RecordingWorker&) = delete;

    // Main thread: loads the file into the worker's host and wakes the thread, which plays it.
    // in_use while the worker plays; the load's error when it failed ("Failed to load" reported).
    // The worker counts as playing from the moment this returns ok.
    [[nodiscard]] TQError StartFile(const std::filesystem::path& path, uint64_t index,
                                    uint64_t total);

    bool IsPlaying() const;
    int32_t GetState() const;
    // Percent of the current recording played.
    uint32_t GetProgress() const { return m_progress.load(); }
    int32_t GetNumber() const { return m_number; }

private:
    void ThreadMain();
    void PlayAssignedFile();
    // "<number>: <text>" to the pool's callback under the pool's mutex.
    void Report(MessageStyle style, const std::string& text);
    // Passes every message the host queued on to the pool.
    void ReportHostMessages();

    RecordingWorkerPool* m_pool;
    int32_t m_number;
    std::unique_ptr<MachineHost> m_host;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::filesystem::path m_path;
    std::shared_ptr<DataSource> m_source;
    uint64_t m_fileIndex = 0;
    std::atomic<uint32_t> m_progress{0};
    int32_t m_state = never_used;
    bool m_passed = false;
    // Last, so that every member above is ready when the thread starts.
    std::thread m_thread;
};

// Fills the pool's table with the .rzx files below the path: every file of a folder that exists,
// else the files matching the path's last component below its parent folder. The pattern is one
// or more names separated by ';' where '*' stands for any run of characters, '?' for one and
// every other character for itself, compared without regard to ASCII case. Files whose type (from
// the extension) is not .rzx are never taken. True when the table holds a file.
// A folder that cannot be walked throws std::filesystem::filesystem_error; what was gathered up
// to then stays in the table.
bool GatherRecordingFiles(RecordingWorkerPool& pool, const std::filesystem::path& path);

// One worker's part of the status line.
struct RecordingWorkerStatus
{
    bool playing = false;
    uint32_t progress = 0;
};

// "1: 42%. 2:Idle. ": the status line of the workers, without a line end.
std::string FormatWorkerStatus(const std::vector<RecordingWorkerStatus>& workers);
