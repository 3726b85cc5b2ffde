#pragma once

#include "machine/MachineSettings.h"

class Config;

// The settings a machine runs with, as the configuration holds them now.
MachineSettings MakeMachineSettings(const Config& config);
