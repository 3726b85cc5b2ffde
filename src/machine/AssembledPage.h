#pragma once

#include <cstdint>
#include <map>
#include <vector>

// One page of assembler output: the bytes written, where the page sits in the address space, and
// the first and last address written (-1 when nothing was).
struct AssembledPage
{
    std::vector<uint8_t> bytes;
    uint16_t baseAddress = 0; // 0 or 0xC000
    int32_t firstWritten = -1;
    int32_t lastWritten = -1;
};

// Page number to page; page 255 is the flat 64 KB address space.
inline constexpr uint8_t kFlatAssembledPage = 255;
using AssembledPageMap = std::map<uint8_t, AssembledPage>;
