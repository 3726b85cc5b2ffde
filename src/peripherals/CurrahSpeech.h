#pragma once

#include <cstdint>

#include "peripherals/SpeechBox.h"

class Machine;

// The Currah MicroSpeech for the Spectrum 16K/48K: an SP0256-AL2 behind a 2 KB ROM. The box
// watches the memory bus: every read or write of $0038 (the interrupt routine's first fetch among
// them) pages the ROM in or out, at $0000 with a mirror at $0800. While paged in, $1000-$1FFF
// take codes and read 1 while two codes wait, and writes to $3000 and $3001 (A0 and A12-A15
// decoded) set the normal and the raised intonation.
class CurrahSpeech : public SpeechBox
{
public:
    static constexpr uint16_t kPagingAddress = 0x0038;

    explicit CurrahSpeech(Machine& machine, AllophonePack& pack = AllophonePack::Get())
        : SpeechBox(machine, PeripheralId::currah_microspeech, pack)
    {
    }

    bool IsPageable() const override { return true; }
    bool RequiresHardResetOnAttachDetach() const override { return true; }
    bool Initialise() override;
    // Called with the address of every memory read (after the byte was read) and write, and
    // with port addresses by the port polls.
    bool ReadPort(uint16_t address, uint8_t& value) override;
    bool WritePort(uint16_t address, uint8_t value) override;

private:
    // Inverts the paging on an access of $0038; true when it did.
    bool TogglePaging(uint16_t address);
};
