#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ControllerProfile.h"
#include "foundation/NameTables.h"
#include "foundation/TQError.h"

// The controller selected for one ControllerType, as a pointer into the profile maps (null when
// none is selected).
struct ProfileSelection
{
    ControllerType type = ControllerType::keyboard;
    ControllerProfile* profile = nullptr;
};

// The profile the user chose for one ControllerType, by name, and the controller it was chosen on.
struct ProfileChoice
{
    std::string profileName;
    std::string controllerName;
};

// Every controller profile of the program, kept by profile name and then controller name (both
// compared byte for byte), with the three controllers' choices and selections. The run's
// configuration owns the one manager of the run. Selections point into the maps and stay valid
// until Reset.
//
// Machines on parallel hosts (the play-all workers) read the selections while snapshot loads and
// per-file settings on other hosts change them. Those uses go through the shared operations,
// which take the manager's lock; readers get copies, never pointers into the maps. The other
// operations are the configuration's: reading and writing the database and the tests, on the main
// thread while no machine runs.
class ProfileManager
{
public:
    using ControllerMap = std::map<std::string, ControllerProfile, std::less<>>;
    using ProfileMap = std::map<std::string, ControllerMap, std::less<>>;

    static constexpr std::string_view kKeyboardControllerName = "Tolquin Keyboard";
    static constexpr std::string_view kDefaultProfileName = "Default";

    // Selections are logged while the game-controller log level (read at each selection) asks for
    // details.
    explicit ProfileManager(const int32_t& log_level);
    ProfileManager(const ProfileManager&) = delete;
    ProfileManager& operator=(const ProfileManager&) = delete;

    // Drops every profile; every choice becomes "Default" and the keyboard gets a fresh
    // one-button "Default" profile, selected. The two controllers have no selection.
    void Reset();

    // Selects the keyboard profile named by choice 0, creating it with the keyboard's reset keys
    // when it does not exist; either way it is given exactly one button.
    ControllerProfile* SelectKeyboardProfile();

    // The record under exactly these names, or null. An empty name means "Default".
    ControllerProfile* FindProfile(std::string_view name, std::string_view controller_name);
    // The record under these names, created with the new-record keys when absent (an empty name
    // stays empty here). Either way its name is set and its created time renewed.
    ControllerProfile* GetOrCreateProfile(std::string_view name, std::string_view controller_name);

    // --- Shared operations (locked) ------------------------------------------------------------
    // Copies of the selected profiles; empty where a controller has no selection.
    std::array<std::optional<ControllerProfile>, kControllerTypeCount> CopySelectedProfiles() const;
    // The same, each selected profile's key names first resolved for the model (once per model:
    // the records keep their codes until their names or the model change).
    std::array<std::optional<ControllerProfile>, kControllerTypeCount>
    CopySelectedProfiles(MachineModel model, const ControllerProfile::KeyCodeLookup& key_code);
    // The joystick each controller's selected profile emulates; none where there is no selection.
    std::array<EmulatedJoystick, kControllerTypeCount> GetSelectedJoysticks() const;
    // Selects the controller's chosen profile again, creating it when it does not exist.
    void ResolveSelection(ControllerType controller);
    // A file's stored profile: every controller that has a profile of that name for its
    // controller chooses it, and selects it when the controller has a selection.
    void ChooseProfileForControllers(std::string_view name);
    // A snapshot's joystick, for a controller that has a selection: its choice falls back to
    // "Default" when that profile exists for its controller, and the selected profile then
    // emulates the joystick.
    void SetEmulatedJoystick(ControllerType controller, EmulatedJoystick joystick);
    // The name becomes the controller's chosen profile name; nothing is checked or resolved. A
    // controller outside the three changes nothing.
    void ChooseProfileName(ControllerType controller, std::string_view name);
    // The joystick the profile of that name for the controller's chosen controller emulates:
    // bad_param for a controller or joystick out of range, not_found when there is no such
    // profile. A controller with a selection then selects its chosen profile again.
    TQError SetProfileJoystick(ControllerType controller, EmulatedJoystick joystick,
                               std::string_view name);

    // --- Configuration operations --------------------------------------------------------------
    // Writes the profiles and the choices to the log.
    void Dump() const;
    // The lines Dump writes, each starting with the component tag.
    std::vector<std::string> GetDumpLines() const;

    const ProfileMap& GetProfiles() const { return m_profiles; }
    std::array<ProfileSelection, kControllerTypeCount>& GetSelections() { return m_selections; }
    std::array<ProfileChoice, kControllerTypeCount>& GetChoices() { return m_choices; }
    const std::array<ProfileChoice, kControllerTypeCount>& GetChoices() const { return m_choices; }

    // Allows the serialiser to write the profiles back. Nothing in this program sets it.
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    // "2024-03-05T17:04:09.123456Z": the creation-time form of a profile, UTC, the fraction only
    // when the microseconds are not zero.
    static std::string FormatCreatedTime(std::chrono::system_clock::time_point time);

private:
    void ResolveSelectionUnlocked(std::size_t controller);
    bool IsSelectionLogged() const;

    const int32_t& m_logLevel;
    mutable std::mutex m_mutex;
    std::array<ProfileSelection, kControllerTypeCount> m_selections;
    ProfileMap m_profiles;
    std::array<ProfileChoice, kControllerTypeCount> m_choices;
    bool m_changed = false;
};
