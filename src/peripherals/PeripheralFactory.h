#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "machine/Peripheral.h"

class Machine;

// The device factory: a ready device of the type the id names, owned by the caller, or null when
// the id names no device, the device type is not part of this build, or the device fails to
// initialise (a ROM or a speech pack it cannot get). The option is the microdrive count for
// Interface 1 and the Multiface model for the Multiface; the other devices ignore it.
//
// The devices of this build are the rows of one table in PeripheralFactory.cpp; a new device type
// is its class and one row there. Machine::SetPeripheral reaches the factory through the host
// (HostServices::CreatePeripheral), because the machine layer lies below the devices.
std::unique_ptr<Peripheral> CreatePeripheral(Machine& machine, PeripheralId id,
                                             std::optional<int32_t> option = std::nullopt);

// Whether this build has a device class for the id; the factory answers null for the others.
bool IsPeripheralBuilt(PeripheralId id);
