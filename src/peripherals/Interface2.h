#pragma once

#include "machine/Peripheral.h"

class Machine;

// Sinclair's ZX Interface 2: a cartridge port whose ROM, once a cartridge is in, replaces the
// machine's ROM at $0000-$3FFF. Without a cartridge the 16 KB image is all zero bytes; the device
// answers no port (its joystick ports are plain key presses on the keyboard matrix).
class Interface2 : public Peripheral
{
public:
    explicit Interface2(Machine& machine);

    bool IsPageable() const override { return true; }
};
