#pragma once

#include <cstdint>

class SpeccyFlashLoader;

// What a Spectrum's ULA port needs of the host's tape deck and of the flash loader that watches
// it: the EAR level while a tape plays, the loader's chance to finish a loading step itself, and
// the deck's capture of a block the ROM is saving. The deck and the loader live beside the models,
// so the host hands the machine an object that joins them (Speccy::SetTapeDeck).
class SpeccyTapeDeck
{
public:
    virtual ~SpeccyTapeDeck() = default;

    virtual bool IsTapeLoaded() const = 0;
    // Playing: neither stopped nor recording. Paused is separate.
    virtual bool IsPlaying() const = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsRecording() const = 0;
    virtual bool GetEarLevel() const = 0;

    // Called on every ULA read while a tape is loaded: hands the read to the machine's flash
    // loader with the deck. True when the loader answered it and value is the port's answer.
    virtual bool OnEarRead(SpeccyFlashLoader& loader, uint8_t& value) = 0;

    // Captures length bytes from start as a saved block (flag 0 header, 1 data); false when the
    // deck does not take it (not recording, nothing to save).
    virtual bool AddSavedTAPBlock(uint16_t start, uint16_t length, uint8_t flag) = 0;
};
