/*
 * Keeps controller profiles in a two-level map, by profile name and then controller name. Beside
 * it stand, for each of the three controllers, a choice made of two names and a selection that
 * points to a record in the map. Resolving a choice looks up its names, creates the record when
 * there is none and stores the pointer as the selection. Map nodes do not move when others are
 * added, so these pointers survive growth of the maps. The shared operations take m_mutex
 * themselves, while the find, create and unlocked helpers do not, so that they can run with it
 * held.
 */
#include "config/ProfileManager.h"

#include <cstdio>

#include "foundation/LogLevel.h"
#include "foundation/Logger.h"

namespace
{

constexpr const char* kProfileManagerTag = "[PRFM] ";

void LogInfo(const std::string& text)
{
    Logger::Get().Write(LogSeverity::info, kProfileManagerTag + text);
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

} // namespace

// The log level is kept by reference and is already read here, through Reset, so the number must
// be set before construction and must outlive the manager.
ProfileManager::ProfileManager(const int32_t& log_level) : m_logLevel(log_level)
{
    for (int i = 0; i < kControllerTypeCount; ++i)
        m_selections[static_cast<std::size_t>(i)] = {static_cast<ControllerType>(i), nullptr};
    Reset();
}

void ProfileManager::Reset()
{
    // This destroys the records the selections point to, so all three selections are replaced
    // before the method returns.
    m_profiles.clear();
    // The choice must come before the selection: SelectKeyboardProfile looks up the name held in
    // choice 0. With the map just emptied, it then takes its creating branch.
    m_choices[0] = {std::string(kDefaultProfileName), ""};
    m_selections[0] = {ControllerType::keyboard, nullptr};
    m_selections[0].profile = SelectKeyboardProfile();
    m_choices[1] = {std::string(kDefaultProfileName), ""};
    m_choices[2] = {std::string(kDefaultProfileName), ""};
    m_selections[1] = {ControllerType::controller1, nullptr};
    m_selections[2] = {ControllerType::controller2, nullptr};
}

ControllerProfile* ProfileManager::SelectKeyboardProfile()
{
    // Read once, so that the lines logged for one selection appear together or not at all.
    const bool logged = IsSelectionLogged();
    ProfileChoice& choice = m_choices[0];
    if (logged)
    {
        LogInfo("Selecting profile " + Quoted(choice.profileName) + " for " +
                ControllerTypeToString(ControllerType::keyboard) + ", with controller name " +
                Quoted(kKeyboardControllerName) + "...");
    }

    ControllerProfile* profile = FindProfile(choice.profileName, kKeyboardControllerName);
    if (profile != nullptr)
    {
        if (logged)
            LogInfo("  The profile exists; Using that.");
        profile->SetButtonCount(1);
    }
    else
    {
        if (logged)
            LogInfo("  The profile does not exist; Creating one.");
        profile = GetOrCreateProfile(choice.profileName, kKeyboardControllerName);
        profile->Reset(false);
        profile->SetButtonCount(1);
    }
    m_selections[0].profile = profile;
    // The lookup above used the constant, so whatever controller name the choice held before had
    // no effect. Storing the name here lets a later lookup through choice 0, as in
    // ResolveSelectionUnlocked, reach this same record.
    choice.controllerName = kKeyboardControllerName;
    return profile;
}

ControllerProfile* ProfileManager::FindProfile(std::string_view name,
                                               std::string_view controller_name)
{
    if (name.empty())
        name = kDefaultProfileName;
    // The maps compare with std::less<>, so a string_view is looked up without building a string.
    // A string is made only when GetOrCreateProfile inserts a key.
    const auto profile = m_profiles.find(name);
    if (profile == m_profiles.end())
        return nullptr;
    const auto controller = profile->second.find(controller_name);
    return controller == profile->second.end() ? nullptr : &controller->second;
}

ControllerProfile* ProfileManager::GetOrCreateProfile(std::string_view name,
                                                      std::string_view controller_name)
{
    auto profile = m_profiles.find(name);
    if (profile == m_profiles.end())
        profile = m_profiles.emplace(std::string(name), ControllerMap{}).first;
    auto controller = profile->second.find(controller_name);
    if (controller == profile->second.end())
        controller =
            profile->second.emplace(std::string(controller_name), ControllerProfile{}).first;
    ControllerProfile& record = controller->second;
    record.name = name;
    // The time is renewed for a record that was already there too. The callers in this class try
    // FindProfile first, so a record found that way keeps its time.
    record.created = FormatCreatedTime(std::chrono::system_clock::now());
    return &record;
}

std::array<std::optional<ControllerProfile>, kControllerTypeCount>
ProfileManager::CopySelectedProfiles() const
{
    // The lock is held until the copies are complete, so they all show the same state, and the
    // caller can use them after it is released.
    std::lock_guard lock(m_mutex);
    std::array<std::optional<ControllerProfile>, kControllerTypeCount> copies;
    for (std::size_t i = 0; i < m_selections.size(); ++i)
    {
        if (const ControllerProfile* profile = m_selections[i].profile)
            copies[i] = *profile;
    }
    return copies;
}

std::array<std::optional<ControllerProfile>, kControllerTypeCount>
ProfileManager::CopySelectedProfiles(MachineModel model,
                                     const ControllerProfile::KeyCodeLookup& key_code)
{
    std::lock_guard lock(m_mutex);
    std::array<std::optional<ControllerProfile>, kControllerTypeCount> copies;
    for (std::size_t i = 0; i < m_selections.size(); ++i)
    {
        if (ControllerProfile* profile = m_selections[i].profile)
        {
            // Resolves the stored record and not the copy, so that the codes remain for the next
            // call. This is why this overload is not const.
            profile->Resolve(model, key_code);
            copies[i] = *profile;
        }
    }
    return copies;
}

std::array<EmulatedJoystick, kControllerTypeCount> ProfileManager::GetSelectedJoysticks() const
{
    std::lock_guard lock(m_mutex);
    std::array<EmulatedJoystick, kControllerTypeCount> joysticks{};
    for (std::size_t i = 0; i < m_selections.size(); ++i)
    {
        const ControllerProfile* profile = m_selections[i].profile;
        joysticks[i] = profile != nullptr ? profile->emulatedJoystick : EmulatedJoystick::none;
    }
    return joysticks;
}

// The caller must hold m_mutex. A std::mutex cannot be locked twice by one thread, so the locked
// operations call this method and not ResolveSelection.
void ProfileManager::ResolveSelectionUnlocked(std::size_t controller)
{
    const ProfileChoice& choice = m_choices[controller];
    ControllerProfile* profile = FindProfile(choice.profileName, choice.controllerName);
    if (profile == nullptr)
        profile = GetOrCreateProfile(choice.profileName, choice.controllerName);
    m_selections[controller].profile = profile;
}

void ProfileManager::ResolveSelection(ControllerType controller)
{
    const auto index = static_cast<std::size_t>(controller);
    if (index >= m_selections.size())
        return;
    std::lock_guard lock(m_mutex);
    ResolveSelectionUnlocked(index);
}

void ProfileManager::ChooseProfileForControllers(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    for (std::size_t index = 0; index < m_choices.size(); ++index)
    {
        ProfileChoice& choice = m_choices[index];
        const ControllerProfile* found = FindProfile(name, choice.controllerName);
        if (found == nullptr)
            continue;
        // Takes the name from the record and not from the argument: an empty argument has found
        // the "Default" record, and the choice then gets the name stored there.
        choice.profileName = found->name;
        // A controller without a selection stays without one; just its choice changes.
        if (m_selections[index].profile != nullptr)
            ResolveSelectionUnlocked(index);
    }
}

void ProfileManager::ChooseProfileName(ControllerType controller, std::string_view name)
{
    const auto index = static_cast<std::size_t>(controller);
    if (index >= m_choices.size())
        return;
    std::lock_guard lock(m_mutex);
    m_choices[index].profileName = name;
}

TQError ProfileManager::SetProfileJoystick(ControllerType controller, EmulatedJoystick joystick,
                                           std::string_view name)
{
    const auto index = static_cast<std::size_t>(controller);
    // As an unsigned number a negative value would become very large (-1 gives 4294967295), so one
    // comparison covers both ends of the range.
    const auto joystick_number = static_cast<uint32_t>(joystick);
    if (index >= m_choices.size() ||
        joystick_number >= static_cast<uint32_t>(kEmulatedJoystickCount))
        return TQError::bad_param;
    std::lock_guard lock(m_mutex);
    // The name serves to find the record and does not become the choice. With "Default" chosen and
    // "Games" passed, the joystick is stored in "Games" while the selection still resolves to
    // "Default".
    ControllerProfile* profile = FindProfile(name, m_choices[index].controllerName);
    if (profile == nullptr)
        return TQError::not_found;
    profile->emulatedJoystick = joystick;
    if (m_selections[index].profile != nullptr)
        ResolveSelectionUnlocked(index);
    return TQError::ok;
}

void ProfileManager::SetEmulatedJoystick(ControllerType controller, EmulatedJoystick joystick)
{
    const auto index = static_cast<std::size_t>(controller);
    if (index >= m_selections.size())
        return;
    std::lock_guard lock(m_mutex);
    if (m_selections[index].profile == nullptr)
        return;
    ProfileChoice& choice = m_choices[index];
    // When the controller has no "Default" record, its choice stays and the joystick goes to the
    // profile selected at this moment.
    if (const ControllerProfile* fallback = FindProfile(kDefaultProfileName, choice.controllerName))
    {
        choice.profileName = fallback->name;
        ResolveSelectionUnlocked(index);
    }
    // The pointer is read again because the fallback above may have moved the selection to another
    // record.
    if (ControllerProfile* profile = m_selections[index].profile)
        profile->emulatedJoystick = joystick;
    ResolveSelectionUnlocked(index);
}

std::vector<std::string> ProfileManager::GetDumpLines() const
{
    std::vector<std::string> lines;
    // The tag is added here, so Dump hands the lines straight to the logger; passing them through
    // LogInfo would put the tag on twice.
    const auto add = [&lines](const std::string& text)
    { lines.push_back(kProfileManagerTag + text); };

    add(">>> Start profiles dump");
    for (const auto& [profile_name, controllers] : m_profiles)
    {
        add("Profile Name: " + profile_name);
        add("");
        for (const auto& [controller_name, record] : controllers)
        {
            const std::string keys = record.ToString();
            add("    Controller Name: " + controller_name);
            // A record that emulates no joystick shows "n/a" here, while its keys are still listed
            // under "Keys" below.
            add("         Definition: " +
                (record.emulatedJoystick != EmulatedJoystick::none ? keys : std::string("n/a")));
            add("  Emulated Joystick: " + EmulatedJoystickToString(record.emulatedJoystick));
            add("               Keys: " + keys);
            add("         Created On: " + record.created);
            add("");
        }
    }
    add("Selected profiles:");
    for (int i = 0; i < kControllerTypeCount; ++i)
    {
        const ProfileChoice& choice = m_choices[static_cast<std::size_t>(i)];
        add("  " + ControllerTypeToString(static_cast<ControllerType>(i)) + " using profile " +
            Quoted(choice.profileName) + " on " + Quoted(choice.controllerName));
    }
    add("<<< End profiles dump");
    return lines;
}

void ProfileManager::Dump() const
{
    for (const std::string& line : GetDumpLines())
        Logger::Get().Write(LogSeverity::info, line);
}

std::string ProfileManager::FormatCreatedTime(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the parts non-negative for times before 1970. Half a
    // second before 1970 is -500000 microseconds: the day becomes -1, the clock 23:59:59 and the
    // fraction 500000, giving "1969-12-31T23:59:59.500000Z".
    const auto micros = floor<microseconds>(time);
    const auto day = floor<days>(micros);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(micros - day)};
    const auto fraction = (micros - floor<seconds>(micros)).count();

    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string result = text;
    if (fraction != 0)
    {
        // The leading zeros carry the value: 5 microseconds must become ".000005", not ".5". The
        // buffer can be reused because result already holds its own copy of the first part.
        std::snprintf(text, sizeof text, ".%06d", static_cast<int>(fraction));
        result += text;
    }
    return result + "Z";
}

bool ProfileManager::IsSelectionLogged() const
{
    return LogLevel{m_logLevel} >= LogLevel::details;
}
