#include "host/RecordingWorker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "foundation/ControlChars.h"
#include "foundation/DataSource.h"
#include "foundation/NameTables.h"
#include "host/ConfiguredROMCache.h"
#include "host/MachineHost.h"
#include "host/UserMessage.h"
#include "machine/Machine.h"
#include "snapshots/SnapshotReader.h"
#include "z80/Z80.h"

namespace
{

int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every model here has its ROM at the bottom of the address space, within the first 16 KB.
constexpr uint16_t kROMAreaEnd = 0x4000;

// A machine that should have a ROM it could not read (it has 0xFF bytes in its place; a ROM a
// snapshot brought counts as present), stopped while running there: the 0xFF bytes, not the
// recording, made it go astray.
bool StoppedInMissingROM(const Machine& machine)
{
    const std::vector<ROMImage>& roms = machine.GetROMImageList();
    const bool missing =
        std::any_of(roms.begin(), roms.end(),
                    [](const ROMImage& rom) { return rom.romId == RomId::none && !rom.custom; });
    return missing && machine.GetZ80().PC < kROMAreaEnd;
}

std::string PathText(const std::filesystem::path& path)
{
    return utils::DefuseControlChars(path.string());
}

char LowerASCII(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the UTF-8 character starting at name[at] (1 for a stray byte).
size_t CharacterLength(std::string_view name, size_t at)
{
    size_t length = 1;
    while (at + length < name.size() && (static_cast<uint8_t>(name[at + length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// One pattern against a whole name: '*' any run, '?' one character, the rest literally.
bool MatchesOne(std::string_view pattern, std::string_view name)
{
    size_t p = 0;
    size_t n = 0;
    // Where to resume after the last '*': its pattern position and the name position it covers.
    size_t star_p = std::string_view::npos;
    size_t star_n = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && pattern[p] == '*')
        {
            star_p = ++p;
            star_n = n;
        }
        else if (p < pattern.size() && pattern[p] == '?')
        {
            ++p;
            n += CharacterLength(name, n);
        }
        else if (p < pattern.size() && LowerASCII(pattern[p]) == LowerASCII(name[n]))
        {
            ++p;
            ++n;
        }
        else if (star_p != std::string_view::npos)
        {
            p = star_p;
            star_n += CharacterLength(name, star_n);
            n = star_n;
        }
        else
            return false;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool MatchesPatterns(std::string_view patterns, std::string_view name)
{
    size_t start = 0;
    for (;;)
    {
        const size_t end = patterns.find(';', start);
        const std::string_view one = patterns.substr(start, end - start);
        if (!one.empty() && MatchesOne(one, name))
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

} // namespace

RecordingWorker::RecordingWorker(RecordingWorkerPool* pool, int32_t number,
                                 const ConfigValues& config, ConfigStores stores)
    : m_pool(pool), m_number(number), m_host(std::make_unique<MachineHost>(config, stores))
{
    m_host->SetCanvasUpdates(false);
    m_host->SetAudioMuted(true);
    if (!m_pool->roms)
        m_pool->roms = MakeConfiguredROMCache(config);
    m_host->SetROMCache(m_pool->roms.get());
    m_thread = std::thread([this] { ThreadMain(); });
}

RecordingWorker::~RecordingWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    m_host.reset();
}

bool RecordingWorker::IsPlaying() const
{
    return GetState() == playing;
}

int32_t RecordingWorker::GetState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

TQError RecordingWorker::StartFile(const std::filesystem::path& path, uint64_t index,
                                   uint64_t total)
{
    std::unique_lock lock(m_mutex);
    if (m_state == playing)
        return TQError::in_use;

    auto source = std::make_shared<DataSource>(path.string());
    Report(MessageStyle::info, "Playing file #" + std::to_string(index + 1) + "/" +
                                   std::to_string(total) + ": " + PathText(path));
    const TQError result = m_host->GetMedia().LoadDataSource(source, false);
    ReportHostMessages();
    if (result != TQError::ok)
    {
        Report(MessageStyle::error, "Failed to load " + PathText(path));
        return result;
    }
    if (source->GetFileType() != FileType::rzx)
        return result;
    // Playing from here on, so that the command never finds every worker idle before this one's
    // thread has woken.
    m_path = path;
    m_source = source;
    m_fileIndex = index;
    m_state = playing;
    m_passed = false;
    m_progress = 0;
    lock.unlock();
    m_wake.notify_one();
    return result;
}

void RecordingWorker::ThreadMain()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop)
    {
        m_wake.wait(lock, [this] { return m_stop || !m_path.empty(); });
        if (m_stop)
            break;
        lock.unlock();
        PlayAssignedFile();
        lock.lock();
        m_state = m_stop ? stopped : finished;
        m_path.clear();
        m_source.reset();
    }
}

void RecordingWorker::PlayAssignedFile()
{
    if (m_host->GetThrottle())
        m_host->SetThrottle(false);
    while (!m_stop && m_host->GetMedia().IsPlayingRZX())
    {
        (void)m_host->Tick(SteadyNowNs());
        if (const SnapshotReader* reader = m_host->GetMedia().GetActivePlayer())
            m_progress = reader->GetProgressPercent();
        ReportHostMessages();
    }
    const SnapshotReader* reader = m_host->GetMedia().GetActivePlayer();
    const bool passed = reader != nullptr && reader->IsFinished();
    uint32_t status = RecordingFileRecord::passed;
    std::string detail;
    if (!passed)
    {
        Report(MessageStyle::error, "Failed to play " + PathText(m_path) + " to completion.");
        Report(MessageStyle::info,
               "  Created by: " +
                   utils::DefuseControlChars(reader != nullptr ? reader->GetCreator() : ""));
        // A machine without its ROM cannot follow a recording through ROM code: that is the
        // cause, whatever the player saw. Otherwise the player stopped on a read the recording
        // does not hold, or on frame data it could not use.
        const Machine* machine = m_host->GetMachine();
        if (m_stop)
            status = RecordingFileRecord::stopped;
        else if (machine != nullptr && StoppedInMissingROM(*machine))
        {
            status = RecordingFileRecord::no_rom;
            detail = MachineModelToString(machine->GetModel());
            Report(MessageStyle::error, "  The ROM of the " + detail + " could not be read.");
        }
        else if (reader != nullptr && reader->HasLostSync())
            status = RecordingFileRecord::failed;
        else
        {
            status = RecordingFileRecord::damaged;
            Report(MessageStyle::error, "  The recording is cut short or damaged.");
        }
    }
    const std::string sha1 = m_source->GetSHA1();
    m_passed = passed;

    std::lock_guard pool_lock(m_pool->mutex);
    RecordingFileRecord& record = m_pool->files.at(m_fileIndex);
    record.status = status;
    record.sha1 = sha1;
    record.detail = detail;
    ++m_pool->played;
    if (passed)
        ++m_pool->passed;
}

void RecordingWorker::Report(MessageStyle style, const std::string& text)
{
    const std::string line = std::to_string(m_number) + ": " + text;
    std::lock_guard lock(m_pool->mutex);
    if (m_pool->onMessage)
        m_pool->onMessage(style, line);
}

void RecordingWorker::ReportHostMessages()
{
    UserMessage message;
    while (m_host->PopMessageForUser(message))
        Report(message.style, message.text);
}

bool GatherRecordingFiles(RecordingWorkerPool& pool, const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    fs::path folder = path;
    std::string patterns = "*";
    if (!fs::is_directory(path))
    {
        patterns = path.filename().string();
        folder = path.parent_path();
        if (folder.empty())
            folder = ".";
    }

    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
    {
        const fs::directory_entry& entry = *it;
        if (!entry.is_regular_file())
            continue;
        const fs::path& file = entry.path();
        if (FileTypeFromPath(file) != FileType::rzx ||
            !MatchesPatterns(patterns, file.filename().string()))
            continue;
        pool.files.push_back({file, {}, RecordingFileRecord::waiting, {}});
    }
    return !pool.files.empty();
}

std::string FormatWorkerStatus(const std::vector<RecordingWorkerStatus>& workers)
{
    std::string line;
    for (size_t i = 0; i < workers.size(); ++i)
    {
        line += std::to_string(i + 1) + ":";
        if (workers[i].playing)
        {
            char percent[16];
            std::snprintf(percent, sizeof(percent), "%3u%%", workers[i].progress);
            line += percent;
        }
        else
            line += "Idle";
        line += ". ";
    }
    return line;
}
