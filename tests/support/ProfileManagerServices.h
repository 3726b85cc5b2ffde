#pragma once

// The controller-profile questions of HostServices answered as the program's host answers them,
// from a ProfileManager: the test program's own, so that a test which selects profiles there sees
// them on its machines. Header-only: the suites that use it link the configuration library.

#include <array>
#include <cstdint>

#include "config/ProfileManager.h"
#include "foundation/ControllerProfile.h"
#include "foundation/NameTables.h"
#include "machine/KeyboardInput.h"

namespace testsupport
{

// The profiles the fake hosts answer from: one manager for the test program, as a run of the
// program holds one in its configuration.
inline ProfileManager& TestProfiles()
{
    static const int32_t log_level = 0;
    static ProfileManager profiles(log_level);
    return profiles;
}

template <class Host> class ProfileManagerServices : public Host
{
public:
    ControllerSelections CopySelectedProfiles() const override
    {
        return TestProfiles().CopySelectedProfiles();
    }
    ControllerSelections
    CopySelectedProfiles(MachineModel model,
                         const ControllerProfile::KeyCodeLookup& key_code) override
    {
        return TestProfiles().CopySelectedProfiles(model, key_code);
    }
    std::array<EmulatedJoystick, kControllerTypeCount> GetSelectedJoysticks() const override
    {
        return TestProfiles().GetSelectedJoysticks();
    }
};

} // namespace testsupport
