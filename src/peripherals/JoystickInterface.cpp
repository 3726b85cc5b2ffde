#include "peripherals/JoystickInterface.h"

#include <array>

#include "machine/HostServices.h"
#include "machine/KeyboardInput.h"
#include "machine/Machine.h"

namespace
{

// The port bit of each direction of a controller's state word, in the word's bit order: left,
// right, up, down, fire.
using DirectionBits = std::array<uint8_t, 5>;

constexpr DirectionBits kKempstonBits = {0x02, 0x01, 0x08, 0x04, 0x10};
constexpr DirectionBits kBoldfieldBits = {0x08, 0x04, 0x01, 0x02, 0x20};

// The port value for what every controller emulating the joystick holds; 0 without an input
// state.
uint8_t JoystickValue(const Machine& machine, EmulatedJoystick joystick, const DirectionBits& bits)
{
    const KeyboardInput* input = machine.GetKeyboardInput();
    HostServices* host = machine.GetHost();
    if (input == nullptr || host == nullptr)
        return 0;
    const uint32_t held = HeldJoystickDirections(*input, host->CopySelectedProfiles(), joystick);
    uint8_t value = 0;
    for (size_t bit = 0; bit < bits.size(); ++bit)
    {
        if ((held & (1u << bit)) != 0)
            value |= bits[bit];
    }
    return value;
}

constexpr uint16_t kKempstonMask = 0x20;
constexpr uint16_t kGenuineKempstonMask = 0xE0;
constexpr uint16_t kKempston55Mask = 0xC8;

} // namespace

bool KempstonJoystick::ReadPort(uint16_t address, uint8_t& value)
{
    const bool original = m_id == PeripheralId::kempston_joystick;
    const bool genuine = GetMachine().GetSettings().hardware.genuineKempstonJoystick;
    const uint16_t mask = !original ? kKempston55Mask
                          : genuine ? kGenuineKempstonMask
                                    : kKempstonMask;
    if ((address & mask) != 0)
        return false;
    value = JoystickValue(m_machine,
                          original ? EmulatedJoystick::kempston : EmulatedJoystick::kempston55,
                          kKempstonBits);
    return true;
}

void KempstonJoystick::DumpDeviceState(std::vector<std::string>& lines) const
{
    if (m_id != PeripheralId::kempston_joystick)
        return;
    lines.push_back(
        std::string("  Genuine Issue 4: ") +
        (GetMachine().GetSettings().hardware.genuineKempstonJoystick ? "true" : "false"));
}

bool BoldfieldJoystick::ReadPort(uint16_t address, uint8_t& value)
{
    if ((address & 0x01) == 0)
        return false;
    value = JoystickValue(m_machine, EmulatedJoystick::boldfield, kBoldfieldBits);
    return true;
}
