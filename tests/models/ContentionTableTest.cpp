#include "models/ContentionTable.h"

#include "models/SpeccyTimings.h"

#include <gtest/gtest.h>

namespace
{

ContentionTable TableFor(MachineModel model, bool late)
{
    const SpeccyTimingSpec& spec = GetSpeccyTimingSpec(model);
    ContentionTable table;
    table.Build({.firstContendedTState = spec.firstContendedTState + (late ? 1 : 0),
                 .tStatesPerLine = spec.tStatesPerLine,
                 .linesBeforeDisplay = spec.linesBeforeDisplay,
                 .displayHeight = 192,
                 .pattern = spec.contentionPattern});
    return table;
}

TEST(ContentionTableTest, LengthEndsWithTheLastDisplayLine)
{
    EXPECT_EQ(TableFor(MachineModel::spectrum48, false).Length(), 57'344u);
    EXPECT_EQ(TableFor(MachineModel::spectrum128, false).Length(), 58'140u);
    EXPECT_EQ(TableFor(MachineModel::plus3, false).Length(), 58'140u);
}

struct DelayCase
{
    const char* name;
    MachineModel model;
    bool late;
    uint32_t tState;
    uint32_t delay;
};

// clang-format off
constexpr DelayCase kDelayCases[] = {
    {"48K before the first contended T-state",   MachineModel::spectrum48, false, 14'334, 0},
    {"48K first contended T-state",              MachineModel::spectrum48, false, 14'335, 6},
    {"48K pattern runs down",                    MachineModel::spectrum48, false, 14'336, 5},
    {"48K column 5",                             MachineModel::spectrum48, false, 14'340, 1},
    {"48K column 6 is free",                     MachineModel::spectrum48, false, 14'341, 0},
    {"48K column 7 is free",                     MachineModel::spectrum48, false, 14'342, 0},
    {"48K column 8 starts again",                MachineModel::spectrum48, false, 14'343, 6},
    {"48K column 127",                           MachineModel::spectrum48, false, 14'335 + 127, 0},
    {"48K column 126",                           MachineModel::spectrum48, false, 14'335 + 126, 0},
    {"48K column 120",                           MachineModel::spectrum48, false, 14'335 + 120, 6},
    {"48K column 128 is border",                 MachineModel::spectrum48, false, 14'335 + 128, 0},
    {"48K column 223 is border",                 MachineModel::spectrum48, false, 14'335 + 223, 0},
    {"48K line 1 column 0",                      MachineModel::spectrum48, false, 14'335 + 224, 6},
    {"48K line 191 column 0",                    MachineModel::spectrum48, false, 14'335 + 191 * 224, 6},
    {"48K line 191 column 5",                    MachineModel::spectrum48, false, 14'335 + 191 * 224 + 5, 1},
    {"48K line 192 is the bottom border",        MachineModel::spectrum48, false, 14'335 + 192 * 224, 0},
    {"48K last table entry",                     MachineModel::spectrum48, false, 57'343, 0},
    {"48K past the table",                       MachineModel::spectrum48, false, 57'344, 0},
    {"48K far past the table",                   MachineModel::spectrum48, false, 69'887, 0},
    {"16K shares the 48K table",                 MachineModel::spectrum16, false, 14'335, 6},
    {"48K late: first contended moves by one",   MachineModel::spectrum48, true,  14'335, 0},
    {"48K late: delay 6 one T-state later",      MachineModel::spectrum48, true,  14'336, 6},
    {"48K late: line 1 shifted by one",          MachineModel::spectrum48, true,  14'336 + 224, 6},
    {"48K late: column 125",                     MachineModel::spectrum48, true,  14'336 + 125, 1},
    {"48K late: column 128 is border",           MachineModel::spectrum48, true,  14'336 + 128, 0},
    {"48K late: last line, column 0",            MachineModel::spectrum48, true,  14'336 + 191 * 224, 6},
    {"128 first contended",                      MachineModel::spectrum128, false, 14'361, 6},
    {"128 line 1 column 0 (228 T-state lines)",  MachineModel::spectrum128, false, 14'361 + 228, 6},
    {"128 column 128 is border",                 MachineModel::spectrum128, false, 14'361 + 128, 0},
    {"128 late",                                 MachineModel::spectrum128, true,  14'362, 6},
    {"+3 first contended",                       MachineModel::plus3, false, 14'361, 1},
    {"+3 column 1 is free",                      MachineModel::plus3, false, 14'362, 0},
    {"+3 column 2 is the longest",               MachineModel::plus3, false, 14'363, 7},
    {"+3 column 7",                              MachineModel::plus3, false, 14'368, 2},
};
// clang-format on

TEST(ContentionTableTest, DelayAtChosenTStates)
{
    for (const DelayCase& c : kDelayCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TableFor(c.model, c.late).DelayAt(c.tState), c.delay);
    }
}

TEST(ContentionTableTest, EveryDisplayLineHoldsTheSamePatternAndNothingElse)
{
    const ContentionTable table = TableFor(MachineModel::spectrum48, false);
    uint32_t contended = 0;
    uint32_t total = 0;
    for (uint32_t t = 0; t < table.Length(); ++t)
    {
        const uint32_t delay = table.DelayAt(t);
        total += delay;
        contended += delay != 0 ? 1 : 0;
    }
    // 192 lines x 16 groups x (6+5+4+3+2+1).
    EXPECT_EQ(total, 192u * 16u * 21u);
    EXPECT_EQ(contended, 192u * 16u * 6u);
}

TEST(ContentionTableTest, RebuildReplacesTheTable)
{
    ContentionTable table = TableFor(MachineModel::spectrum48, false);
    table.Build({.firstContendedTState = 100,
                 .tStatesPerLine = 224,
                 .linesBeforeDisplay = 1,
                 .displayHeight = 192,
                 .pattern = {1, 1, 1, 1, 1, 1, 1, 1}});
    EXPECT_EQ(table.Length(), 193u * 224u);
    EXPECT_EQ(table.DelayAt(99), 0u);
    EXPECT_EQ(table.DelayAt(100), 1u);
    EXPECT_EQ(table.DelayAt(100 + 130), 0u);
    EXPECT_EQ(table.DelayAt(100 + 224), 1u);
}

// One port access as the CPU bus makes it: pre-access contention when the high byte is in contended
// memory, one T-state, the ULA's share, the port operation, one more T-state.
uint32_t PortAccessEnd(const ContentionTable& table, uint32_t t, uint16_t port, bool contendBus,
                       bool highByteContended)
{
    if (contendBus && highByteContended)
        t += table.DelayAt(t);
    t += 1;
    t = table.AfterIOContention(t, port, contendBus, highByteContended);
    return t + 1;
}

struct IOCase
{
    const char* name;
    uint16_t port;
    bool highByteContended;
    bool contendBus;
    uint32_t start;
    uint32_t end;
};

// 48K timings. At 14,335 + 8k the delay is 6; an access starting there waits 6 T-states, the next
// check lands on a column with no delay, and so on.
// clang-format off
constexpr IOCase kIOCases[] = {
    // uncontended high byte, odd port: N:4
    {"N:4 outside the display",            0x00FF, false, true,  1'000,  1'004},
    {"N:4 inside the display",             0x00FF, false, true,  14'335, 14'339},
    // uncontended high byte, even port: N:1, C:3. 14,335 + 1 has delay 5.
    {"N:1 C:3 at a delay-6 T-state",       0x00FE, false, true,  14'335, 14'335 + 1 + 5 + 3},
    {"N:1 C:3 outside the display",        0x00FE, false, true,  1'000,  1'004},
    {"N:1 C:3 landing on a free column",   0x00FE, false, true,  14'340, 14'340 + 1 + 0 + 3},
    // contended high byte, even port: C:1, C:3. 6 at 14,335 -> 14,342 (free, delay 0) -> +3.
    {"C:1 C:3",                            0x40FE, true,  true,  14'335, 14'335 + 6 + 1 + 0 + 3},
    {"C:1 C:3 outside the display",        0x40FE, true,  true,  1'000,  1'004},
    // contended high byte, odd port: C:1 x 4.
    // 14,335 +6 +1 -> 14,342; (0) +1 -> 14,343; (6) +1 -> 14,350; (0) -> 14,350; +1 -> 14,351
    {"C:1 C:1 C:1 C:1",                    0x40FF, true,  true,  14'335, 14'351},
    {"C:1 x4 outside the display",         0x40FF, true,  true,  1'000,  1'004},
    // +2A/+3: ports are never contended.
    {"gate array: flat 4 even",            0x40FE, true,  false, 14'335, 14'339},
    {"gate array: flat 4 odd",             0x40FF, true,  false, 14'335, 14'339},
};
// clang-format on

TEST(ContentionTableTest, PortAccessPatterns)
{
    const ContentionTable table = TableFor(MachineModel::spectrum48, false);
    for (const IOCase& c : kIOCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortAccessEnd(table, c.start, c.port, c.contendBus, c.highByteContended), c.end);
    }
}

} // namespace
