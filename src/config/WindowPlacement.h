#pragma once

#include <cstdint>

// Where the windowed program last put one of its fifteen windows. This program only carries the
// records between the database and the configuration.
struct WindowPlacement
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t state = 1;
    bool loaded = false;  // the record came from the database
    bool changed = false; // the record is to be written back

    bool operator==(const WindowPlacement&) const = default;
};

inline constexpr int kWindowPlacementCount = 15;
