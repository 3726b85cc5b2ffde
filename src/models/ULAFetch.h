#pragma once

#include <cstdint>

// What the ULA reads from screen memory at a T-state of the frame, the value an unanswered port
// read finds floating on the data bus. In each 8-T-state group of a display line's 128 fetch
// T-states the ULA reads bitmap, attribute, bitmap + 1, attribute + 1 and then rests for four
// T-states.
struct ULAFetch
{
    uint8_t byte = 0xFF;
    bool fetching = false;

    // screen: the 6912 bytes of the displayed screen (bitmap then attributes).
    static ULAFetch At(uint32_t tState, uint32_t ulaFetchTState, uint32_t tStatesPerLine,
                       const uint8_t* screen);

    // Offset in screen memory of the first bitmap byte of pixel line y (0-191).
    static constexpr uint32_t BitmapLineOffset(uint32_t y)
    {
        return ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2);
    }

    // Offset of the first attribute byte of the character row that holds pixel line y.
    static constexpr uint32_t AttributeLineOffset(uint32_t y) { return 0x1800 + (y / 8) * 32; }
};
