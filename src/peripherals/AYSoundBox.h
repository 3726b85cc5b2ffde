#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/Peripheral.h"
#include "peripherals/AY8912.h"
#include "peripherals/PortDecode.h"

class Machine;

// What tells the AY boxes apart: the chip's clock and generator step (floor(clock / 44,100) x
// 65,536) and the three decodes of register read, register select and data write.
struct AYBoxSpec
{
    PeripheralId id;
    uint32_t clock;
    uint32_t step;
    PortDecode read;
    PortDecode select;
    PortDecode write;
};

// The row of a box; null for an id that is no AY box.
const AYBoxSpec* FindAYBoxSpec(PeripheralId id);

// An add-on (or built-in) AY-3-8912 behind a pair of ports. The box owns its chip, which is one of
// the machine's sound sources for as long as the box lives. Select keeps the whole byte written;
// a data write reaches the selected register at the machine's T-state in the frame; a read gives
// the selected register through the chip's read rule.
class AYSoundBox : public Peripheral
{
public:
    ~AYSoundBox() override;

    bool IsPageable() const override { return false; }
    void Reset() override { m_chip.Reset(); }
    bool ReadPort(uint16_t address, uint8_t& value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
    void DumpDeviceState(std::vector<std::string>& lines) const override
    {
        m_chip.DumpState(lines);
    }

    AY8912& GetChip() { return m_chip; }
    const AY8912& GetChip() const { return m_chip; }
    const AYBoxSpec& GetSpec() const { return m_spec; }

protected:
    AYSoundBox(Machine& machine, PeripheralId id);

private:
    const AYBoxSpec& m_spec;
    AY8912 m_chip;
};

// The Spectrum 128's own sound chip ($FFFD select and read, $BFFD write); also the built-in chip
// of the 128K models, which they own outside the device slots.
class ZX128AY : public AYSoundBox
{
public:
    explicit ZX128AY(Machine& machine) : AYSoundBox(machine, PeripheralId::zx128_ay) {}
};

// The Didaktik Melodik: the 128's AY ports on a 48K.
class DidaktikMelodik : public AYSoundBox
{
public:
    explicit DidaktikMelodik(Machine& machine) : AYSoundBox(machine, PeripheralId::didaktik_melodik)
    {
    }
};

// DK'Tronics' three-channel sound: write-only ports $3F (select) and $5F (data).
class DK3ChannelSound : public AYSoundBox
{
public:
    explicit DK3ChannelSound(Machine& machine)
        : AYSoundBox(machine, PeripheralId::dk_3_channel_sound)
    {
    }
};

// The EME sound box: $FD select, $FF data and read.
class EMESoundBox : public AYSoundBox
{
public:
    explicit EMESoundBox(Machine& machine) : AYSoundBox(machine, PeripheralId::eme_soundbox) {}
};

// Brannock's AY interface, decoded by address lines A5 and A1 alone.
class BrannockAY : public AYSoundBox
{
public:
    explicit BrannockAY(Machine& machine) : AYSoundBox(machine, PeripheralId::brannock_ay) {}
};

// The Quicksilva sound board, at $7FFE and $7FFF.
class QSSoundBoard : public AYSoundBox
{
public:
    explicit QSSoundBoard(Machine& machine) : AYSoundBox(machine, PeripheralId::qs_soundboard) {}
};

// The Fuller Box: the DK'Tronics ports, a register read at $003F, and a joystick at $007F whose
// bits are active low (0 up, 1 down, 2 left, 3 right, 7 fire).
class FullerBox : public AYSoundBox
{
public:
    static constexpr uint16_t kJoystickPort = 0x007F;

    explicit FullerBox(Machine& machine) : AYSoundBox(machine, PeripheralId::fuller_box) {}

    bool ReadPort(uint16_t address, uint8_t& value) override;
};
