#include <optional>
#include <vector>

#include "FuzzEntries.h"
#include "foundation/IntelHex.h"

void fuzzentry::IntelHex(Bytes bytes)
{
    std::vector<uint8_t> out;
    std::optional<uint16_t> start;
    static_cast<void>(utils::DecodeIntelHex(memview(bytes), out, start));
}
