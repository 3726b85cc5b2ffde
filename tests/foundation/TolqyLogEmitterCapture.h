#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/TolqyLogEmitter.h"

// A log output that keeps every line it is given, in a list the test holds on to after the logger
// has taken the output.
struct CapturedLine
{
    LogSeverity severity;
    std::string timeStamp;
    std::string text;
};

class TolqyLogEmitterCapture : public TolqyLogEmitter
{
public:
    explicit TolqyLogEmitterCapture(int32_t kind,
                                    std::shared_ptr<std::vector<CapturedLine>> lines = nullptr)
        : TolqyLogEmitter(kind),
          m_lines(lines ? lines : std::make_shared<std::vector<CapturedLine>>())
    {
    }
    void Emit(LogSeverity severity, const std::string& time_stamp, const std::string& text) override
    {
        m_lines->push_back({severity, time_stamp, text});
    }
    std::shared_ptr<std::vector<CapturedLine>> Lines() const { return m_lines; }

private:
    std::shared_ptr<std::vector<CapturedLine>> m_lines;
};

inline std::vector<std::string> TextsOf(const std::vector<CapturedLine>& lines)
{
    std::vector<std::string> texts;
    for (const CapturedLine& line : lines)
        texts.push_back(line.text);
    return texts;
}
