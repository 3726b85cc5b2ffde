#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/LogSeverity.h"
#include "foundation/TolqyLogEmitter.h"

// A line kept while the logger buffers, for a later replay to an output added after it.
struct LogRecord
{
    std::string timeStamp;
    std::string text;
    LogSeverity severity = LogSeverity::info;
};

// The process-wide hub of log lines. A caller passes a severity and a finished text that starts
// with its component's tag ("[TIMR] "); the logger stamps it with the UTC time and hands it to
// every output in the order they were added, holding one plain mutex for the whole line, so all
// outputs see the lines of all threads in one order.
//
// At start-up the front end switches buffering on before any output exists, adds its outputs, may
// replay the kept lines to them, and switches buffering off again.
class Logger
{
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The process-wide logger, made on first use.
    static Logger& Get();
    // Deletes the process-wide logger and its outputs (the end of main); a later Get makes a new
    // one.
    static void Destroy();

    void Write(LogSeverity severity, const std::string& text);
    // Writes the stream's whole current text.
    void WriteFromStream(LogSeverity severity, const std::ostringstream& stream);
    void WriteFromStream(LogSeverity severity, const std::stringstream& stream);
    void WriteStream(LogSeverity severity, const std::ostringstream& stream)
    {
        WriteFromStream(severity, stream);
    }
    void WriteStream(LogSeverity severity, const std::stringstream& stream)
    {
        WriteFromStream(severity, stream);
    }

    // The logger owns the output. Adding an output that is already in the list changes nothing (the
    // second handle is released, not deleted).
    void AddEmitter(std::unique_ptr<TolqyLogEmitter> emitter);

    // Switching off destroys the kept lines.
    void SetBuffering(bool on);
    // Hands every kept line, with its original stamp, to the first output of this kind; the lines
    // stay kept.
    void ReplayBuffered(int32_t kind);

    size_t GetEmitterCount() const;

    // "2024-Mar-05 17:04:09.123456": UTC, microseconds, the fraction only when it is not zero.
    static std::string FormatTimeStamp(std::chrono::system_clock::time_point time);

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TolqyLogEmitter>> m_emitters;
    std::vector<LogRecord> m_records;
    bool m_buffering = false;
};

// Measures a piece of work on the steady clock and logs "[TIMR] <name> took <ms>ms." as information
// when it stops, or when it goes out of scope without having stopped. A caller that reports only
// under its own condition stops it quietly and calls Report itself.
class ScopedTimer
{
public:
    explicit ScopedTimer(std::string name);
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

    // Stops and reports; nothing once stopped.
    void Stop();
    // Stops without reporting; nothing once stopped.
    void StopQuietly();
    // Marks the timer stopped with a given elapsed time, without reporting.
    void MarkStopped(float elapsed_seconds);
    void Report() const;

    bool IsStopped() const { return m_stopped; }
    float GetElapsedSeconds() const { return m_elapsed; }
    const std::string& GetName() const { return m_name; }

    // The text of the report line.
    static std::string FormatReport(const std::string& name, float elapsed_seconds);

private:
    std::string m_name;
    int64_t m_start;
    float m_elapsed = 0.0f;
    bool m_stopped = false;
};
