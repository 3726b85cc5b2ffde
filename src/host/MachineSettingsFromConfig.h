#pragma once

#include <span>
#include <string_view>

#include "config/ConfigKeys.h"
#include "machine/MachineSettings.h"

class SnippetStore;
struct ConfigValues;

// One field of the machine's settings and the configuration key it is taken from.
struct MachineSettingsKey
{
    std::string_view key;
    void (*store)(MachineSettings& settings, const ConfigValue& value);
};

// Every key the machine's settings take, one row each (the snippets come from the snippet store).
std::span<const MachineSettingsKey> GetMachineSettingsKeys();

// The settings a machine runs with, as the settings and the snippet store hold them now.
MachineSettings MakeMachineSettings(const ConfigValues& config, const SnippetStore& snippets);
