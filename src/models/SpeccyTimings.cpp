#include "models/SpeccyTimings.h"

namespace
{

// clang-format off
constexpr SpeccyTimingSpec kSpeccy48Timings{
    .clockHz = 3'500'000,        .tStatesPerFrame = 69'888,     .tStatesPerLine = 224,
    .linesBeforeDisplay = 64,    .blankLines = 8,               .topBorderLines = 56,
    .bottomBorderLines = 48,     .firstContendedTState = 14'335, .ulaFetchTState = 14'338,
    .intLength = 32,             .supportsLateTimings = true,
    .contentionPattern = {6, 5, 4, 3, 2, 1, 0, 0},
};

constexpr SpeccyTimingSpec kSpeccy128Timings{
    .clockHz = 3'546'900,        .tStatesPerFrame = 70'908,     .tStatesPerLine = 228,
    .linesBeforeDisplay = 63,    .blankLines = 7,               .topBorderLines = 56,
    .bottomBorderLines = 48,     .firstContendedTState = 14'361, .ulaFetchTState = 14'364,
    .intLength = 36,             .supportsLateTimings = true,
    .contentionPattern = {6, 5, 4, 3, 2, 1, 0, 0},
};

// The +2 has the 128's ULA timing but was only made with the early variant.
constexpr SpeccyTimingSpec kSpeccyPlus2Timings{
    .clockHz = 3'546'900,        .tStatesPerFrame = 70'908,     .tStatesPerLine = 228,
    .linesBeforeDisplay = 63,    .blankLines = 7,               .topBorderLines = 56,
    .bottomBorderLines = 48,     .firstContendedTState = 14'361, .ulaFetchTState = 14'364,
    .intLength = 36,             .supportsLateTimings = false,
    .contentionPattern = {6, 5, 4, 3, 2, 1, 0, 0},
};

// The gate array of the +2A/+3 fetches three T-states later and contends with another phase.
constexpr SpeccyTimingSpec kSpeccyPlus3Timings{
    .clockHz = 3'546'900,        .tStatesPerFrame = 70'908,     .tStatesPerLine = 228,
    .linesBeforeDisplay = 63,    .blankLines = 7,               .topBorderLines = 56,
    .bottomBorderLines = 48,     .firstContendedTState = 14'361, .ulaFetchTState = 14'367,
    .intLength = 32,             .supportsLateTimings = false,
    .contentionPattern = {1, 0, 7, 6, 5, 4, 3, 2},
};

// clang-format on

} // namespace

const SpeccyTimingSpec& GetSpeccyTimingSpec(MachineModel model)
{
    switch (model)
    {
    case MachineModel::spectrum128:
        return kSpeccy128Timings;
    case MachineModel::plus2:
        return kSpeccyPlus2Timings;
    case MachineModel::plus2a:
    case MachineModel::plus3:
        return kSpeccyPlus3Timings;
    default:
        return kSpeccy48Timings;
    }
}
