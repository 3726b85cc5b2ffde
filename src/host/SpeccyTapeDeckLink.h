#pragma once

#include <cstdint>

#include "models/SpeccyTapeDeck.h"

class CassetteDeck;

// The host's join between a Spectrum's ULA port and the host's tape deck: the port reads the EAR
// level through it while a tape plays, its flash loader gets the deck through it, and the ROM's
// SAVE hands it the blocks to capture. One per host, handed to every Spectrum the host makes; it
// follows the deck the host holds (none when the host's deck is not a tape deck).
class SpeccyTapeDeckLink : public SpeccyTapeDeck
{
public:
    void SetDeck(CassetteDeck* deck) { m_deck = deck; }

    bool IsTapeLoaded() const override;
    bool IsPlaying() const override;
    bool IsPaused() const override;
    bool IsRecording() const override;
    bool GetEarLevel() const override;
    bool OnEarRead(SpeccyFlashLoader& loader, uint8_t& value) override;
    // The deck's capture while it records.
    bool AddSavedTAPBlock(uint16_t start, uint16_t length, uint8_t flag) override;

private:
    CassetteDeck* m_deck = nullptr;
};
