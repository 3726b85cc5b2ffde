#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/Beeper.h"
#include "machine/Peripheral.h"

class Machine;

// Cheetah's SpecDrum: an 8-bit DAC on every port with address bit 5 clear. The byte written is the
// level of its sound output (128 is silence) from the T-state of the write on.
class CheetahSpecDrum : public Peripheral
{
public:
    explicit CheetahSpecDrum(Machine& machine);
    ~CheetahSpecDrum() override;

    bool IsPageable() const override { return false; }
    bool Initialise() override;
    void Reset() override;
    bool WritePort(uint16_t address, uint8_t value) override;
    void DumpDeviceState(std::vector<std::string>& lines) const override;

    uint8_t GetDACValue() const { return m_dacValue; }
    const Beeper& GetOutput() const { return m_output; }

private:
    Beeper m_output;
    uint8_t m_dacValue = 0;
    bool m_outputAdded = false;
};
