#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/Peripheral.h"

class Machine;

// The ETI colour interface for the Jupiter ACE. It watches every memory write: a write to $2700
// with bit 7 set latches a colour (paper from bits 4-6, ink from bits 0-2), and a write into the
// character screen ($2400-$26FF) gives that cell the latched colour in the display's attributes.
// Detached, it leaves the display white on black.
class ETIColourVideo : public Peripheral
{
public:
    explicit ETIColourVideo(Machine& machine);

    bool IsPageable() const override { return false; }
    // Takes the CPU's memory writes, not port writes.
    bool WritePort(uint16_t address, uint8_t value) override;
    void DumpDeviceState(std::vector<std::string>& lines) const override;
    void OnDetach() override;

    // The latched colour as a display attribute: ink bits 0-2, paper bits 3-5.
    uint8_t GetLatchedColour() const { return m_latchedColour; }

private:
    void FillAttributes(uint8_t attribute);

    uint8_t m_latchedColour = 4;
};
