/*
 * Checks sound boxes made by the device factory against the chip inside them. A table of port
 * accesses drives one parameterised test, which sends each access to a fresh box and compares both
 * the box's answer and the chip's state with the row. Separate tests cover reading a register
 * above 15, the chip's place in the machine's list of sound sources, and the Fuller box's joystick
 * port. The port tests call the box directly, while the sound source test attaches it to the
 * machine.
 */
#include "peripherals/AYSoundBox.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "config/ProfileManager.h"
#include "machine/KeyboardInput.h"
#include "peripherals/PeripheralFactory.h"

namespace
{

// select and write both go through WritePort and differ only in the address, so the box alone
// decides which was meant.
enum class Access
{
    read,
    select,
    write,
};

struct DecodeCase
{
    PeripheralId id;
    Access access;
    uint16_t address;
    // Expected return of ReadPort or WritePort; when false, the chip or the read value must also
    // be left as it was.
    bool handled;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. The access prints as its number: 0 read, 1 select, 2 write.
void PrintTo(const DecodeCase& c, std::ostream* out)
{
    *out << Peripheral::GetNameForId(c.id) << " " << static_cast<int>(c.access) << " $" << std::hex
         << c.address;
}

// clang-format off
const DecodeCase kDecodes[] = {
    {PeripheralId::zx128_ay,           Access::select, 0xFFFD, true},
    {PeripheralId::zx128_ay,           Access::write,  0xBFFD, true},
    {PeripheralId::zx128_ay,           Access::read,   0xFFFD, true},
    {PeripheralId::zx128_ay,           Access::select, 0xFFFF, false}, // A1 set
    {PeripheralId::zx128_ay,           Access::read,   0xBFFD, false},
    {PeripheralId::didaktik_melodik,   Access::select, 0xFFFD, true},
    {PeripheralId::didaktik_melodik,   Access::write,  0xBFFD, true},
    {PeripheralId::dk_3_channel_sound, Access::select, 0x013F, true},  // low byte only
    {PeripheralId::dk_3_channel_sound, Access::write,  0xFF5F, true},
    {PeripheralId::dk_3_channel_sound, Access::read,   0x003F, false}, // write-only
    {PeripheralId::dk_3_channel_sound, Access::read,   0x005F, false},
    {PeripheralId::fuller_box,         Access::read,   0x003F, true},
    {PeripheralId::fuller_box,         Access::read,   0x013F, false}, // all 16 bits
    {PeripheralId::fuller_box,         Access::select, 0x203F, true},
    {PeripheralId::fuller_box,         Access::write,  0x005F, true},
    {PeripheralId::eme_soundbox,       Access::select, 0x00FD, true},
    {PeripheralId::eme_soundbox,       Access::write,  0x12FF, true},
    {PeripheralId::eme_soundbox,       Access::read,   0x34FF, true},
    {PeripheralId::eme_soundbox,       Access::read,   0x34FD, false},
    {PeripheralId::brannock_ay,        Access::select, 0x0000, true},
    {PeripheralId::brannock_ay,        Access::write,  0x0002, true},
    {PeripheralId::brannock_ay,        Access::select, 0x0020, false}, // A5 set
    {PeripheralId::brannock_ay,        Access::read,   0xFFDD, true},
    {PeripheralId::qs_soundboard,      Access::select, 0x7FFF, true},
    {PeripheralId::qs_soundboard,      Access::write,  0x7FFE, true},
    {PeripheralId::qs_soundboard,      Access::read,   0x7FFE, true},
    {PeripheralId::qs_soundboard,      Access::select, 0x00FF, false},
};
// clang-format on

class AYSoundBoxDecodeTest : public ::testing::TestWithParam<DecodeCase>
{
};

// Through the device factory on a 48K: whether each box takes the access, and what it does then.
TEST_P(AYSoundBoxDecodeTest, TakesOnlyItsOwnPorts)
{
    const DecodeCase& c = GetParam();
    speccytest::Rig rig{speccytest::MachineOptions()};
    std::unique_ptr<Peripheral> device = CreatePeripheral(rig.M(), c.id);
    ASSERT_NE(device, nullptr);
    auto& box = dynamic_cast<AYSoundBox&>(*device);
    EXPECT_FALSE(box.IsPageable());
    EXPECT_FALSE(box.RequiresHardResetOnAttachDetach());
    // Seeds the value a handled read must return; the other two accesses do not check register 3's
    // contents.
    box.GetChip().SetRegister(3, 0x0A);
    // Starting the frame after the seed keeps the seed out of the change list, so the write case
    // can expect exactly 1 entry, or 0 when refused.
    box.GetChip().StartFrame();
    switch (c.access)
    {
    case Access::select:
        EXPECT_EQ(box.WritePort(c.address, 3), c.handled);
        // Register 0 is selected on a new chip, so a refused select shows as 0 and a taken one as
        // 3.
        EXPECT_EQ(box.GetChip().GetSelectedRegister(), c.handled ? 3 : 0);
        break;
    case Access::write:
        // No select comes first, so the byte lands in register 0.
        EXPECT_EQ(box.WritePort(c.address, 0x07), c.handled);
        EXPECT_EQ(box.GetChip().GetRegister(0), c.handled ? 0x07 : 0);
        EXPECT_EQ(box.GetChip().GetChanges().size(), c.handled ? 1u : 0u);
        break;
    case Access::read:
    {
        // Selected on the chip itself, so the row tests the read port alone.
        box.GetChip().SelectRegister(3);
        // A refused read must leave the caller's byte alone, which 0x99 reveals.
        uint8_t value = 0x99;
        EXPECT_EQ(box.ReadPort(c.address, value), c.handled);
        EXPECT_EQ(value, c.handled ? 0x0A : 0x99);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, AYSoundBoxDecodeTest, ::testing::ValuesIn(kDecodes));

TEST(AYSoundBoxTest, EveryBoxReadsARegisterAbove15As0xFF)
{
    speccytest::Rig rig{speccytest::MachineOptions()};
    // dk_3_channel_sound is left out because it answers no reads in the table above.
    for (const PeripheralId id :
         {PeripheralId::zx128_ay, PeripheralId::didaktik_melodik, PeripheralId::fuller_box,
          PeripheralId::eme_soundbox, PeripheralId::brannock_ay, PeripheralId::qs_soundboard})
    {
        SCOPED_TRACE(Peripheral::GetNameForId(id));
        std::unique_ptr<Peripheral> device = CreatePeripheral(rig.M(), id);
        auto& box = dynamic_cast<AYSoundBox&>(*device);
        const AYBoxSpec& spec = box.GetSpec();
        EXPECT_TRUE(box.WritePort(spec.select.value, 200));
        // The number is kept whole: masked to four bits, 200 would become 8, a register that
        // exists.
        EXPECT_EQ(box.GetChip().GetSelectedRegister(), 200);
        uint8_t value = 0;
        EXPECT_TRUE(box.ReadPort(spec.read.value, value));
        EXPECT_EQ(value, 0xFF);
    }
}

TEST(AYSoundBoxTest, TheChipJoinsTheSoundSourcesOnceAndLeavesWithItsBox)
{
    speccytest::Rig rig{speccytest::MachineOptions()};
    rig.host.factory = [](Machine& machine, PeripheralId id)
    { return CreatePeripheral(machine, id, std::nullopt); };
    Machine& m = rig.M();
    const size_t before = m.GetAudioDevices().size();
    ASSERT_TRUE(m.SetPeripheral(PeripheralId::didaktik_melodik, true));
    auto* box = dynamic_cast<AYSoundBox*>(m.GetPeripheral(PeripheralId::didaktik_melodik));
    ASSERT_NE(box, nullptr);
    const auto& sources = m.GetAudioDevices();
    EXPECT_EQ(sources.size(), before + 1);
    EXPECT_EQ(std::count(sources.begin(), sources.end(), &box->GetChip()), 1);
    EXPECT_EQ(box->GetChip().GetClock(), 1'773'280u);
    ASSERT_TRUE(m.SetPeripheral(PeripheralId::didaktik_melodik, false));
    EXPECT_EQ(m.GetAudioDevices().size(), before);
}

TEST(AYSoundBoxTest, FullerJoystickPortIsActiveLow)
{
    speccytest::Rig rig{speccytest::MachineOptions()};
    std::unique_ptr<Peripheral> device = CreatePeripheral(rig.M(), PeripheralId::fuller_box);
    uint8_t value = 0;
    // No keyboard input: nothing held.
    EXPECT_TRUE(device->ReadPort(FullerBox::kJoystickPort, value));
    EXPECT_EQ(value, 0xFF);

    // The keyboard's profile emulating the Fuller joystick, holding up and fire.
    ControllerProfile* keyboard = rig.host.Profiles().SelectKeyboardProfile();
    ASSERT_NE(keyboard, nullptr);
    keyboard->emulatedJoystick = EmulatedJoystick::fuller;
    KeyboardInput input;
    input.stateWords[static_cast<size_t>(ControllerType::keyboard)] = 0x04 | 0x10;
    rig.M().SetKeyboardInput(&input);
    EXPECT_TRUE(device->ReadPort(FullerBox::kJoystickPort, value));
    // 0x7E is 0xFF with bits 7 and 0 cleared, for fire and up.
    EXPECT_EQ(value, 0x7E);
    // The same word from a profile that is no Fuller joystick presses nothing.
    keyboard->emulatedJoystick = EmulatedJoystick::kempston;
    EXPECT_TRUE(device->ReadPort(FullerBox::kJoystickPort, value));
    EXPECT_EQ(value, 0xFF);
    // The machine holds the address of a local that is destroyed before the rig, so it is let go
    // here.
    rig.M().SetKeyboardInput(nullptr);
}

} // namespace
