#include "foundation/Logger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace
{

std::atomic<Logger*> s_logger{nullptr};

std::mutex& CreationLock()
{
    static std::mutex lock;
    return lock;
}

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Logger& Logger::Get()
{
    Logger* logger = s_logger.load(std::memory_order_acquire);
    if (logger != nullptr)
        return *logger;
    std::lock_guard<std::mutex> guard(CreationLock());
    logger = s_logger.load(std::memory_order_relaxed);
    if (logger == nullptr)
    {
        logger = new Logger();
        s_logger.store(logger, std::memory_order_release);
    }
    return *logger;
}

void Logger::Destroy()
{
    std::lock_guard<std::mutex> guard(CreationLock());
    delete s_logger.exchange(nullptr, std::memory_order_acq_rel);
}

Logger::~Logger()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // In the order added: the database output relies on going before the database closes.
    for (auto& emitter : m_emitters)
        emitter.reset();
    m_emitters.clear();
}

void Logger::Write(LogSeverity severity, const std::string& text)
{
    // Stamped before the lock: lines of two threads may reach the outputs out of stamp order.
    std::string time_stamp = FormatTimeStamp(std::chrono::system_clock::now());
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& emitter : m_emitters)
        emitter->Emit(severity, time_stamp, text);
    if (m_buffering)
        m_records.push_back(LogRecord{std::move(time_stamp), text, severity});
}

void Logger::WriteFromStream(LogSeverity severity, const std::ostringstream& stream)
{
    Write(severity, stream.str());
}

void Logger::WriteFromStream(LogSeverity severity, const std::stringstream& stream)
{
    Write(severity, stream.str());
}

void Logger::AddEmitter(std::unique_ptr<TolqyLogEmitter> emitter)
{
    if (!emitter)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    const bool present = std::any_of(m_emitters.begin(), m_emitters.end(),
                                     [&](const auto& held) { return held.get() == emitter.get(); });
    if (present)
    {
        // Already owned by the list: deleting it here would leave the list dangling.
        static_cast<void>(emitter.release());
        return;
    }
    m_emitters.push_back(std::move(emitter));
}

void Logger::SetBuffering(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_buffering = on;
    if (!on)
    {
        m_records.clear();
        m_records.shrink_to_fit();
    }
}

void Logger::ReplayBuffered(int32_t kind)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found =
        std::find_if(m_emitters.begin(), m_emitters.end(),
                     [kind](const auto& emitter) { return emitter->GetKind() == kind; });
    if (found == m_emitters.end())
        return;
    for (const LogRecord& record : m_records)
        (*found)->Emit(record.severity, record.timeStamp, record.text);
}

size_t Logger::GetEmitterCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_emitters.size();
}

std::string Logger::FormatTimeStamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto micros = floor<microseconds>(time);
    const auto seconds_part = floor<seconds>(micros);
    const auto fraction = (micros - seconds_part).count();
    const std::time_t whole = system_clock::to_time_t(seconds_part);
    std::tm utc{};
    if (gmtime_r(&whole, &utc) == nullptr)
        return {};
    const int month = utc.tm_mon >= 0 && utc.tm_mon < 12 ? utc.tm_mon : 0;
    char text[48];
    int length =
        std::snprintf(text, sizeof(text), "%04d-%s-%02d %02d:%02d:%02d", utc.tm_year + 1900,
                      kMonthNames[month], utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (fraction != 0 && length > 0 && static_cast<size_t>(length) < sizeof(text))
        std::snprintf(text + length, sizeof(text) - static_cast<size_t>(length), ".%06lld",
                      static_cast<long long>(fraction));
    return text;
}

ScopedTimer::ScopedTimer(std::string name) : m_name(std::move(name)), m_start(SteadyNanoseconds())
{
}

ScopedTimer::~ScopedTimer()
{
    Stop();
}

void ScopedTimer::Stop()
{
    if (m_stopped)
        return;
    StopQuietly();
    Report();
}

void ScopedTimer::StopQuietly()
{
    if (m_stopped)
        return;
    MarkStopped(static_cast<float>(SteadyNanoseconds() - m_start) / 1000000000.0f);
}

void ScopedTimer::MarkStopped(float elapsed_seconds)
{
    m_stopped = true;
    m_elapsed = elapsed_seconds;
}

void ScopedTimer::Report() const
{
    Logger::Get().Write(LogSeverity::info, FormatReport(m_name, m_elapsed));
}

std::string ScopedTimer::FormatReport(const std::string& name, float elapsed_seconds)
{
    std::ostringstream text;
    text << "[TIMR] " << name << " took " << elapsed_seconds * 1000.0f << "ms.";
    return text.str();
}
