#pragma once

#include "tape/CassetteTape.h"

// The parser of .wav files: an audio recording of a tape (PCM 8 or 16 bits, or A-law; one or two
// channels) read by WAVParser and turned into one block of 8-bit mono samples. Each sample plays
// as one pulse of clock / rate T-states (integer division), high from 0x80 up.
class CassetteTapeWAV : public CassetteTape
{
public:
    using CassetteTape::CassetteTape;

    [[nodiscard]] TQError Parse() override;
};
