#include "peripherals/Interface2.h"

#include "foundation/NameTables.h"
#include "machine/Machine.h"

namespace
{

constexpr uint16_t kCartridgeSize = 0x4000;

} // namespace

Interface2::Interface2(Machine& machine) : Peripheral(machine, PeripheralId::interface2)
{
    m_romImage.data.assign(kCartridgeSize, 0x00);
    m_romImage.romId = RomId::interface2;
    m_regions.push_back({.start = 0x0000,
                         .length = kCartridgeSize,
                         .readableLength = kCartridgeSize,
                         .writableLength = 0,
                         .readData = m_romImage.data.data(),
                         .writeData = nullptr,
                         .romId = RomId::interface2,
                         .ramId = RamId::none});
}
