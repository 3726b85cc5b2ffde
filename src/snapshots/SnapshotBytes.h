#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Stores a 16-bit value in the two bytes at the offset, low byte first, as the snapshot formats
// keep their words.
inline void PutWord(std::span<uint8_t> bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}
