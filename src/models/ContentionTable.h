#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Memory contention of a Spectrum as a table indexed by the T-state of the frame: how many T-states
// the ULA holds the CPU back when it accesses contended memory at that T-state. Only the 192
// display lines are contended, and on each only the 128 T-states in which the ULA fetches screen
// bytes; within those the delay follows an 8-T-state pattern. The table ends with the last display
// line, so it is shorter than a frame; lookups beyond it give no delay.
class ContentionTable
{
public:
    struct Layout
    {
        uint32_t firstContendedTState;
        uint32_t tStatesPerLine;
        uint32_t linesBeforeDisplay;
        uint32_t displayHeight;
        std::array<uint8_t, 8> pattern;
    };

    // Replaces the table: (lines before the display + display height) x T-states per line entries.
    void Build(const Layout& layout);

    uint32_t Length() const { return static_cast<uint32_t>(m_delays.size()); }
    // The entries, valid until the next Build.
    std::span<const uint8_t> Delays() const { return m_delays; }

    uint32_t DelayAt(uint32_t tState) const
    {
        return tState < m_delays.size() ? m_delays[tState] : 0;
    }

    // The T-state counter after the ULA's share of one port access, which the CPU bus applies
    // between its two single T-states. A port is decoded by the ULA when even; an odd port whose
    // high byte lies in contended memory still looks like a memory address to the ULA and is held
    // on each of the next three T-states. The +2A/+3 gate array never holds port accesses
    // (contendBusCycles false).
    uint32_t AfterIOContention(uint32_t tState, uint16_t port, bool contendBusCycles,
                               bool portAreaContended) const;

private:
    std::vector<uint8_t> m_delays;
};
