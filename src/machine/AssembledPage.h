#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

// One page of assembler output: the bytes written, where the page sits in the address space, and
// the first and last address written (-1 when nothing was).
struct AssembledPage
{
    std::vector<uint8_t> bytes;
    uint16_t baseAddress = 0; // 0 or 0xC000
    int32_t firstWritten = -1;
    int32_t lastWritten = -1;

    // The bytes from the first to the last address written, cut at the buffer's end; empty when
    // nothing was written.
    std::span<const uint8_t> GetUsedBytes() const
    {
        if (firstWritten < 0 || lastWritten < firstWritten || firstWritten < baseAddress)
            return {};
        const size_t offset = static_cast<size_t>(firstWritten) - baseAddress;
        if (offset >= bytes.size())
            return {};
        const size_t count = std::min<size_t>(static_cast<size_t>(lastWritten - firstWritten) + 1,
                                              bytes.size() - offset);
        return std::span<const uint8_t>(bytes).subspan(offset, count);
    }
    // The first address written, or 0 when nothing was.
    uint16_t GetLowAddress() const
    {
        return firstWritten < 0 ? uint16_t{0} : static_cast<uint16_t>(firstWritten);
    }
};

// Page number to page; page 255 is the flat 64 KB address space.
inline constexpr uint8_t kFlatAssembledPage = 255;
using AssembledPageMap = std::map<uint8_t, AssembledPage>;
