#pragma once

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>

// What the readers of the tape image formats share: little-endian values from the image's bytes
// (the caller has checked that they are there), and the two-character numbers of their reports.
namespace tapeimage
{

inline uint16_t Word(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t DWord(const uint8_t* p)
{
    return Word(p) | (static_cast<uint32_t>(Word(p + 2)) << 16);
}

// A number (a block's, a version's) right-aligned in two characters.
inline std::string Two(uint64_t value)
{
    std::ostringstream text;
    text << std::setw(2) << value;
    return text.str();
}

} // namespace tapeimage
