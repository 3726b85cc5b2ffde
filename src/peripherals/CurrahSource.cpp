#include "peripherals/CurrahSource.h"

#include "machine/Machine.h"

namespace
{

constexpr uint16_t kToggleAddress = 0x2BAE;
constexpr uint16_t kCurrahSourceROMSpan = 0x2000;

} // namespace

CurrahSource::CurrahSource(Machine& machine) : Peripheral(machine, PeripheralId::currah_microsource)
{
}

bool CurrahSource::Initialise()
{
    if (!TakeROMFromCache(RomId::currah_usource, kCurrahSourceROMSpan))
        return false;
    for (const uint16_t start : {uint16_t{0x0000}, kCurrahSourceROMSpan})
        m_regions.push_back(ROMRegion(start, kCurrahSourceROMSpan));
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
