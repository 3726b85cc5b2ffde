#pragma once

#include <cstdint>
#include <string>

// The user's choices for one ROM image (one record per RomId): a replacement image file and a
// symbol and listing file. The ROM cache takes the image from romFile when useROM is set and the
// name is not empty; the symbol and listing fields are only carried for the windowed program.
struct ROMSettings
{
    std::string romFile; // paths, UTF-8
    std::string symbolFile;
    std::string listingFile;
    int32_t symbolType = 0;
    bool useROM = false;
    bool useSymbol = false;
    bool useListing = false;
    bool changed = false; // the record is to be written back

    bool operator==(const ROMSettings&) const = default;
};
