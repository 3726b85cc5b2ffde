#pragma once

#include <cstdint>
#include <vector>

#include "foundation/NameTables.h"

// One ROM image, as held by a machine, a ROM-carrying device and the ROM cache.
struct ROMImage
{
    std::vector<uint8_t> data; // empty while not loaded
    RomId romId = RomId::none;
    bool custom = false; // came from a user-chosen file or from a snapshot
};
