// The ZX80 and ZX81 keyboard: the controllers' keys in the matrix, and the keyboard assist's view
// of the ROM's editor.

#include "models/ZX81.h"

#include <array>

#include "models/KeyboardInput.h"
#include "models/ZX81SystemVariables.h"

namespace
{

using namespace zx81sysvar;

// Key codes are row * 5 + bit, the rows in the order of address lines A8 .. A15.
constexpr uint16_t kNoKeyCode = 0xFF;
constexpr uint16_t kShift = 0;
constexpr uint16_t kKeyX = 2;
constexpr uint16_t kKeyV = 4;
constexpr uint16_t kKey5 = 19;
constexpr uint16_t kKey0 = 20;
constexpr uint16_t kKey8 = 22;
constexpr uint16_t kKey7 = 23;
constexpr uint16_t kKey6 = 24;
constexpr uint16_t kEnter = 30;
constexpr uint16_t kKeyL = 31;
constexpr uint16_t kKeyJ = 33;
constexpr uint16_t kKeyPeriod = 36;

// Keys of a PC keyboard that the machine types shifted: the keyboard's state word bit and the key.
struct ExtendedKey
{
    uint16_t bit;
    uint16_t key;
};

// clang-format off
constexpr std::array<ExtendedKey, 6> kExtendedKeys = {{
    {0x0040, kKey0},      // DELETE (RUBOUT)
    {0x0080, kKeyX},      // ;
    {0x0200, kKeyPeriod}, // ,
    {0x0400, kKeyJ},      // -
    {0x0800, kKeyL},      // =
    {0x2000, kKeyV},      // /
}};

// Joysticks that are only key presses: per direction bit (left, right, up, down, fire) the shift
// (or none) and the key.
struct JoystickKeys
{
    EmulatedJoystick type;
    std::array<std::array<uint16_t, 2>, 5> keys;
};

constexpr std::array<JoystickKeys, 2> kJoystickKeys = {{
    {EmulatedJoystick::native_cursor_keys,
     {{{kShift, kKey5}, {kShift, kKey8}, {kShift, kKey7}, {kShift, kKey6}, {kShift, kEnter}}}},
    {EmulatedJoystick::cursor_agf_protek,
     {{{kNoKeyCode, kKey5}, {kNoKeyCode, kKey8}, {kNoKeyCode, kKey7}, {kNoKeyCode, kKey6},
       {kNoKeyCode, kKey0}}}},
}};
// clang-format on

constexpr size_t kFireDirection = 4;

} // namespace

void ZX81::UpdateKeyboardMatrix(KeyboardInput& input) const
{
    const ControllerSelections selections = PressControllerKeys(*this, input);
    auto press = [&input, this](uint16_t code) { SetKeyInMatrix(input.effectiveRows, code); };

    const uint16_t extended = input.stateWords[static_cast<size_t>(ControllerType::keyboard)];
    for (const ExtendedKey& entry : kExtendedKeys)
    {
        if ((extended & entry.bit) != 0)
        {
            press(kShift);
            press(entry.key);
        }
    }

    for (const JoystickKeys& joystick : kJoystickKeys)
    {
        const uint32_t word = HeldJoystickDirections(input, selections, joystick.type);
        for (size_t direction = 0; direction < joystick.keys.size(); ++direction)
        {
            if ((word & (1u << direction)) == 0)
                continue;
            // The ZX80 ROM has no key for Shift+Enter.
            if (IsZX80Mode() && joystick.type == EmulatedJoystick::native_cursor_keys &&
                direction == kFireDirection)
                continue;
            for (const uint16_t code : joystick.keys[direction])
            {
                if (code != kNoKeyCode)
                    press(code);
            }
        }
    }
}

uint32_t ZX81::IsReadyToSpoolLine(std::optional<uint8_t>& error_code) const
{
    error_code.reset();
    if (IsZX80Mode())
    {
        if (PeekWord(kZX80XPtr) != 0)
            return 2;
        return ReadByte(PeekWord(kZX80ELine)) == 0xB0 ? 0 : 1;
    }
    const auto report = static_cast<uint8_t>(ReadByte(kERRNR) + 1);
    if (report == 0)
    {
        if ((ReadByte(kFLAGS) & 0x04) != 0)
            return 1;
        return ReadByte(PeekWord(kZX81ELine)) == 0x7F ? 0 : 1;
    }
    if (report == 5)
        return 1;
    error_code = report;
    return 2;
}
