#pragma once

#include <cstdint>

#include "machine/Peripheral.h"

class Machine;

// Currah's MicroSource: an 8 KB ROM over $0000-$1FFF and again over $2000-$3FFF, switched in and
// out by every access to $2BAE, a memory read or write (the Spectrum's bus shows it every access)
// or a port read.
class CurrahSource : public Peripheral
{
public:
    explicit CurrahSource(Machine& machine);

    bool IsPageable() const override { return true; }
    // False, so that the device is not attached, when the ROM cache has no MicroSource ROM.
    bool Initialise() override;
    void Reset() override { m_pagedIn = false; }
    bool ReadPort(uint16_t address, uint8_t& value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
    bool RequiresHardResetOnAttachDetach() const override { return true; }

private:
    bool Toggle(uint16_t address);
};
