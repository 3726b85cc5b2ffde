#include "host/SpeccyTapeDeckLink.h"

#include "models/SpeccyFlashLoader.h"
#include "tape/CassetteDeck.h"

bool SpeccyTapeDeckLink::IsTapeLoaded() const
{
    return m_deck != nullptr && m_deck->IsLoaded();
}

bool SpeccyTapeDeckLink::IsPlaying() const
{
    return m_deck != nullptr && m_deck->IsPlaying();
}

bool SpeccyTapeDeckLink::IsPaused() const
{
    return m_deck != nullptr && m_deck->IsPaused();
}

bool SpeccyTapeDeckLink::IsRecording() const
{
    return m_deck != nullptr && m_deck->IsRecording();
}

bool SpeccyTapeDeckLink::GetEarLevel() const
{
    return m_deck != nullptr && m_deck->GetLevel();
}

bool SpeccyTapeDeckLink::OnEarRead(SpeccyFlashLoader& loader, uint8_t& value)
{
    return m_deck != nullptr && loader.OnEarRead(*m_deck, value);
}

bool SpeccyTapeDeckLink::AddSavedTAPBlock(uint16_t start, uint16_t length, uint8_t flag)
{
    return m_deck != nullptr && m_deck->AddSavedTAPBlock(start, length, flag != 0);
}
