#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport
{

// A standard ("MV - CPC") DSK image with the same sector layout on every track and side:
// sectors R = first_r ... first_r + sectors - 1 in that order, size code n, ids C = track,
// H = side. Each data byte is SectorByte of where it lies, so a read names where it came from.
struct DSKLayout
{
    uint8_t tracks = 40;
    uint8_t sides = 1;
    uint8_t sectors = 9;
    uint8_t n = 2;
    uint8_t firstR = 1;
    uint8_t filler = 0xE5;
};

uint8_t SectorByte(uint8_t track, uint8_t side, uint8_t r, uint32_t index);
std::vector<uint8_t> BuildStandardDSK(const DSKLayout& layout = {});
// The offset of a sector's data inside an image BuildStandardDSK made.
size_t SectorOffset(const DSKLayout& layout, uint8_t track, uint8_t side, uint8_t r);

} // namespace testsupport
