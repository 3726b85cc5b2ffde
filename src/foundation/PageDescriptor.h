#pragma once

#include <cstdint>

#include "foundation/NameTables.h"

// An address inside a named RAM page or ROM image; none in an id means "whatever is mapped there".
struct PageDescriptor
{
    uint16_t address = 0;
    RamId ram_page = RamId::none;
    RomId rom_id = RomId::none;

    bool operator==(const PageDescriptor&) const = default;
};
