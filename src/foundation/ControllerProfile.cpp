#include "foundation/ControllerProfile.h"

#include <algorithm>
#include <array>
#include <limits>

namespace
{

constexpr std::string_view kFireName = "Fire";

} // namespace

void ControllerProfile::Reset(bool use_fire)
{
    left = "O";
    right = "P";
    up = "Q";
    down = "A";
    if (use_fire)
    {
        if (buttons.empty())
            buttons.emplace_back(kFireName);
        else
            std::fill(buttons.begin(), buttons.end(), std::string(kFireName));
    }
    else
    {
        buttons.assign(1, "M");
    }
    resolved = false;
}

void ControllerProfile::SetButtonCount(int64_t count)
{
    const int64_t limit = static_cast<int64_t>(kMaxButtons);
    const auto wanted = static_cast<std::size_t>(count <= 0 ? 0 : std::min(count, limit));
    if (buttons.size() == wanted)
        return;
    buttons.resize(wanted, std::string(kFireName));
    resolved = false;
}

void ControllerProfile::Resolve(MachineModel model, const KeyCodeLookup& key_code)
{
    if (resolved && resolvedModel == model)
        return;
    resolvedModel = model;
    resolved = true;
    auto code = [&key_code](const std::string& key_name)
    { return key_name == kFireName ? kFireCode : key_code(key_name); };
    const std::array<const std::string*, 4> directions = {&left, &right, &up, &down};
    for (std::size_t i = 0; i < directions.size(); ++i)
        resolvedDirections[i] = code(*directions[i]);
    resolvedButtons.resize(buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i)
        resolvedButtons[i] = code(buttons[i]);
}

std::string ControllerProfile::ToString() const
{
    std::string text = "Left:" + left + ",Right:" + right + ",Up:" + up + ",Down:" + down;
    for (std::size_t i = 0; i < buttons.size(); ++i)
        text += ",B" + std::to_string(i + 1) + ":" + buttons[i];
    return text;
}

TQError ControllerProfile::Parse(bool use_fire, std::string_view text)
{
    Reset(use_fire);
    TQError result = TQError::ok;

    std::size_t start = 0;
    while (true)
    {
        const std::size_t comma = text.find(',', start);
        const std::string_view entry = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);

        const std::size_t colon = entry.find(':');
        const std::string_view control =
            colon == std::string_view::npos ? entry : entry.substr(0, colon);
        const std::string_view value =
            colon == std::string_view::npos ? entry : entry.substr(colon + 1);

        if (control == "Left")
            left = value;
        else if (control == "Right")
            right = value;
        else if (control == "Up")
            up = value;
        else if (control == "Down")
            down = value;
        else if (control.size() >= 2 && control[0] == 'B')
        {
            // "B" and a decimal number; reading stops at the first character that is no digit.
            int64_t number = 0;
            std::size_t digits = 0;
            bool overflow = false;
            for (std::size_t i = 1; i < control.size() && control[i] >= '0' && control[i] <= '9';
                 ++i)
            {
                number = number * 10 + (control[i] - '0');
                ++digits;
                if (number > std::numeric_limits<int32_t>::max())
                {
                    overflow = true;
                    break;
                }
            }
            if (digits != 0 && !overflow)
            {
                if (number >= 1 && number < static_cast<int64_t>(kMaxButtons))
                {
                    SetButtonCount(number);
                    buttons[static_cast<std::size_t>(number - 1)] = value;
                }
                else
                {
                    result = TQError::bad_param;
                }
            }
        }
        else
        {
            result = TQError::bad_param;
        }

        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    resolved = false;
    return result;
}
