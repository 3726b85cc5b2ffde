#pragma once

#include <cstdint>

#include "machine/Peripheral.h"

class Machine;

// The Kempston mouse interface: three read-only ports decoded by A5, A8, A9 and A10. X at $FBDF,
// Y at $FFDF (counting up as the mouse moves away from the user, hence the machine's Y negated),
// the buttons at $FADF, active low: bit 1 the first button, bit 0 the second.
class KempstonMouse : public Peripheral
{
public:
    explicit KempstonMouse(Machine& machine) : Peripheral(machine, PeripheralId::kempston_mouse) {}

    bool IsPageable() const override { return false; }
    bool RequiresHardResetOnAttachDetach() const override { return true; }
    bool ReadPort(uint16_t address, uint8_t& value) override;
};
