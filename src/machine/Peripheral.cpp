#include "machine/Peripheral.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "machine/Machine.h"

namespace
{

constexpr std::array<std::string_view, kPeripheralCount> kPeripheralNames = {
    "Kempston Joystick Interface",
    "Kempston Mouse Interface",
    "Fuller Box",
    "Fuller Orator",
    "ZX Interface 1",
    "ZX Interface 2",
    "ZX Printer",
    "Currah MicroSpeech",
    "Currah MicroSource",
    "QuickSilva QS SoundBoard",
    "EME Soundbox",
    "ETI Colour Video",
    "Didaktic Melodik",
    "Romantic Robot Multiface",
    "Cheetah SpecDrum",
    "Boldfield Joystick Interface",
    "DK'Tronics Speech Synthesizer",
    "DK'Tronics 3 Channel Sound Synthesiser",
    "Chroma 80 Interface",
    "Chroma 81 Interface",
    "Big Mouth",
    "ZX Spectrum 128 AY Sound Chip",
    "Kempston '55' Joystick Interface",
    "Brannock AY-3-8910",
};

} // namespace

std::string Peripheral::GetNameForId(uint32_t id)
{
    if (id < kPeripheralNames.size())
        return std::string(kPeripheralNames[id]);
    return "<Unknown hardware " + std::to_string(id) + ">";
}

std::string Peripheral::GetName() const
{
    return GetNameForId(m_id);
}

bool Peripheral::Initialise()
{
    m_ready = true;
    return true;
}

bool Peripheral::ReadPort(uint16_t /*address*/, uint8_t& /*value*/)
{
    return false;
}

bool Peripheral::WritePort(uint16_t /*address*/, uint8_t /*value*/)
{
    return false;
}

void Peripheral::SetPagedIn(bool paged_in)
{
    if (paged_in == m_pagedIn)
        return;
    m_pagedIn = paged_in;
    m_machine.ApplyMemoryMaps();
}

void Peripheral::DumpDeviceState(std::vector<std::string>& /*lines*/) const {}

void Peripheral::DumpState(std::vector<std::string>& lines) const
{
    lines.push_back(GetName());
    if (IsPageable())
        lines.push_back(std::string("  Paged in: ") + (m_pagedIn ? "true" : "false"));
    lines.push_back(std::string("  Requires Hard Reset On Attach/Detach: ") +
                    (RequiresHardResetOnAttachDetach() ? "true" : "false"));
    DumpDeviceState(lines);
}

void Peripheral::ReplaceROMContents(std::span<const uint8_t> bytes)
{
    if (m_romImage.data.empty())
        return;
    const size_t count = std::min(bytes.size(), m_romImage.data.size());
    m_romImage.data.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    m_romImage.custom = true;
}
