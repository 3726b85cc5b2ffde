#pragma once

// Hand-built .tzx images for the tape tests: a header and blocks made of little-endian fields,
// written without any of the reader's code.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tapetest
{

// One little-endian field of a block body: its value and width in bytes.
struct TZXField
{
    uint64_t value;
    int width;
};
inline TZXField B8(uint64_t v)
{
    return {v, 1};
}
inline TZXField W16(uint64_t v)
{
    return {v, 2};
}
inline TZXField T24(uint64_t v)
{
    return {v, 3};
}
inline TZXField D32(uint64_t v)
{
    return {v, 4};
}

// The id, the fields in order, then the tail bytes as they are.
inline std::vector<uint8_t> TZXBlock(uint8_t id, std::initializer_list<TZXField> fields,
                                     const std::string& tail = {})
{
    std::vector<uint8_t> block{id};
    for (const TZXField& field : fields)
        for (int i = 0; i < field.width; ++i)
            block.push_back(static_cast<uint8_t>(field.value >> (8 * i)));
    block.insert(block.end(), tail.begin(), tail.end());
    return block;
}

// "ZXTape!", 0x1A, the version and the blocks one after another.
inline std::vector<uint8_t> TZXImage(const std::vector<std::vector<uint8_t>>& blocks,
                                     uint8_t major = 1, uint8_t minor = 20)
{
    std::vector<uint8_t> image{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, major, minor};
    for (const auto& block : blocks)
        image.insert(image.end(), block.begin(), block.end());
    return image;
}

} // namespace tapetest
