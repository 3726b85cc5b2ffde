#include "peripherals/CurrahSource.h"

#include "machine/Machine.h"
#include "machine/ROMCache.h"

namespace
{

constexpr uint16_t kToggleAddress = 0x2BAE;
constexpr uint16_t kROMSpan = 0x2000;

} // namespace

CurrahSource::CurrahSource(Machine& machine) : Peripheral(machine, PeripheralId::currah_microsource)
{
}

bool CurrahSource::Initialise()
{
    ROMImage rom;
    if (!m_machine.GetROMCache().GetROM(static_cast<uint32_t>(RomId::currah_usource), rom) ||
        rom.romId == RomId::none || rom.data.empty() || rom.data.size() > kROMSpan)
        return false;
    m_romImage = std::move(rom);
    const auto size = static_cast<uint16_t>(m_romImage.data.size());
    for (const uint16_t start : {uint16_t{0x0000}, kROMSpan})
        m_regions.push_back({.start = start,
                             .length = kROMSpan,
                             .readableLength = size,
                             .writableLength = 0,
                             .readData = m_romImage.data.data(),
                             .writeData = nullptr,
                             .romId = RomId::currah_usource,
                             .ramId = RamId::none});
    m_ready = true;
    return true;
}

bool CurrahSource::Toggle(uint16_t address)
{
    if (address != kToggleAddress)
        return false;
    SetPagedIn(!m_pagedIn);
    return true;
}

bool CurrahSource::ReadPort(uint16_t address, uint8_t& /*value*/)
{
    return Toggle(address);
}

bool CurrahSource::WritePort(uint16_t address, uint8_t /*value*/)
{
    return Toggle(address);
}
