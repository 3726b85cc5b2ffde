// Controller key names resolved for the model that reads them, and the keys a profile then
// presses through the model's keyboard matrix.

#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "config/ProfileManager.h"
#include "models/ControllerKeys.h"
#include "models/Jupiter.h"
#include "models/ZX81.h"

namespace
{

TEST(ControllerKeysTest, NamesResolveThroughTheModelsKeyboard)
{
    struct Case
    {
        const char* name;
        MachineModel model;
        uint16_t code;
    };
    const Case cases[] = {
        {"Symbol Shift", MachineModel::jupiter_ace, 31},
        {"Symbol Shift", MachineModel::spectrum48, 24},
        {"Symbol Shift", MachineModel::plus3, 24},
        {"Symbol Shift", MachineModel::zx81, 0},
        {"Q", MachineModel::jupiter_ace, 37},
        {"Q", MachineModel::zx80, 10},
        {"q", MachineModel::jupiter_ace, 127},
        {"Enter", MachineModel::jupiter_ace, 33},
        {"Caps Shift", MachineModel::zx81, 127},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + MachineModelToString(c.model));
        EXPECT_EQ(ControllerKeyCode(c.model, c.name), c.code);
    }
}

// The keyboard controller's profile emulating a COMCON: its directions press the keys named, on
// the ACE and on a Spectrum the same name meaning each machine's own key; Fire sets the joystick's
// fire flag instead. Both machines' hosts select the one record.
TEST(ControllerKeysTest, ComconProfilePressesTheModelsKeys)
{
    ControllerProfile profile;
    profile.emulatedJoystick = EmulatedJoystick::comcon;
    profile.up = "Symbol Shift";
    profile.down = "Fire";

    speccytest::FakeHost host;
    const auto cache = speccytest::MakeROMCache("/nonexistent");
    Jupiter ace(MachineModel::jupiter_ace, &host);
    ace.SetROMCache(cache.get());
    ASSERT_EQ(ace.Initialise(), TQError::ok);
    speccytest::Rig spectrum(speccytest::MachineOptions{});
    for (ProfileManager* profiles : {&host.Profiles(), &spectrum.host.Profiles()})
    {
        for (ProfileSelection& selection : profiles->GetSelections())
            selection.profile = nullptr;
        profiles->GetSelections()[static_cast<size_t>(ControllerType::keyboard)].profile = &profile;
    }

    struct Case
    {
        const char* name;
        const Machine* machine;
        uint16_t word;
        std::array<uint8_t, 8> rows;
        uint16_t wordAfter;
    };
    // SYMBOL SHIFT: the ACE's A8 bit 1, the Spectrum's A15 bit 1.
    const Case cases[] = {
        {"ace up", &ace, 0x04, {0x02, 0, 0, 0, 0, 0, 0, 0}, 0x04},
        {"spectrum up", &spectrum.M(), 0x04, {0, 0, 0, 0, 0, 0, 0, 0x02}, 0x04},
        {"ace down is fire", &ace, 0x08, {0, 0, 0, 0, 0, 0, 0, 0}, 0x18},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeyboardInput input;
        input.stateWords[static_cast<size_t>(ControllerType::keyboard)] = c.word;
        (void)PressControllerKeys(*c.machine, input);
        EXPECT_EQ(input.effectiveRows, c.rows);
        EXPECT_EQ(input.stateWords[static_cast<size_t>(ControllerType::keyboard)], c.wordAfter);
    }
    // The shared record keeps the codes of the model it was last read for.
    EXPECT_TRUE(profile.resolved);
    EXPECT_EQ(profile.resolvedModel, MachineModel::jupiter_ace);
    EXPECT_EQ(profile.resolvedDirections[2], 31);
}

} // namespace
