#pragma once

#include <cstdint>
#include <string>

#include "foundation/NameTables.h"

// The settings to apply whenever one particular file is loaded, keyed by the SHA-1 digest of its
// bytes (40 lower-case hex digits). The host attaches the peripherals (bit n is PeripheralId n)
// and applies the controller profile; the display name, model and ambiguity flag are only carried.
struct SnapCustomRecord
{
    std::string digest;
    std::string displayName;
    MachineModel model = MachineModel::none;
    int32_t peripherals = 0;
    std::string profile; // controller profile name; empty for none
    bool ambiguousModel = false;

    bool operator==(const SnapCustomRecord&) const = default;
};
