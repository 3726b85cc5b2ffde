/*
 * Turns the state of the selected controllers into pressed keys for one machine. The host copies
 * the selected profiles, with key names resolved through the model's family, and each applicable
 * profile then presses its codes into the effective rows through the machine's own matrix.
 */
#include "models/ControllerKeys.h"

#include "foundation/ModelTraits.h"
#include "machine/HostServices.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"
#include "tools/JupiterKeys.h"
#include "tools/SpectrumKeys.h"
#include "tools/ZX81Keys.h"

uint16_t ControllerKeyCode(MachineModel model, std::string_view name)
{
    switch (Traits(model).family)
    {
    case ModelFamily::spectrum:
        return utils::KeyCodeFromName(name);
    case ModelFamily::zx8x:
        return zx81utils::KeyCodeFromName(name);
    default:
        return jupiterutils::KeyCodeFromName(name);
    }
}

ControllerSelections PressControllerKeys(const Machine& machine, KeyboardInput& input)
{
    // Copied before the host check, so without a host the rows still hold the plain keyboard.
    input.effectiveRows = input.baseRows;
    auto press = [&input, &machine](uint16_t code)
    { machine.SetKeyInMatrix(input.effectiveRows, code); };

    const MachineModel model = machine.GetModel();
    HostServices* host = machine.GetHost();
    if (host == nullptr)
        return {};
    ControllerSelections selections = host->CopySelectedProfiles(
        model, [model](std::string_view name) { return ControllerKeyCode(model, name); });
    for (size_t slot = 0; slot < selections.size(); ++slot)
    {
        const std::optional<ControllerProfile>& profile = selections[slot];
        if (!profile)
            continue;
        const bool keyboard = slot == static_cast<size_t>(ControllerType::keyboard);
        // The other slots take part with any emulated joystick except none.
        const bool applies = keyboard ? profile->emulatedJoystick == EmulatedJoystick::comcon
                                      : profile->emulatedJoystick != EmulatedJoystick::none;
        if (!applies)
            continue;
        // The spooler works on a 32-bit local; only its low 16 bits are kept in the slot for the
        // next call.
        uint32_t word = input.stateWords[slot];
        KeyboardSpooler::ApplyControllerToKeyboard(*profile, word, input.buttonWords[slot], press);
        input.stateWords[slot] = static_cast<uint16_t>(word);
    }
    return selections;
}
