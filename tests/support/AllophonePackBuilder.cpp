#include "support/AllophonePackBuilder.h"

#include <fstream>

namespace testsupport
{

namespace
{

void PutLE(std::vector<uint8_t>& bytes, size_t at, uint32_t value, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<uint8_t> BuildAllophonePack(const AllophonePackSpec& spec)
{
    const auto count = static_cast<uint32_t>(spec.allophones.size());
    // The reader takes the blocking time after the end offset with it: 4 bytes more.
    const uint32_t table_end = 12 + 8 * count + 8;
    std::vector<uint8_t> pack(table_end, 0);
    pack[0] = 'A';
    pack[1] = 'P';
    pack[2] = 'C';
    pack[3] = '2';
    PutLE(pack, 4, spec.reportedCount.value_or(static_cast<uint16_t>(count)), 2);
    PutLE(pack, 6, spec.sampleRate, 2);
    uint32_t offset = table_end;
    for (uint32_t i = 0; i < count; ++i)
    {
        PutLE(pack, 12 + 8 * i, offset, 4);
        PutLE(pack, 16 + 8 * i, 100 + i, 4);
        offset += static_cast<uint32_t>(spec.allophones[i].size());
    }
    PutLE(pack, 12 + 8 * count, offset, 4);
    for (const std::vector<uint8_t>& samples : spec.allophones)
        pack.insert(pack.end(), samples.begin(), samples.end());
    return pack;
}

AllophonePackSpec ShortAllophones(uint16_t sample_rate)
{
    AllophonePackSpec spec;
    spec.sampleRate = sample_rate;
    for (uint32_t i = 0; i < 64; ++i)
    {
        std::vector<uint8_t> samples;
        for (uint32_t k = 0; k < i % 7 + 1; ++k)
            samples.push_back(static_cast<uint8_t>(i * 4 + k));
        spec.allophones.push_back(std::move(samples));
    }
    return spec;
}

void SetPackOffset(std::vector<uint8_t>& pack, uint32_t index, uint32_t offset)
{
    PutLE(pack, 12 + 8 * size_t{index}, offset, 4);
}

void WriteAllophonePack(const std::filesystem::path& folder, const std::vector<uint8_t>& pack)
{
    std::ofstream(folder / "sp0256al2.apac", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
}

} // namespace testsupport
