/*
 * Precomputes the ULA delay for every T-state up to the end of the display, so a port access costs
 * only lookups; until Build has run, every lookup gives 0.
 */
#include "models/ContentionTable.h"

void ContentionTable::Build(const Layout& layout)
{
    const uint32_t length =
        (layout.linesBeforeDisplay + layout.displayHeight) * layout.tStatesPerLine;
    m_delays.assign(length, 0);
    // The table is already empty here, and leaving now avoids dividing by zero below.
    if (layout.tStatesPerLine == 0)
        return;
    for (uint32_t t = layout.firstContendedTState; t < length; ++t)
    {
        const uint32_t since = t - layout.firstContendedTState;
        const uint32_t line = since / layout.tStatesPerLine;
        const uint32_t column = since % layout.tStatesPerLine;
        if (line >= layout.displayHeight)
            break;
        if (column < 128)
            m_delays[t] = layout.pattern[column & 7];
    }
}

uint32_t ContentionTable::AfterIOContention(uint32_t t, uint16_t port, bool contendBusCycles,
                                            bool portAreaContended) const
{
    if (!contendBusCycles)
        return t + 2;
    if ((port & 1) == 0)
        return t + DelayAt(t) + 2;
    if (!portAreaContended)
        return t + 2;
    // With the pattern 6,5,4,3,2,1,0,0 and t at column 0: 6 + 1 leads to column 7, 0 + 1 to column
    // 8, then 6, so 14 in total.
    t += DelayAt(t) + 1;
    t += DelayAt(t) + 1;
    return t + DelayAt(t);
}
