#pragma once

// Allophone packs made by the tests: the chip plays recorded samples, and no pack file comes with
// the test material, so the tests write their own in the pack format.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace testsupport
{

struct AllophonePackSpec
{
    // The samples of each allophone in order; the table has one entry per allophone.
    std::vector<std::vector<uint8_t>> allophones;
    uint16_t sampleRate = 44'100;
    // The count the header reports; the number of allophones when not given.
    std::optional<uint16_t> reportedCount;
};

// The header, the offset table (blocking time of allophone i = 100 + i), the end offset and the
// samples one after another.
std::vector<uint8_t> BuildAllophonePack(const AllophonePackSpec& spec);

// 64 allophones, allophone i holding i % 7 + 1 samples of value (i * 4 + k) & 0xFF, k the index.
AllophonePackSpec ShortAllophones(uint16_t sample_rate = 44'100);

// Offset i of the table (0 .. N, N the end offset), little-endian at 12 + 8i.
void SetPackOffset(std::vector<uint8_t>& pack, uint32_t index, uint32_t offset);

// Writes the bytes as "sp0256al2.apac" into the folder.
void WriteAllophonePack(const std::filesystem::path& folder, const std::vector<uint8_t>& pack);

} // namespace testsupport
