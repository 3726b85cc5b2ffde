#pragma once

// The controller-profile questions of HostServices answered as the program's host answers them:
// from the process's ProfileManager, so that a test which selects profiles there sees them on its
// machines. Header-only: the suites that use it link the configuration library.

#include <array>

#include "config/ProfileManager.h"
#include "foundation/ControllerProfile.h"
#include "foundation/NameTables.h"
#include "machine/KeyboardInput.h"

namespace testsupport
{

template <class Host> class ProfileManagerServices : public Host
{
public:
    ControllerSelections CopySelectedProfiles() const override
    {
        return ProfileManager::Get().CopySelectedProfiles();
    }
    ControllerSelections
    CopySelectedProfiles(MachineModel model,
                         const ControllerProfile::KeyCodeLookup& key_code) override
    {
        return ProfileManager::Get().CopySelectedProfiles(model, key_code);
    }
    std::array<EmulatedJoystick, kControllerTypeCount> GetSelectedJoysticks() const override
    {
        return ProfileManager::Get().GetSelectedJoysticks();
    }
};

} // namespace testsupport
