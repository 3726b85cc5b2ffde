#include "peripherals/SpeechBox.h"

#include <algorithm>
#include <array>

#include "machine/Machine.h"

namespace
{

constexpr uint8_t kStrobeBit = 0x40;

uint8_t OneIfSilent(const SP0256AL2& chip)
{
    return !chip.IsPlaying() && chip.GetQueueLength() == 0 ? 1 : 0;
}

uint8_t BusyIfFull(const SP0256AL2& chip)
{
    return chip.GetQueueLength() >= SP0256AL2::kQueueLength ? 0x80 : 0x00;
}

uint8_t ReadyIfRoom(const SP0256AL2& chip)
{
    return chip.GetQueueLength() < SP0256AL2::kQueueLength ? 0x80 : 0x00;
}

// clang-format off
using enum PeripheralId;
constexpr std::array<SpeechBoxSpec, 3> kSpeechBoxes = {{
    {big_mouth,       WholePort(0x0045), WholePort(0x0043), WholePort(0x0047), OneIfSilent, true},
    {dk_speech_synth, WholePort(0x007F), WholePort(0x007F), kNoPort,           BusyIfFull,  false},
    {fuller_orator,   LowBytePort(0xBF), LowBytePort(0x9F), kNoPort,           ReadyIfRoom, false},
}};
// clang-format on

} // namespace

const SpeechBoxSpec* FindSpeechBoxSpec(PeripheralId id)
{
    const auto row = std::find_if(kSpeechBoxes.begin(), kSpeechBoxes.end(),
                                  [id](const SpeechBoxSpec& box) { return box.id == id; });
    return row != kSpeechBoxes.end() ? &*row : nullptr;
}

SpeechBox::SpeechBox(Machine& machine, PeripheralId id, AllophonePack& pack)
    : Peripheral(machine, id), m_chip(machine, pack)
{
}

SpeechBox::~SpeechBox()
{
    if (m_ready)
        m_machine.RemoveAudioDevice(&m_chip);
}

bool SpeechBox::PrepareChip()
{
    (void)m_chip.LoadAllophonePack();
    m_chip.SetIntonation(SP0256AL2::kNormalIntonation);
    return m_chip.GetPack().GetSampleRate() != 0 && m_chip.GetPack().IsLoaded();
}

void SpeechBox::BecomeReady()
{
    const std::vector<EmulatedAudioDevice*>& sources = m_machine.GetAudioDevices();
    if (std::find(sources.begin(), sources.end(), &m_chip) == sources.end())
        m_machine.AddAudioDevice(&m_chip);
    m_ready = true;
}

bool SpeechBox::Initialise()
{
    if (!PrepareChip())
        return false;
    BecomeReady();
    return true;
}

PortSpeechBox::PortSpeechBox(Machine& machine, PeripheralId id, AllophonePack& pack)
    : SpeechBox(machine, id, pack), m_spec(*FindSpeechBoxSpec(id))
{
    m_chip.SetStrobeEnable(m_spec.strobed);
}

bool PortSpeechBox::ReadPort(uint16_t address, uint8_t& value)
{
    if (!m_spec.status.Matches(address))
        return false;
    m_chip.CatchUp();
    value = m_spec.statusValue(m_chip);
    return true;
}

bool PortSpeechBox::WritePort(uint16_t address, uint8_t value)
{
    if (m_spec.code.Matches(address))
    {
        m_chip.CatchUp();
        m_chip.WriteAllophone(value, m_spec.strobed && (value & kStrobeBit) != 0);
        return true;
    }
    return m_spec.ignored.Matches(address);
}
