#pragma once

// The controller-profile questions of HostServices answered as the program's host answers them,
// from a ProfileManager: the fake host's own, so that a test which selects profiles there sees
// them on the machines of that host, and on no other. Header-only: the suites that use it link the
// configuration library.

#include <array>
#include <cstddef>
#include <cstdint>

#include "config/ProfileManager.h"
#include "foundation/ControllerProfile.h"
#include "foundation/NameTables.h"
#include "machine/KeyboardInput.h"

namespace testsupport
{

template <class Host> class ProfileManagerServices : public Host
{
public:
    // The profiles this host answers from, as a run of the program holds them in its
    // configuration: fresh ones, the keyboard's "Default" profile selected.
    ProfileManager& Profiles() { return m_profiles; }
    const ProfileManager& Profiles() const { return m_profiles; }

    ControllerSelections CopySelectedProfiles() const override
    {
        return m_profiles.CopySelectedProfiles();
    }
    ControllerSelections
    CopySelectedProfiles(MachineModel model,
                         const ControllerProfile::KeyCodeLookup& key_code) override
    {
        return m_profiles.CopySelectedProfiles(model, key_code);
    }
    std::array<EmulatedJoystick, kControllerTypeCount> GetSelectedJoysticks() const override
    {
        return m_profiles.GetSelectedJoysticks();
    }

private:
    int32_t m_profileLogLevel = 0;
    ProfileManager m_profiles{m_profileLogLevel};
};

// Profile records of the test's own, one a controller, selected in one manager (a fake host's).
// The selections that still point at the records are cleared when the holder goes, so the manager
// is never left pointing at them.
class ScopedProfiles
{
public:
    explicit ScopedProfiles(ProfileManager& profiles) : m_manager(profiles) {}
    ~ScopedProfiles()
    {
        for (ProfileSelection& selection : m_manager.GetSelections())
        {
            for (const ControllerProfile& profile : m_profiles)
            {
                if (selection.profile == &profile)
                    selection.profile = nullptr;
            }
        }
    }
    ScopedProfiles(const ScopedProfiles&) = delete;
    ScopedProfiles& operator=(const ScopedProfiles&) = delete;

    // The controller's record, emulating the joystick, becomes its selection.
    ControllerProfile& Select(ControllerType type, EmulatedJoystick joystick)
    {
        const auto index = static_cast<size_t>(type);
        m_profiles[index].emulatedJoystick = joystick;
        m_manager.GetSelections()[index].profile = &m_profiles[index];
        return m_profiles[index];
    }
    // No controller has a selection, not even the keyboard.
    void Clear()
    {
        for (ProfileSelection& selection : m_manager.GetSelections())
            selection.profile = nullptr;
    }

private:
    ProfileManager& m_manager;
    std::array<ControllerProfile, kControllerTypeCount> m_profiles;
};

} // namespace testsupport
