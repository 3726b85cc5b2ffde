#pragma once

#include <cstdint>

#include "foundation/NameTables.h"

// One overlay of the Z80 address space, owned by a model or by a device. Only whole 1 KB pages take
// part in the page maps: length / 1024 pages from start, wrapping past 0xFFFF to page 0. A region
// with read data provides at least length bytes there, one with write data accepts length bytes;
// mirrors are separate regions over the same data.
struct MemoryRegion
{
    uint16_t start = 0;
    uint16_t length = 0;
    uint16_t readableLength = 0;       // bytes behind readData, as reported by the dumps
    uint16_t writableLength = 0;       // bytes behind writeData
    const uint8_t* readData = nullptr; // null: reads give 0xFF
    uint8_t* writeData = nullptr;      // null: writes are dropped (read-only pages)
    RomId romId = RomId::none;
    RamId ramId = RamId::none;

    bool operator==(const MemoryRegion&) const = default;
};

// The address-space shape a model reports. The flat models write only the first two fields, so the
// caller initialises the record.
struct MemoryLayout
{
    uint16_t lowestAddress = 0;
    uint16_t highestAddress = 0;
    uint16_t pagedWindowStart = 0;
    uint16_t pagedWindowSize = 0;
    uint8_t currentRAMPage = 0;
    uint8_t ramPageCount = 0;
};
