#include "peripherals/CurrahSpeech.h"

#include "machine/Machine.h"
#include "machine/ROMCache.h"

namespace
{

constexpr uint16_t kROMSize = 0x0800;
constexpr uint16_t kSpeechArea = 0x1000;
constexpr uint16_t kSpeechAreaLength = 0x3000;
constexpr uint16_t kAreaMask = 0xF000;
constexpr uint16_t kIntonationMask = 0xF001;
constexpr uint16_t kNormalIntonationAddress = 0x3000;
constexpr uint16_t kRaisedIntonationAddress = 0x3001;

} // namespace

bool CurrahSpeech::Initialise()
{
    if (!PrepareChip())
        return false;
    ROMImage rom;
    if (!m_machine.GetROMCache().GetROM(static_cast<uint32_t>(RomId::currah_uspeech), rom) ||
        rom.romId == RomId::none || rom.data.empty() || rom.data.size() > kROMSize)
        return false;
    m_romImage = std::move(rom);
    const auto size = static_cast<uint16_t>(m_romImage.data.size());
    MemoryRegion region{.start = 0x0000,
                        .length = kROMSize,
                        .readableLength = size,
                        .writableLength = 0,
                        .readData = m_romImage.data.data(),
                        .writeData = nullptr,
                        .romId = m_romImage.romId,
                        .ramId = RamId::none};
    m_regions.push_back(region);
    region.start = kROMSize;
    m_regions.push_back(region);
    m_regions.push_back({.start = kSpeechArea,
                         .length = kSpeechAreaLength,
                         .readableLength = 0,
                         .writableLength = 0,
                         .readData = nullptr,
                         .writeData = nullptr,
                         .romId = m_romImage.romId,
                         .ramId = RamId::none});
    BecomeReady();
    return true;
}

bool CurrahSpeech::TogglePaging(uint16_t address)
{
    if (address != kPagingAddress)
        return false;
    SetPagedIn(!m_pagedIn);
    return true;
}

bool CurrahSpeech::ReadPort(uint16_t address, uint8_t& value)
{
    if (TogglePaging(address))
        return true;
    if (!m_pagedIn || (address & kAreaMask) != kSpeechArea)
        return false;
    m_chip.CatchUp();
    value = m_chip.GetQueueLength() >= SP0256AL2::kQueueLength ? 1 : 0;
    return true;
}

bool CurrahSpeech::WritePort(uint16_t address, uint8_t value)
{
    if (TogglePaging(address))
        return true;
    if (!m_pagedIn)
        return false;
    if ((address & kAreaMask) == kSpeechArea)
    {
        m_chip.CatchUp();
        m_chip.WriteAllophone(value, false);
        return true;
    }
    switch (address & kIntonationMask)
    {
    case kNormalIntonationAddress:
        m_chip.SetIntonation(SP0256AL2::kNormalIntonation);
        return true;
    case kRaisedIntonationAddress:
        m_chip.SetIntonation(SP0256AL2::kRaisedIntonation);
        return true;
    default:
        return false;
    }
}
