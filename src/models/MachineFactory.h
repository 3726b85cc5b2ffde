#pragma once

#include <memory>

#include "foundation/NameTables.h"

class HostServices;
class Machine;
class SpeccyTapeDeck;
struct MachineSettings;

// The machine factory: a new, not yet initialised machine of the model for the host, or null when
// the model is not part of this build, running with the settings. The models of this build are the
// rows of one table in MachineFactory.cpp; a new model is its class and one row there. The host
// knows the models only through this.
std::unique_ptr<Machine> MakeMachine(MachineModel model, HostServices* host,
                                     const MachineSettings& settings);

// Whether this build has a class for the model; MakeMachine answers null for the others.
bool IsMachineBuilt(MachineModel model);

// Joins the host's tape deck to a machine whose ULA plays tapes; the other models ignore it.
void ConnectTapeDeck(Machine& machine, SpeccyTapeDeck* deck);
