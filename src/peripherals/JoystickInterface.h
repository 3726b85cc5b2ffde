#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/Peripheral.h"

class Machine;

// The Kempston joystick interfaces: the original (id 0) and the Kempston '55' (id 22) share this
// class and differ in their decode and the joystick type they read. A read the decode takes
// (address & mask == 0) gives the directions held on every controller whose profile emulates that
// joystick, active high: bit 0 right, 1 left, 2 down, 3 up, 4 fire.
//
// The original decodes only A5 unless the genuine Issue 4 interface is chosen, which also needs
// A6 and A7 low.
class KempstonJoystick : public Peripheral
{
public:
    KempstonJoystick(Machine& machine, PeripheralId id) : Peripheral(machine, id) {}

    bool IsPageable() const override { return false; }
    bool ReadPort(uint16_t address, uint8_t& value) override;
    void DumpDeviceState(std::vector<std::string>& lines) const override;
};

// The Jupiter ACE's Boldfield joystick interface: any odd port, active high, bit 0 up, 1 down,
// 2 right, 3 left, 5 fire.
class BoldfieldJoystick : public Peripheral
{
public:
    explicit BoldfieldJoystick(Machine& machine)
        : Peripheral(machine, PeripheralId::boldfield_joystick)
    {
    }

    bool IsPageable() const override { return false; }
    bool ReadPort(uint16_t address, uint8_t& value) override;
};
