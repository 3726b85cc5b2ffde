#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NameTables.h"
#include "foundation/TQError.h"

// How one controller drives the emulated machine: the machine keys its four directions and its
// buttons press, named as the keyboard spells them ("Fire" is the fire button of the emulated
// joystick), and the joystick interface it stands for. Records are kept by profile name and
// controller name in the ProfileManager.
//
// The key fields have a text form, stored in the database:
//   Left:O,Right:P,Up:Q,Down:A,B1:M,B2:Fire
// Buttons are numbered from 1 and must come in ascending order, because each "Bn" entry first
// sizes the button list to n.
struct ControllerProfile
{
    static constexpr std::size_t kMaxButtons = 64;

    std::string left = "O";
    std::string right = "P";
    std::string up = "Q";
    std::string down = "A";
    std::vector<std::string> buttons{"M"};

    // The machine key codes of the names, filled by the models when they resolve the names for a
    // machine; valid only while resolved is set.
    std::array<uint16_t, 4> resolvedDirections{}; // left, right, up, down
    std::vector<uint16_t> resolvedButtons;
    MachineModel resolvedModel = MachineModel::none;
    bool resolved = false;

    std::string name;    // the profile name the record is kept under
    std::string created; // UTC, "2024-03-05T17:04:09.123456Z" (fraction only when not zero)
    EmulatedJoystick emulatedJoystick = EmulatedJoystick::none;

    // Directions back to O, P, Q, A. With use_fire every button becomes "Fire" (one "Fire" when
    // there were none); without it the buttons become the single "M".
    void Reset(bool use_fire);

    // Cuts or extends the buttons to min(count, kMaxButtons), new ones "Fire"; nothing when the
    // list already has that many. A negative count counts as 0.
    void SetButtonCount(int64_t count);

    // The text form of the directions and buttons.
    std::string ToString() const;

    // The code of a key name on some machine; 127 for a name it does not know.
    using KeyCodeLookup = std::function<uint16_t(std::string_view)>;
    // Fills the resolved codes for the model: "Fire" is kFireCode, every other name what the
    // model's lookup gives. Nothing happens while the codes are those of the same model; every
    // change of the names drops them.
    void Resolve(MachineModel model, const KeyCodeLookup& key_code);

    // The resolved code of "Fire": the emulated joystick's fire button.
    static constexpr uint16_t kFireCode = 128;

    // Resets (with use_fire) and then applies the entries of a text form. An entry whose name is
    // not a direction or "B1".."B63" makes the result bad_param and is skipped; "B" without digits
    // or with a number too large to read is skipped silently. The other entries still apply.
    TQError Parse(bool use_fire, std::string_view text);
};

// The models speak of the key-map side of a profile; it is the same record.
using ControllerKeyMap = ControllerProfile;
