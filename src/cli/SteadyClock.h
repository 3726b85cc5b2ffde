#pragma once

#include <chrono>
#include <cstdint>

// The steady clock's time in nanoseconds, for measuring how long the front end waits; only the
// differences mean anything.
inline int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
