#pragma once

#include <cstdint>

// The timing block of a machine, filled by the model before anything runs. Every model copies the
// whole block into the start of its canvas, so the field order is part of the contract.
struct MachineTimings
{
    uint32_t clock = 0;              // CPU clock in Hz
    uint32_t frameLength = 0;        // T-states per frame
    uint32_t lineLength = 0;         // T-states per scan line
    uint32_t linesBeforeDisplay = 0; // scan lines from the frame start to the first display line
    uint32_t blankLines = 0;         // lines before the top border
    uint32_t topBorder = 0;          // border lines above the display
    uint32_t bottomBorder = 0;       // border lines below the display
    uint32_t firstContended = 0;     // first T-state of display memory contention
    uint32_t displayFetch = 0;       // T-state of the first display fetch
    uint32_t displayWidth = 0;       // pixels
    uint32_t visibleWidth = 0;       // pixels including both borders
    uint32_t displayHeight = 0;      // lines
    uint32_t visibleHeight = 0;      // top border + display height + bottom border
    uint32_t leftBorder = 0;         // pixels
    uint32_t rightBorder = 0;        // pixels
    uint32_t interruptLength = 0; // T-states from the frame start to "Set INT line high"; 0 = none
};

static_assert(sizeof(MachineTimings) == 16 * sizeof(uint32_t), "sixteen 32-bit fields, no padding");
