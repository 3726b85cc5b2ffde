/*
 * Checks which port addresses the joystick interfaces and the Kempston mouse answer, and which
 * values they return. JoystickRig holds a 48K machine and the input record it reads. A test
 * selects which joystick a controller emulates, sets that controller's state word with Hold, then
 * reads a port. Read makes a fresh device for each call, so the value comes from the machine and
 * its host, not from anything an earlier read left in a device. The last test goes through devices
 * attached to the machine instead.
 */
#include "peripherals/JoystickInterface.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "machine/KeyboardInput.h"
#include "machine/MouseInput.h"
#include "peripherals/KempstonMouse.h"
#include "peripherals/PeripheralFactory.h"

namespace
{

using speccytest::MachineOptions;
using speccytest::Rig;
using testsupport::ScopedProfiles;

// Controller state word bits.
constexpr uint16_t kLeft = 0x01;
constexpr uint16_t kRight = 0x02;
constexpr uint16_t kUp = 0x04;
constexpr uint16_t kDown = 0x08;
constexpr uint16_t kFire = 0x10;

// Makes the machine's Kempston interface a genuine one or not.
void SetGenuine(Machine& machine, bool genuine)
{
    // Changes a copy and hands the whole of it back, so the machine's other settings stay as they
    // were.
    MachineSettings settings = machine.GetSettings();
    settings.hardware.genuineKempstonJoystick = genuine;
    machine.SetSettings(settings);
}

// A 48K whose host makes devices through the factory, with a keyboard input record.
class JoystickRig
{
public:
    JoystickRig() : rig(MachineOptions())
    {
        rig.host.factory = [](Machine& machine, PeripheralId id)
        { return CreatePeripheral(machine, id); };
        rig.M().SetKeyboardInput(&input);
    }
    // Takes the pointer to the input record away from the machine before either member is
    // destroyed.
    ~JoystickRig() { rig.M().SetKeyboardInput(nullptr); }
    // A copy would hold a machine whose pointer still led to the first object's input record.
    JoystickRig(const JoystickRig&) = delete;
    JoystickRig& operator=(const JoystickRig&) = delete;

    // Replaces the whole word of that controller: holding up after left and fire releases both.
    // Other controllers keep theirs.
    void Hold(ControllerType type, uint16_t word)
    {
        input.stateWords[static_cast<size_t>(type)] = word;
    }
    // The device's answer: the value when it answered, nothing otherwise.
    std::optional<uint8_t> Read(PeripheralId id, uint16_t address)
    {
        std::unique_ptr<Peripheral> device = CreatePeripheral(rig.M(), id);
        EXPECT_NE(device, nullptr);
        // A nonzero start value, so a device that claims to answer but stores nothing fails the
        // checks for 0x00.
        uint8_t value = 0xA5;
        if (device == nullptr || !device->ReadPort(address, value))
            return std::nullopt;
        return value;
    }

    // Declared before the rig, so it is built first and destroyed last and outlives the machine
    // that points to it.
    KeyboardInput input;
    Rig rig;
};

struct DecodeCase
{
    const char* name;
    PeripheralId id;
    bool genuine;
    uint16_t address;
    bool answered;
};

// A plain Kempston interface needs only A5 low, so 0xDF is answered and 0x3F is not. A genuine one
// also needs A6 and A7 low, which rules out 0xDF and 0x5F. The '55' model answers 0x37 although A5
// is set there, but refuses a set A3 or A6, and the genuine setting does not change it. The high
// address byte plays no part: 0xFF1F and 0xFF37 are both answered.
TEST(JoystickInterfaceTest, KempstonDecodes)
{
    // clang-format off
    const DecodeCase cases[] = {
        {"kempston 1F",              PeripheralId::kempston_joystick,   false, 0x001F, true},
        {"kempston DF",              PeripheralId::kempston_joystick,   false, 0x00DF, true},
        {"kempston 3F (A5 set)",     PeripheralId::kempston_joystick,   false, 0x003F, false},
        {"kempston FF1F",            PeripheralId::kempston_joystick,   false, 0xFF1F, true},
        {"genuine 1F",               PeripheralId::kempston_joystick,   true,  0x001F, true},
        {"genuine DF (A7, A6 set)",  PeripheralId::kempston_joystick,   true,  0x00DF, false},
        {"genuine 5F (A6 set)",      PeripheralId::kempston_joystick,   true,  0x005F, false},
        {"'55' 37",                  PeripheralId::kempston55_joystick, false, 0x0037, true},
        {"'55' 1F (A3 set)",         PeripheralId::kempston55_joystick, false, 0x001F, false},
        {"'55' 77 (A6 set)",         PeripheralId::kempston55_joystick, false, 0x0077, false},
        {"'55' ignores genuine",     PeripheralId::kempston55_joystick, true,  0xFF37, true},
    };
    // clang-format on
    JoystickRig f;
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rig is shared by all the cases, so the setting must be written each time, false as
        // well as true.
        SetGenuine(f.rig.M(), c.genuine);
        const std::optional<uint8_t> value = f.Read(c.id, c.address);
        EXPECT_EQ(value.has_value(), c.answered);
        if (value)
        {
            EXPECT_EQ(*value, 0x00);
        }
    }
}

TEST(JoystickInterfaceTest, ValuesComeFromTheControllersEmulatingEachType)
{
    JoystickRig f;
    ScopedProfiles profiles(f.rig.host.Profiles());
    profiles.Clear();
    SetGenuine(f.rig.M(), false);

    profiles.Select(ControllerType::controller1, EmulatedJoystick::kempston);
    f.Hold(ControllerType::controller1, kLeft | kFire);
    // Left is 0x02 and fire is 0x10 on this port, so together they read 0x12. The '55' interface
    // reads 0x00, since no controller emulates that type yet.
    EXPECT_EQ(f.Read(PeripheralId::kempston_joystick, 0x1F), 0x12);
    EXPECT_EQ(f.Read(PeripheralId::kempston55_joystick, 0x37), 0x00);

    // A second controller on the same joystick adds its directions.
    f.Hold(ControllerType::controller1, kUp);
    profiles.Select(ControllerType::controller2, EmulatedJoystick::kempston);
    f.Hold(ControllerType::controller2, kRight);
    // Up from the first controller is 0x08 and right from the second is 0x01; combined they give
    // 0x09.
    EXPECT_EQ(f.Read(PeripheralId::kempston_joystick, 0x1F), 0x09);

    // Every direction on each interface's own bits.
    const uint16_t all = kLeft | kRight | kUp | kDown | kFire;
    // Clears the selections but not the state words. Both controllers still hold a direction, yet
    // the Kempston read further down gives 0x00 because neither is selected for it any more.
    profiles.Clear();
    profiles.Select(ControllerType::keyboard, EmulatedJoystick::kempston55);
    f.Hold(ControllerType::keyboard, kDown);
    EXPECT_EQ(f.Read(PeripheralId::kempston55_joystick, 0x37), 0x04);
    EXPECT_EQ(f.Read(PeripheralId::kempston_joystick, 0x1F), 0x00);
    profiles.Select(ControllerType::controller1, EmulatedJoystick::boldfield);
    f.Hold(ControllerType::controller1, all);
    // All five inputs give 0x2F, not 0x1F: bit 4 stays clear and bit 5 is used. Left is 0x08 here
    // but 0x02 on the Kempston, so the state word can't be passed through unchanged.
    EXPECT_EQ(f.Read(PeripheralId::boldfield_joystick, 0x0001), 0x2F);
    f.Hold(ControllerType::controller1, kLeft);
    EXPECT_EQ(f.Read(PeripheralId::boldfield_joystick, 0xFEFF), 0x08);
    f.Hold(ControllerType::controller1, kUp | kFire);
    EXPECT_EQ(f.Read(PeripheralId::boldfield_joystick, 0x0001), 0x21);

    // Without an input record nothing is held.
    f.rig.M().SetKeyboardInput(nullptr);
    EXPECT_EQ(f.Read(PeripheralId::boldfield_joystick, 0x0001), 0x00);
    EXPECT_EQ(f.Read(PeripheralId::kempston55_joystick, 0x37), 0x00);
}

TEST(JoystickInterfaceTest, BoldfieldAnswersOddAddressesOnly)
{
    JoystickRig f;
    ScopedProfiles profiles(f.rig.host.Profiles());
    profiles.Clear();
    // A0 alone decides. These addresses have it clear and the next list has it set, whatever the
    // other bits hold.
    for (const uint16_t address : {0x0000, 0x00FE, 0xFFFE, 0x1234})
    {
        SCOPED_TRACE(address);
        EXPECT_EQ(f.Read(PeripheralId::boldfield_joystick, address), std::nullopt);
    }
    for (const uint16_t address : {0x0001, 0x00FF, 0x1235})
    {
        SCOPED_TRACE(address);
        EXPECT_EQ(f.Read(PeripheralId::boldfield_joystick, address), 0x00);
    }
}

TEST(JoystickInterfaceTest, MouseDecodesPositionAndButtons)
{
    JoystickRig f;
    MouseInput mouse{.x = 0x1234, .y = 3, .firstButton = true, .secondButton = true};
    // No mouse state: zero position, no buttons.
    EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, 0xFBDF), 0x00);
    EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, 0xFFDF), 0x00);
    EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, 0xFADF), 0xFF);

    f.rig.M().SetMouseInput(&mouse);
    // Only the low byte of the position is returned: 0x1234 reads as 0x34. A8 and A9 are set here;
    // A10 is clear for X and set for Y.
    EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, 0xFBDF), 0x34);
    EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, 0xFFDF), 0xFD); // -3
    // A held button reads as a 0 bit. Both held clear bits 0 and 1 of 0xFF, which gives 0xFC.
    EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, 0xFADF), 0xFC);
    EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, 0x02DF), 0xFC); // A9 set, A8 and A5 clear
    mouse.firstButton = false;
    // With only the second button held, bit 0 is clear and bit 1 is set, so the first button is
    // bit 1.
    EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, 0xFEDF), 0xFE); // A10 ignored for buttons
    mouse.y = -0x80;
    // Y is negated before it is cut to a byte: -(-0x80) is 0x80.
    EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, 0x07DF), 0x80);
    // X and Y take precedence over the wider button decode.
    EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, 0x0300), 0x34);
    // 0xFBFF fails because A5 is set. The other three have A9 clear, which both the position and
    // button reads need set.
    for (const uint16_t address : {0xFBFF, 0xF8DF, 0xFDDF, 0x00DF})
    {
        SCOPED_TRACE(address);
        EXPECT_EQ(f.Read(PeripheralId::kempston_mouse, address), std::nullopt);
    }
    // The mouse state is declared after the rig and so is destroyed first; the machine must let go
    // of it before that.
    f.rig.M().SetMouseInput(nullptr);
}

TEST(JoystickInterfaceTest, AttachedThroughTheMachine)
{
    JoystickRig f;
    ScopedProfiles profiles(f.rig.host.Profiles());
    profiles.Clear();
    SetGenuine(f.rig.M(), true);
    Speccy48& m = f.rig.M();
    ASSERT_TRUE(m.SetPeripheral(PeripheralId::kempston_joystick, true));
    ASSERT_TRUE(m.SetPeripheral(PeripheralId::kempston_mouse, true));
    ASSERT_TRUE(m.IsPeripheralAttached(PeripheralId::kempston_joystick));
    ASSERT_TRUE(m.IsPeripheralAttached(PeripheralId::kempston_mouse));
    profiles.Select(ControllerType::controller1, EmulatedJoystick::kempston);
    f.Hold(ControllerType::controller1, kFire | kRight);
    // Fire 0x10 and right 0x01 give 0x11. The attached mouse does not answer here, as 0x001F has
    // A9 clear.
    EXPECT_EQ(m.ReadPort(0x001F), 0x11);

    std::vector<std::string> lines;
    m.GetPeripheral(PeripheralId::kempston_joystick)->DumpState(lines);
    m.GetPeripheral(PeripheralId::kempston_mouse)->DumpState(lines);
    // DumpState adds to the list it is given, so both devices' lines stand here in the order of
    // the calls. That is also why the list is cleared before the next dump.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Kempston Joystick Interface",
                                        "  Requires Hard Reset On Attach/Detach: false",
                                        "  Genuine Issue 4: true", "Kempston Mouse Interface",
                                        "  Requires Hard Reset On Attach/Detach: true"}));
    lines.clear();
    ASSERT_TRUE(m.SetPeripheral(PeripheralId::kempston55_joystick, true));
    m.GetPeripheral(PeripheralId::kempston55_joystick)->DumpState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"Kempston '55' Joystick Interface",
                                               "  Requires Hard Reset On Attach/Detach: false"}));
}

} // namespace
