#pragma once

#include <cstdint>
#include <string>

// One memory tab of the windowed program's debugger, kept by tab number (1 or more). A fresh
// record is marked changed so that a tab made in a run reaches the database.
struct DebugMemoryTabRecord
{
    std::string tabName;
    std::string expression;
    std::string findData;
    std::string replaceData;
    std::string count;
    uint16_t address = 0;
    bool follow = false;
    bool changed = true;

    bool operator==(const DebugMemoryTabRecord&) const = default;
};
