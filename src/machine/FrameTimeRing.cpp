#include "machine/FrameTimeRing.h"

void FrameTimeRing::MarkFrameStart(int64_t now_ns)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameStartNs = now_ns;
    m_frameStarted = true;
}

bool FrameTimeRing::IsFrameStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frameStarted;
}

void FrameTimeRing::RecordFrameEnd(int64_t now_ns)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_frameStarted)
        return;
    m_durations[m_next] = static_cast<float>(static_cast<double>(now_ns - m_frameStartNs) / 1e9);
    m_next = (m_next + 1) % kCapacity;
    if (m_count < kCapacity)
        ++m_count;
    m_frameStarted = false;
}

size_t FrameTimeRing::GetDurations(std::array<float, kCapacity>& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t first = (m_next + kCapacity - m_count) % kCapacity;
    for (size_t i = 0; i < m_count; ++i)
        out[i] = m_durations[(first + i) % kCapacity];
    return m_count;
}
