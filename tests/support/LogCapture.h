#pragma once

// Keeping the log lines a test causes. Header-only: the suites that use it link the foundation
// library that holds the logger.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/TolqyLogEmitter.h"

namespace testsupport
{

// Replaces the process-wide logger with one whose only output keeps the lines; the logger is
// dropped again at the end so no test sees another's lines.
class LogCapture
{
public:
    struct Line
    {
        LogSeverity severity;
        std::string text;
    };

    LogCapture()
    {
        Logger::Destroy();
        Logger::Get().AddEmitter(std::make_unique<Emitter>(m_lines));
    }
    ~LogCapture() { Logger::Destroy(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const
    {
        std::lock_guard lock(m_lines->mutex);
        return m_lines->lines;
    }

    bool Contains(LogSeverity severity, const std::string& text) const
    {
        for (const Line& line : Lines())
            if (line.severity == severity && line.text == text)
                return true;
        return false;
    }

    // The texts of the lines that start with the prefix, in order.
    std::vector<std::string> StartingWith(const std::string& prefix) const
    {
        std::vector<std::string> texts;
        for (const Line& line : Lines())
            if (line.text.rfind(prefix, 0) == 0)
                texts.push_back(line.text);
        return texts;
    }

    void Clear()
    {
        std::lock_guard lock(m_lines->mutex);
        m_lines->lines.clear();
    }

private:
    struct Shared
    {
        std::mutex mutex;
        std::vector<Line> lines;
    };

    class Emitter : public TolqyLogEmitter
    {
    public:
        explicit Emitter(std::shared_ptr<Shared> shared)
            : TolqyLogEmitter(kKindConsole), m_shared(std::move(shared))
        {
        }
        void Emit(LogSeverity severity, const std::string&, const std::string& text) override
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->lines.push_back({severity, text});
        }

    private:
        std::shared_ptr<Shared> m_shared;
    };

    std::shared_ptr<Shared> m_lines = std::make_shared<Shared>();
};

} // namespace testsupport
