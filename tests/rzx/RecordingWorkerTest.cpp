// The play-all workers and the gathering of their files: name patterns, the status line, the
// workers' reports and results, and workers destroyed while they wait.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "RZXTestKit.h"
#include "config/Config.h"
#include "host/RecordingWorker.h"

namespace
{

using rzxtest::LoopFrames;
using rzxtest::LoopSNA;
using rzxtest::RZXBuilder;
namespace fs = std::filesystem;

// Creates the missing parent folders and overwrites an existing file. Without bytes the file is
// empty, which is enough where only names matter.
void Touch(const fs::path& path, const std::vector<uint8_t>& bytes = {})
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Paths relative to the root with forward slashes on every platform, sorted so that the order in
// which the folders were walked does not matter.
std::vector<std::string> Names(const RecordingWorkerPool& pool, const fs::path& root)
{
    std::vector<std::string> names;
    for (const RecordingFileRecord& record : pool.files)
        names.push_back(fs::relative(record.path, root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(GatherRecordingFilesTest, FoldersAndPatterns)
{
    testsupport::TempDir dir;
    const fs::path games = dir.Path() / "games";
    // x.rzx.txt and c.sna are the decoys: the first has .rzx in its name but not as its last
    // extension.
    for (const char* name : {"a.rzx", "sub/b.RzX", "ab.rzx", "abc.rzx", "x.rzx.txt", "c.sna",
                             "[ab].rzx", "(1).rzx", "sub/deeper/d.rzx"})
        Touch(games / name);

    struct Case
    {
        const char* name;
        fs::path path;
        std::vector<std::string> found;
    };
    // The expected lists stand in byte order, as Names sorts them: "(" before "[" before letters.
    // A question mark takes exactly one character, so a?.rzx leaves out a.rzx and abc.rzx. A
    // semicolon separates patterns, and each is tried in the subfolders too. Were [ab] read as a
    // set, that case would find a.rzx instead.
    const Case cases[] = {
        {"a folder takes every recording below it",
         games,
         {"(1).rzx", "[ab].rzx", "a.rzx", "ab.rzx", "abc.rzx", "sub/b.RzX", "sub/deeper/d.rzx"}},
        {"any case",
         games / "*.RZX",
         {"(1).rzx", "[ab].rzx", "a.rzx", "ab.rzx", "abc.rzx", "sub/b.RzX", "sub/deeper/d.rzx"}},
        {"question mark", games / "a?.rzx", {"ab.rzx"}},
        {"several patterns", games / "b*;D.RZX", {"sub/b.RzX", "sub/deeper/d.rzx"}},
        {"brackets are literal", games / "[ab].rzx", {"[ab].rzx"}},
        {"parentheses are literal", games / "(?).rzx", {"(1).rzx"}},
        {"a pattern never takes another type", games / "*.txt", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new pool for each case, so that files found by one pattern do not count for the next.
        RecordingWorkerPool pool;
        EXPECT_EQ(GatherRecordingFiles(pool, c.path), !c.found.empty());
        EXPECT_EQ(Names(pool, games), c.found);
        for (const RecordingFileRecord& record : pool.files)
            EXPECT_EQ(record.status, RecordingFileRecord::waiting);
    }

    RecordingWorkerPool pool;
    // A folder that does not exist throws, unlike a pattern that matches nothing, which returns
    // false.
    EXPECT_THROW(GatherRecordingFiles(pool, dir.Path() / "missing" / "*.rzx"),
                 fs::filesystem_error);
}

TEST(RecordingWorkerTest, StatusLine)
{
    // The percentage is padded to three places and the numbers count from 1 by position. An idle
    // worker's percentage is not shown, as the 99 in the next check proves.
    EXPECT_EQ(FormatWorkerStatus({{true, 7}, {false, 0}}), "1:  7%. 2:Idle. ");
    EXPECT_EQ(FormatWorkerStatus({{true, 100}, {true, 42}, {false, 99}}),
              "1:100%. 2: 42%. 3:Idle. ");
    EXPECT_EQ(FormatWorkerStatus({}), "");
}

TEST(RecordingWorkerTest, PlaysHandedFilesAndRecordsTheResults)
{
    // The workers' hosts take their ROMs from the process-wide cache; the loop runs in RAM with
    // interrupts off and never reaches the ROM.
    testsupport::TempDir dir;
    std::vector<rzxtest::Frame> lossy = LoopFrames(20, 3);
    // The frame's 9 fetches make three port reads, so the fourth value is left over and the
    // playback has to count as failed.
    lossy[5].inputs.push_back(9);
    Touch(dir.Path() / "good.rzx",
          RZXBuilder().Snapshot(LoopSNA()).Recording(LoopFrames(40, 3)).Bytes());
    Touch(dir.Path() / "lossy.rzx",
          RZXBuilder().Creator("Maker").Snapshot(LoopSNA()).Recording(lossy).Bytes());
    // Only the signature, short of the 10-byte header, so loading refuses the file.
    Touch(dir.Path() / "bad.rzx", {'R', 'Z', 'X', '!'});

    Config config;
    RecordingWorkerPool pool;
    std::vector<std::string> reports;
    // The callback writes to a local vector, which is read only after the worker is destroyed.
    pool.onMessage = [&](MessageStyle, const std::string& text) { reports.push_back(text); };
    for (const char* name : {"good.rzx", "lossy.rzx", "bad.rzx"})
        pool.files.push_back({dir.Path() / name, {}, RecordingFileRecord::waiting, {}});
    // The worker's number is 3, so each of its reports has to begin with "3: ".
    pool.workers.push_back(std::make_unique<RecordingWorker>(&pool, 3, config, config.Stores()));
    RecordingWorker& worker = *pool.workers.front();
    EXPECT_EQ(worker.GetState(), RecordingWorker::never_used);

    for (uint64_t index = 0; index < pool.files.size(); ++index)
    {
        // The index counts from 0 but is reported from 1: index 0 of 3 shows as #1/3.
        const TQError result = worker.StartFile(pool.files[index].path, index, 3);
        EXPECT_EQ(result == TQError::ok, index != 2);
        // A worker that is still playing refuses the next file, so each one must end before the
        // loop goes on.
        while (worker.IsPlaying())
            std::this_thread::yield();
    }
    EXPECT_EQ(worker.GetState(), RecordingWorker::finished);
    pool.workers.clear();

    // The refused file counts as neither played nor passed. It also keeps its waiting status and
    // gets no hash.
    EXPECT_EQ(pool.played, 2u);
    EXPECT_EQ(pool.passed, 1u);
    EXPECT_EQ(pool.files[0].status, RecordingFileRecord::passed);
    EXPECT_EQ(pool.files[1].status, RecordingFileRecord::failed);
    // A SHA-1 of 20 bytes written as 40 hex digits.
    EXPECT_EQ(pool.files[1].sha1.size(), 40u);
    EXPECT_EQ(pool.files[2].status, RecordingFileRecord::waiting);
    EXPECT_TRUE(pool.files[2].sha1.empty());
    // rfind from position 0 can match only at the start, so this tests the prefix.
    for (const std::string& report : reports)
        EXPECT_EQ(report.rfind("3: ", 0), 0u) << report;
    const auto has = [&](const std::string& text)
    { return std::find(reports.begin(), reports.end(), text) != reports.end(); };
    EXPECT_TRUE(has("3: Playing file #1/3: " + (dir.Path() / "good.rzx").string()));
    EXPECT_TRUE(
        has("3: Failed to play " + (dir.Path() / "lossy.rzx").string() + " to completion."));
    EXPECT_TRUE(has("3:   Created by: Maker"));
    EXPECT_TRUE(has("3: Failed to load " + (dir.Path() / "bad.rzx").string()));
}

TEST(RecordingWorkerTest, ABusyWorkerRefusesAFileAndStopsWhenDestroyed)
{
    testsupport::TempDir dir;
    const fs::path path = dir.Path() / "long.rzx";
    // 50000 frames of 20 reads are a million inputs, long enough that playback is still under way
    // when the worker is destroyed. Packing keeps the file small.
    Touch(path, RZXBuilder().Snapshot(LoopSNA()).Recording(LoopFrames(50000, 20), true).Bytes());
    Config config;
    RecordingWorkerPool pool;
    pool.files.push_back({path, {}, RecordingFileRecord::waiting, {}});
    pool.workers.push_back(std::make_unique<RecordingWorker>(&pool, 1, config, config.Stores()));
    RecordingWorker& worker = *pool.workers.front();
    // An assertion, because after a refused file the progress would stay at 0 and the loop below
    // would not end.
    ASSERT_EQ(worker.StartFile(path, 0, 1), TQError::ok);
    // Playing from the moment the file is accepted, whether or not the thread has woken.
    EXPECT_TRUE(worker.IsPlaying());
    // Refusing the second file must not disturb the first, which goes on to make progress.
    EXPECT_EQ(worker.StartFile(path, 0, 1), TQError::in_use);
    // Under way on its thread (a worker stopped before it woke never plays the file).
    while (worker.GetProgress() == 0)
        std::this_thread::yield();
    pool.workers.clear();
    // Stopped at its next tick: played, not to its end, and said to have been stopped.
    EXPECT_EQ(pool.played, 1u);
    EXPECT_EQ(pool.passed, 0u);
    EXPECT_EQ(pool.files[0].status, RecordingFileRecord::stopped);
}

TEST(RecordingWorkerTest, WaitingWorkersEndAtOnce)
{
    Config config;
    RecordingWorkerPool pool;
    for (int32_t n = 1; n <= 8; ++n)
        pool.workers.push_back(
            std::make_unique<RecordingWorker>(&pool, n, config, config.Stores()));
    for (const auto& worker : pool.workers)
        EXPECT_FALSE(worker->IsPlaying());
    // No worker was given a file, so destruction has to end eight waiting threads. A thread that
    // missed its wake-up would show as a test that hangs.
    pool.workers.clear();
    EXPECT_EQ(pool.played, 0u);
}

} // namespace
