#include "models/ULAFetch.h"

ULAFetch ULAFetch::At(uint32_t tState, uint32_t ulaFetchTState, uint32_t tStatesPerLine,
                      const uint8_t* screen)
{
    ULAFetch result;
    if (tState < ulaFetchTState || tStatesPerLine == 0 || screen == nullptr)
        return result;
    const uint32_t since = tState - ulaFetchTState;
    const uint32_t y = since / tStatesPerLine;
    const uint32_t column = since % tStatesPerLine;
    if (y >= 192 || column > 127 || (column & 4) != 0)
        return result;
    const uint32_t x = (column / 8) * 2 + ((column >> 1) & 1);
    const uint32_t offset =
        (column & 1) == 0 ? BitmapLineOffset(y) + x : AttributeLineOffset(y) + x;
    result.byte = screen[offset];
    result.fetching = true;
    return result;
}
