#include "models/KeyboardInput.h"

#include "config/ProfileManager.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"

ControllerSelections PressControllerKeys(const Machine& machine, KeyboardInput& input)
{
    input.effectiveRows = input.baseRows;
    auto press = [&input, &machine](uint16_t code)
    { machine.SetKeyInMatrix(input.effectiveRows, code); };

    ControllerSelections selections = ProfileManager::Get().CopySelectedProfiles();
    for (size_t slot = 0; slot < selections.size(); ++slot)
    {
        const std::optional<ControllerProfile>& profile = selections[slot];
        if (!profile)
            continue;
        const bool keyboard = slot == static_cast<size_t>(ControllerType::keyboard);
        const bool applies = keyboard ? profile->emulatedJoystick == EmulatedJoystick::comcon
                                      : profile->emulatedJoystick != EmulatedJoystick::none;
        if (!applies)
            continue;
        uint32_t word = input.stateWords[slot];
        KeyboardSpooler::ApplyControllerToKeyboard(*profile, word, input.buttonWords[slot], press);
        input.stateWords[slot] = static_cast<uint16_t>(word);
    }
    return selections;
}

uint32_t HeldJoystickDirections(const KeyboardInput& input, const ControllerSelections& selections,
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
