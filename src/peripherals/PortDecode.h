#pragma once

#include <cstdint>

// One address decode of a device: an address matches when (address & mask) == value. A mask of
// 0x00FF compares the low byte only, 0xFFFF the whole address; a mask of 0 never matches (no such
// port).
struct PortDecode
{
    uint16_t mask;
    uint16_t value;

    constexpr bool Matches(uint16_t address) const
    {
        return mask != 0 && (address & mask) == value;
    }
};

inline constexpr PortDecode kNoPort{0x0000, 0x0000};

// A decode of the address's low byte.
constexpr PortDecode LowBytePort(uint16_t value)
{
    return {0x00FF, value};
}

// A decode of all 16 bits.
constexpr PortDecode WholePort(uint16_t value)
{
    return {0xFFFF, value};
}
