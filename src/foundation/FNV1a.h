#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/PageDescriptor.h"

// 64-bit FNV-1a, the hash the program uses for names and locations in its hash tables: each byte
// is XORed into the value, which is then multiplied by the FNV prime.
namespace utils
{

inline constexpr uint64_t kFNV1aOffsetBasis = 0xCBF29CE484222325ull;
inline constexpr uint64_t kFNV1aPrime = 0x100000001B3ull;

constexpr uint64_t FNV1a64(const uint8_t* bytes, size_t size, uint64_t hash = kFNV1aOffsetBasis)
{
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= bytes[i];
        hash *= kFNV1aPrime;
    }
    return hash;
}

constexpr uint64_t FNV1a64(std::string_view text)
{
    uint64_t hash = kFNV1aOffsetBasis;
    for (const char c : text)
    {
        hash ^= static_cast<uint8_t>(c);
        hash *= kFNV1aPrime;
    }
    return hash;
}

// Hash of a location's four bytes: the address low byte first, then the RAM page and the ROM id.
constexpr uint64_t FNV1a64(const PageDescriptor& location)
{
    const uint8_t bytes[4] = {
        static_cast<uint8_t>(location.address & 0xFF), static_cast<uint8_t>(location.address >> 8),
        static_cast<uint8_t>(location.ram_page), static_cast<uint8_t>(location.rom_id)};
    return FNV1a64(bytes, sizeof bytes);
}

// Function objects for the standard unordered containers.
struct NameHash
{
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return static_cast<size_t>(FNV1a64(name)); }
};

struct PageDescriptorHash
{
    size_t operator()(const PageDescriptor& location) const
    {
        return static_cast<size_t>(FNV1a64(location));
    }
};

} // namespace utils
