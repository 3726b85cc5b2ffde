#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/NameTables.h"
#include "machine/KeyboardInput.h"

class Machine;

// The controller keys as each model names them. The record of the keys held lies below the
// devices that read it (machine/KeyboardInput.h); resolving a key name needs the models' key
// tables, so it is done here.

// The key code of a controller key name on the model, in its family's key names (the Spectrums',
// the ZX80/ZX81's or the Jupiter ACE's); 127 for a name the model lacks.
uint16_t ControllerKeyCode(MachineModel model, std::string_view name);

// Starts the effective rows afresh from the base rows and presses, through the machine's own key
// matrix, the keys of every selected profile that maps its controller onto keys (the keyboard's
// own slot only for a Comcon). The selections are copied once, since other hosts' loads may change
// the shared ones while this machine runs, and returned for the joystick tables.
ControllerSelections PressControllerKeys(const Machine& machine, KeyboardInput& input);
