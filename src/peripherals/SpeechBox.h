#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/Peripheral.h"
#include "peripherals/PortDecode.h"
#include "peripherals/SP0256AL2.h"

class Machine;

// What tells the port-decoded speech boxes apart: the status port with its busy value, the code
// port, a port taken without effect, and whether codes are strobed through bit 6.
struct SpeechBoxSpec
{
    PeripheralId id;
    PortDecode status;
    PortDecode code;
    PortDecode ignored;
    uint8_t (*statusValue)(const SP0256AL2& chip);
    bool strobed;
};

// The row of a box; null for an id that is no port-decoded speech box.
const SpeechBoxSpec* FindSpeechBoxSpec(PeripheralId id);

// An add-on carrying an SP0256-AL2 speech chip. The box owns its chip, which becomes one of the
// machine's sound sources once the box is ready; it cannot be made ready without an allophone
// pack. Every status read and code write first brings the chip up to the CPU's moment.
class SpeechBox : public Peripheral
{
public:
    ~SpeechBox() override;

    bool Initialise() override;
    void Reset() override { m_chip.Reset(); }
    void DumpDeviceState(std::vector<std::string>& lines) const override
    {
        m_chip.DumpState(lines);
    }

    SP0256AL2& GetChip() { return m_chip; }
    const SP0256AL2& GetChip() const { return m_chip; }

protected:
    SpeechBox(Machine& machine, PeripheralId id, AllophonePack& pack);

    // Loads the pack and sets the normal intonation; false when there is no pack to play.
    bool PrepareChip();
    // Adds the chip to the machine's sound sources and marks the box ready.
    void BecomeReady();

    SP0256AL2 m_chip;
};

// The speech boxes decoded by port alone, each a row of one table.
class PortSpeechBox : public SpeechBox
{
public:
    bool IsPageable() const override { return false; }
    bool ReadPort(uint16_t address, uint8_t& value) override;
    bool WritePort(uint16_t address, uint8_t value) override;

protected:
    PortSpeechBox(Machine& machine, PeripheralId id, AllophonePack& pack);

private:
    const SpeechBoxSpec& m_spec;
};

// Big Mouth on the Jupiter ACE: codes at $0043, strobed through bit 6; $0045 reads 1 once the
// chip has fallen silent with nothing queued; $0047 is taken and does nothing.
class BigMouth : public PortSpeechBox
{
public:
    explicit BigMouth(Machine& machine, AllophonePack& pack = AllophonePack::Get())
        : PortSpeechBox(machine, PeripheralId::big_mouth, pack)
    {
    }
};

// DK'Tronics' speech synthesiser: $007F both ways, bit 7 set while two codes wait.
class DKSpeechSynth : public PortSpeechBox
{
public:
    explicit DKSpeechSynth(Machine& machine, AllophonePack& pack = AllophonePack::Get())
        : PortSpeechBox(machine, PeripheralId::dk_speech_synth, pack)
    {
    }
};

// The Fuller Orator: codes at low byte $9F, bit 7 of low byte $BF set while there is room.
class FullerOrator : public PortSpeechBox
{
public:
    explicit FullerOrator(Machine& machine, AllophonePack& pack = AllophonePack::Get())
        : PortSpeechBox(machine, PeripheralId::fuller_orator, pack)
    {
    }
};
