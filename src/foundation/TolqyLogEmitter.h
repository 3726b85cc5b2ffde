#pragma once

#include <cstdint>
#include <string>

#include "foundation/LogSeverity.h"

// One destination of log lines. The logger hands every line to each output in the order they were
// added, holding its lock: an output must not log.
class TolqyLogEmitter
{
public:
    // The kinds by which buffered lines are replayed to one output.
    static constexpr int32_t kKindFile = 3;
    static constexpr int32_t kKindDatabase = 4;
    static constexpr int32_t kKindConsole = 6;

    explicit TolqyLogEmitter(int32_t kind) : m_kind(kind) {}
    virtual ~TolqyLogEmitter() = default;
    TolqyLogEmitter(const TolqyLogEmitter&) = delete;
    TolqyLogEmitter& operator=(const TolqyLogEmitter&) = delete;

    virtual void Emit(LogSeverity severity, const std::string& time_stamp,
                      const std::string& text) = 0;

    int32_t GetKind() const { return m_kind; }

protected:
    int32_t m_kind;
};
