#include "tape/CassetteBlock.h"

namespace CassetteBlock
{

std::string JupiterTAPBlock::GetFileName() const
{
    // Byte 0 is the file type, bytes 1-10 the name.
    constexpr size_t kNameEnd = 11;
    if (dataFlag != 0 || bytes.size() < kNameEnd)
        return {};
    return std::string(bytes.begin() + 1, bytes.begin() + kNameEnd);
}

uint8_t TZXGeneralisedDataBlock::BitsPerSymbol(uint16_t alphabet_size)
{
    const uint32_t size = alphabet_size == 0 ? 256u : alphabet_size;
    uint8_t bits = 0;
    while ((1u << bits) < size)
        ++bits;
    return bits;
}

std::vector<std::string> TZXMessageBlock::SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find('\r', start);
        if (end == std::string_view::npos)
        {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace CassetteBlock
