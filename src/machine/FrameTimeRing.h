#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

// The host's record of how long recent frames really took: the frame runner marks the start of a
// frame, the machine's frame end pushes the duration. The pacing code reads the ring from the same
// thread or another, so every access takes the lock.
class FrameTimeRing
{
public:
    static constexpr size_t kCapacity = 50;

    // Called by the frame runner as a frame begins (steady-clock nanoseconds).
    void MarkFrameStart(int64_t now_ns);
    bool IsFrameStarted() const;

    // Pushes (now - start) in seconds when a start was marked, and clears the mark. The oldest
    // entry is overwritten once the ring is full.
    void RecordFrameEnd(int64_t now_ns);

    // The durations held, oldest first.
    size_t GetDurations(std::array<float, kCapacity>& out) const;

private:
    mutable std::mutex m_mutex;
    std::array<float, kCapacity> m_durations{};
    size_t m_count = 0;
    size_t m_next = 0;
    int64_t m_frameStartNs = 0;
    bool m_frameStarted = false;
};
