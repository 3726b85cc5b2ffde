#include "peripherals/AYSoundBox.h"

#include <algorithm>
#include <array>

#include "machine/HostServices.h"
#include "machine/KeyboardInput.h"
#include "machine/Machine.h"

namespace
{

// Short names for the table.
constexpr PortDecode kNone = kNoPort;
constexpr PortDecode k128Select{0xC002, 0xC000}; // A15 and A14 high, A1 low
constexpr PortDecode k128Write{0xC002, 0x8000};  // A15 high, A14 and A1 low

constexpr PortDecode LowByte(uint16_t value)
{
    return LowBytePort(value);
}

constexpr PortDecode Whole(uint16_t value)
{
    return WholePort(value);
}

// clang-format off
constexpr std::array<AYBoxSpec, 7> kAYBoxes = {{
    {PeripheralId::zx128_ay,           1'773'280, 0x280000, k128Select,     k128Select,     k128Write},
    {PeripheralId::didaktik_melodik,   1'773'280, 0x280000, k128Select,     k128Select,     k128Write},
    {PeripheralId::dk_3_channel_sound, 1'773'280, 0x280000, kNone,          LowByte(0x3F),  LowByte(0x5F)},
    {PeripheralId::fuller_box,         1'638'190, 0x250000, Whole(0x003F),  LowByte(0x3F),  LowByte(0x5F)},
    {PeripheralId::eme_soundbox,       1'773'400, 0x280000, LowByte(0xFF),  LowByte(0xFD),  LowByte(0xFF)},
    {PeripheralId::brannock_ay,        1'773'400, 0x280000, {0x0022, 0x00}, {0x0022, 0x00}, {0x0022, 0x02}},
    {PeripheralId::qs_soundboard,        812'500, 0x120000, Whole(0x7FFE),  Whole(0x7FFF),  Whole(0x7FFE)},
}};
// clang-format on

constexpr bool StepsFollowClocks()
{
    for (const AYBoxSpec& box : kAYBoxes)
    {
        if (box.step != box.clock / AY8912::kSampleRate * 65536)
            return false;
    }
    return true;
}
static_assert(StepsFollowClocks(), "a box's step is floor(clock / 44,100) x 65,536");

// Fuller joystick bits (active low) for the controller state word's left, right, up, down, fire.
constexpr std::array<uint8_t, 5> kFullerBits = {0x04, 0x08, 0x01, 0x02, 0x80};

} // namespace

const AYBoxSpec* FindAYBoxSpec(PeripheralId id)
{
    const auto row = std::find_if(kAYBoxes.begin(), kAYBoxes.end(),
                                  [id](const AYBoxSpec& box) { return box.id == id; });
    return row != kAYBoxes.end() ? &*row : nullptr;
}

AYSoundBox::AYSoundBox(Machine& machine, PeripheralId id)
    : Peripheral(machine, id), m_spec(*FindAYBoxSpec(id)),
      m_chip(machine.GetTimings().frameLength, m_spec.clock, m_spec.step, machine.GetSettings())
{
    m_machine.AddAudioDevice(&m_chip);
}

AYSoundBox::~AYSoundBox()
{
    m_machine.RemoveAudioDevice(&m_chip);
}

bool AYSoundBox::ReadPort(uint16_t address, uint8_t& value)
{
    if (!m_spec.read.Matches(address))
        return false;
    value = m_chip.ReadSelectedRegister();
    return true;
}

bool AYSoundBox::WritePort(uint16_t address, uint8_t value)
{
    if (m_spec.select.Matches(address))
    {
        m_chip.SelectRegister(value);
        return true;
    }
    if (m_spec.write.Matches(address))
    {
        m_chip.WriteRegister(value, m_machine.GetFrameTStates());
        return true;
    }
    return false;
}

bool FullerBox::ReadPort(uint16_t address, uint8_t& value)
{
    if (address != kJoystickPort)
        return AYSoundBox::ReadPort(address, value);
    value = 0xFF;
    const KeyboardInput* input = m_machine.GetKeyboardInput();
    if (HostServices* host = m_machine.GetHost(); input != nullptr && host != nullptr)
    {
        const uint32_t word =
            HeldJoystickDirections(*input, host->CopySelectedProfiles(), EmulatedJoystick::fuller);
        for (size_t bit = 0; bit < kFullerBits.size(); ++bit)
        {
            if ((word & (1u << bit)) != 0)
                value = static_cast<uint8_t>(value & ~kFullerBits[bit]);
        }
    }
    return true;
}
