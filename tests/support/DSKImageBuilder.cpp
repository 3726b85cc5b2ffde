#include "support/DSKImageBuilder.h"

#include <algorithm>
#include <string>

namespace testsupport
{

uint8_t SectorByte(uint8_t track, uint8_t side, uint8_t r, uint32_t index)
{
    return static_cast<uint8_t>(track * 7 + side * 101 + r * 13 + index);
}

namespace
{

size_t TrackSize(const DSKLayout& layout)
{
    return 256 + static_cast<size_t>(layout.sectors) * (size_t{128} << layout.n);
}

} // namespace

size_t SectorOffset(const DSKLayout& layout, uint8_t track, uint8_t side, uint8_t r)
{
    const size_t block = static_cast<size_t>(track) * layout.sides + side;
    return 256 + block * TrackSize(layout) + 256 +
           static_cast<size_t>(r - layout.firstR) * (size_t{128} << layout.n);
}

std::vector<uint8_t> BuildStandardDSK(const DSKLayout& layout)
{
    const size_t track_size = TrackSize(layout);
    std::vector<uint8_t> image(256, 0);
    const std::string signature = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::copy(signature.begin(), signature.end(), image.begin());
    image[48] = layout.tracks;
    image[49] = layout.sides;
    image[50] = static_cast<uint8_t>(track_size);
    image[51] = static_cast<uint8_t>(track_size >> 8);
    for (uint8_t track = 0; track < layout.tracks; ++track)
    {
        for (uint8_t side = 0; side < layout.sides; ++side)
        {
            std::vector<uint8_t> block(track_size, 0);
            const std::string info = "Track-Info\r\n";
            std::copy(info.begin(), info.end(), block.begin());
            block[16] = track;
            block[17] = side;
            block[20] = layout.n;
            block[21] = layout.sectors;
            block[22] = 0x2A;
            block[23] = layout.filler;
            const size_t size = size_t{128} << layout.n;
            for (uint8_t g = 0; g < layout.sectors; ++g)
            {
                const auto r = static_cast<uint8_t>(layout.firstR + g);
                uint8_t* entry = &block[24 + 8 * g];
                entry[0] = track;
                entry[1] = side;
                entry[2] = r;
                entry[3] = layout.n;
                for (uint32_t i = 0; i < size; ++i)
                    block[256 + g * size + i] = SectorByte(track, side, r, i);
            }
            image.insert(image.end(), block.begin(), block.end());
        }
    }
    return image;
}

} // namespace testsupport
