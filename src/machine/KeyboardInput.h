#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "foundation/ControllerProfile.h"
#include "foundation/NameTables.h"

// The host's record of the keys and controllers held down, which the models' keyboard ports read
// through the machine's keyboard-input pointer. Row i of a matrix answers address line A(8 + i);
// a set bit is a key held. The base rows are the keys the user holds; a keyboard read rebuilds the
// effective rows from them plus the keys pressed on behalf of controllers. Whoever changes any of
// it increases the change count, so that a model may keep what it worked out from the last one.
struct KeyboardInput
{
    std::array<uint8_t, 8> baseRows{};
    std::array<uint8_t, 8> effectiveRows{};
    uint32_t changeCount = 0;
    // Per ControllerType: bit 0 left, 1 right, 2 up, 3 down, 4 fire; the keyboard's word also
    // carries the extended keys in bits 6-14.
    std::array<uint16_t, kControllerTypeCount> stateWords{};
    std::array<uint32_t, kControllerTypeCount> buttonWords{};
};

// The controller profile selected for each ControllerType, if any.
using ControllerSelections = std::array<std::optional<ControllerProfile>, kControllerTypeCount>;

// The directions held (bit 0 left ... bit 4 fire) on every controller emulating the joystick.
inline uint32_t HeldJoystickDirections(const KeyboardInput& input,
                                       const ControllerSelections& selections,
                                       EmulatedJoystick joystick)
{
    uint32_t word = 0;
    for (size_t slot = 0; slot < selections.size(); ++slot)
    {
        const std::optional<ControllerProfile>& profile = selections[slot];
        if (profile && profile->emulatedJoystick == joystick)
            word |= input.stateWords[slot];
    }
    return word;
}
