#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The size rule of ZX80 and ZX81 program images: more than 10 bytes and less than 32 KB. The
// refusal's text, or nothing for a size within the rule.
inline std::optional<std::string> ZX8xImageSizeProblem(uint64_t size)
{
    if (size <= 10)
        return "The snapshot is smaller than expected at " + std::to_string(size) +
               " bytes in size.";
    if (size >= 0x8000)
        return "The snapshot is larger than expected at " + std::to_string(size) +
               " bytes in size.";
    return std::nullopt;
}

// The little-endian word at the offset of an image; an image of 11 or 12 bytes passes the size
// rule but ends inside E_LINE, whose missing bytes then read as 0.
inline uint16_t ZX8xImageWord(std::span<const uint8_t> image, uint64_t offset)
{
    const uint16_t low = offset < image.size() ? image[offset] : 0;
    const uint16_t high = offset + 1 < image.size() ? image[offset + 1] : 0;
    return static_cast<uint16_t>(low | (high << 8));
}
