#include "peripherals/CurrahSpeech.h"

#include "machine/Machine.h"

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
    if (!TakeROMFromCache(RomId::currah_uspeech, kROMSize))
        return false;
    m_regions.push_back(ROMRegion(0x0000, kROMSize));
    m_regions.push_back(ROMRegion(kROMSize, kROMSize));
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
