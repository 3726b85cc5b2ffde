#include "peripherals/AY8912.h"

#include <algorithm>

#include "config/Config.h"
#include "foundation/Utils.h"
#include "machine/MachineDiagnostics.h"

namespace
{

constexpr const char* kTag = "[AY  ] ";

// The chip's 16 output levels on a scale of 0-65535, each about 3 dB below the next.
constexpr std::array<uint32_t, 16> kVolumeLevels = {0,     867,   1127,  1725,  2767,  4345,
                                                    6546,  9449,  13130, 17659, 23107, 29539,
                                                    37018, 45607, 55367, 65535};

// The loudest level of one channel at 100 %: three channels together stay well inside 16 bits.
constexpr uint32_t kFullScale = 6144;

constexpr uint32_t kGeneratorOne = 0x100000; // one generator tick in the step's fixed point
constexpr uint32_t kToneFractionMask = 0x7FFFF;
constexpr uint32_t kToneShift = 19;
constexpr uint32_t kNoiseFeedback = 0x24000;

// Envelope shape bits (R13).
constexpr uint32_t kHold = 0x01;
constexpr uint32_t kAlternate = 0x02;
constexpr uint32_t kAttack = 0x04;
constexpr uint32_t kContinue = 0x08;

constexpr uint32_t kMixerToneOff = 0x01;  // shifted by the channel
constexpr uint32_t kMixerNoiseOff = 0x08; // shifted by the channel
constexpr uint8_t kPortAOutput = 0x40;
constexpr uint8_t kPortBOutput = 0x80;
constexpr uint8_t kUseEnvelope = 0x10;

// Lower-case hexadecimal digits without a prefix or padding.
std::string LowerHex(uint32_t value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do
    {
        text.insert(text.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return text;
}

int32_t AYLogLevel()
{
    return Config::Get().AYLogLevel;
}

} // namespace

AY8912::AY8912(uint32_t frame_tstates, uint32_t clock, uint32_t step)
    : EmulatedAudioDevice(AudioDeviceKind::ay_chip), m_frameTStates(frame_tstates), m_clock(clock),
      m_step(step)
{
    m_changes.reserve(kReservedChanges);
    ApplyVolumeSetting();
    Reset();
}

AY8912::~AY8912()
{
    if (AYLogLevel() != 0)
        machinediag::Log(0, std::string(kTag) +
                                "Highest change count = " + std::to_string(m_highestChangeCount));
}

void AY8912::SetVolume(uint32_t percent)
{
    EmulatedAudioDevice::SetVolume(percent);
    const uint32_t full = GetVolume() * kFullScale / 100;
    m_volumeTable[0] = 0;
    for (size_t i = 1; i < m_volumeTable.size(); ++i)
        m_volumeTable[i] = static_cast<int16_t>((full * kVolumeLevels[i] + 32768) / 65535);
}

void AY8912::Reset()
{
    if (AYLogLevel() != 0)
        machinediag::Log(0, std::string(kTag) + "Reset");
    m_selected = 0;
    m_registers.fill(0);
    m_changes.clear();
    m_envelopePeriod = 0;
    m_envelopeCycle = 0;
    m_envelopeStep = 0;
    m_envelopeLevel = 0;
    m_envelopeTicks = 0;
    m_envelopeAccumulator = 0;
    m_envelopeShape = 0;
    m_tones.fill(ToneChannel{.counter = 0, .period = 0, .output = false});
    m_toneAccumulator = 0;
    m_noiseCounter = 0;
    m_noiseOutput = false;
    m_noiseRegister = 1;
    for (uint32_t reg = 0; reg < kRegisterCount; ++reg)
        SetRegister(reg, 0);
}

void AY8912::ApplySideEffect(uint32_t reg)
{
    if (reg <= 5)
    {
        ToneChannel& tone = m_tones[reg / 2];
        const uint32_t fine = m_registers[reg & ~1u];
        const uint32_t coarse = m_registers[reg | 1u];
        tone.period = std::max<uint32_t>(fine + 256 * coarse, 1);
        tone.counter %= tone.period;
        return;
    }
    switch (reg)
    {
    case 6:
        m_noiseCounter = 0;
        break;
    case 11:
    case 12:
        m_envelopePeriod = m_registers[11] + 256u * m_registers[12];
        break;
    case 13:
        // The level keeps its value until the first step of the new shape sets it.
        m_envelopeCycle = 0;
        m_envelopeStep = 0;
        m_envelopeTicks = 0;
        m_envelopeShape = m_registers[13];
        break;
    default:
        break;
    }
}

void AY8912::SetRegister(uint32_t reg, uint8_t value)
{
    if (reg >= kRegisterCount)
        return;
    m_registers[reg] = value & kRegisterMasks[reg];
    ApplySideEffect(reg);
}

void AY8912::WriteRegister(uint8_t value, uint32_t frame_tstate)
{
    if (AYLogLevel() > 1)
        machinediag::Log(0, std::string(kTag) + "Setting register " + std::to_string(m_selected) +
                                " data " + std::to_string(value));
    if (m_selected >= kRegisterCount)
        return;
    m_registers[m_selected] = value & kRegisterMasks[m_selected];
    // An OUT that ends a few T-states past the frame end still belongs to this frame: it takes
    // the last sample rather than one the mix never reaches, so that its effect is not lost.
    uint64_t index = m_frameTStates != 0
                         ? static_cast<uint64_t>(frame_tstate) * m_samplesPerFrame / m_frameTStates
                         : 0;
    index = std::min<uint64_t>(index, m_samplesPerFrame - 1);
    m_changes.push_back({static_cast<uint16_t>(index), m_selected, value});
}

uint8_t AY8912::ReadSelectedRegister() const
{
    if (m_selected >= kRegisterCount)
        return 0xFF;
    if ((m_selected == 14 && (m_registers[7] & kPortAOutput) == 0) ||
        (m_selected == 15 && (m_registers[7] & kPortBOutput) == 0))
        return 0xFF;
    return m_registers[m_selected] & kRegisterMasks[m_selected];
}

void AY8912::StartFrame()
{
    m_highestChangeCount = std::max<uint64_t>(m_highestChangeCount, m_changes.size());
    m_changes.clear();
    if (AYLogLevel() > 2)
        LogState();
}

void AY8912::StepEnvelope()
{
    const uint32_t shape = m_envelopeShape;
    if (m_envelopeStep == 0)
    {
        if (m_envelopeCycle != 0 && (shape & kContinue) == 0)
            m_envelopeLevel = 0;
        else if (m_envelopeCycle != 0 && (shape & kHold) != 0)
            // Held at the end of the first ramp, or at its start when the ramp alternated.
            m_envelopeLevel =
                ((m_registers[13] & kAttack) != 0) != ((shape & kAlternate) != 0) ? 15 : 0;
        else
            m_envelopeLevel = (shape & kAttack) != 0 ? 0 : 15;
    }
    else if ((m_envelopeCycle == 0 || (shape & kContinue) != 0) &&
             ((shape & kHold) == 0 || m_envelopeCycle == 0))
    {
        if ((shape & kAttack) != 0)
            m_envelopeLevel = std::min<uint32_t>(m_envelopeLevel + 1, 15);
        else if (m_envelopeLevel > 0)
            --m_envelopeLevel;
    }
    if (++m_envelopeStep > 15)
    {
        ++m_envelopeCycle;
        m_envelopeStep = 0;
        if ((shape & kAlternate) != 0)
            m_envelopeShape ^= kAttack;
    }
}

size_t AY8912::MixInto(std::vector<int16_t>& buffer)
{
    auto change = m_changes.begin();
    for (size_t i = 0; i < buffer.size(); ++i)
    {
        for (; change != m_changes.end() && change->sampleIndex <= i; ++change)
        {
            if (change->reg < kRegisterCount)
            {
                m_registers[change->reg] = change->value & kRegisterMasks[change->reg];
                ApplySideEffect(change->reg);
            }
        }

        // The generator clock: envelope and noise.
        m_envelopeAccumulator += m_step;
        uint32_t ticks = 0;
        while (m_envelopeAccumulator >= kGeneratorOne)
        {
            m_envelopeAccumulator -= kGeneratorOne;
            ++ticks;
            if (++m_envelopeTicks >= m_envelopePeriod)
            {
                // A period of 0 steps once per tick.
                do
                {
                    m_envelopeTicks -= m_envelopePeriod;
                    StepEnvelope();
                } while (m_envelopePeriod != 0 && m_envelopeTicks >= m_envelopePeriod);
            }
        }

        m_noiseCounter += ticks;
        const uint32_t noise_period = m_registers[6];
        if (m_noiseCounter >= noise_period)
        {
            // A period of 0 shifts once per sample.
            do
            {
                m_noiseCounter -= noise_period;
                m_noiseOutput = (m_noiseRegister & 1) != 0;
                if (m_noiseOutput)
                    m_noiseRegister ^= kNoiseFeedback;
                m_noiseRegister >>= 1;
            } while (noise_period != 0 && m_noiseCounter >= noise_period);
        }

        const uint32_t sum = m_toneAccumulator + m_step;
        m_toneAccumulator = sum & kToneFractionMask;
        const uint32_t tone_ticks = sum >> kToneShift;

        const uint8_t mixer = m_registers[7];
        uint16_t sample = static_cast<uint16_t>(buffer[i]);
        for (uint32_t k = 0; k < m_tones.size(); ++k)
        {
            ToneChannel& tone = m_tones[k];
            tone.counter += tone_ticks;
            if (tone.counter >= tone.period)
            {
                tone.output = !tone.output;
                tone.counter -= tone.period;
            }
            const bool tone_on = tone.output || (mixer & (kMixerToneOff << k)) != 0;
            const bool noise_on = m_noiseOutput || (mixer & (kMixerNoiseOff << k)) != 0;
            if (!tone_on || !noise_on)
                continue;
            const uint8_t amplitude = m_registers[8 + k];
            const uint32_t level =
                (amplitude & kUseEnvelope) != 0 ? m_envelopeLevel : (amplitude & 0x0Fu);
            sample = static_cast<uint16_t>(sample + static_cast<uint16_t>(m_volumeTable[level]));
        }
        buffer[i] = static_cast<int16_t>(sample);
    }
    return buffer.size();
}

void AY8912::DumpState(std::vector<std::string>& lines) const
{
    static constexpr std::array<char, 3> kNames = {'A', 'B', 'C'};
    for (size_t k = 0; k < m_tones.size(); ++k)
    {
        const std::string name(1, kNames[k]);
        lines.push_back("  " + name + "cu " + std::to_string(m_tones[k].counter) + " " + name +
                        "p " + std::to_string(m_tones[k].period) + " " + name + "o " +
                        (m_tones[k].output ? "1" : "0"));
    }
    lines.push_back("  Ncu " + std::to_string(m_noiseCounter) + " No " +
                    (m_noiseOutput ? "1" : "0") + ", Ecu " + std::to_string(m_envelopeTicks) +
                    " El " + std::to_string(m_envelopeLevel) + " Ectrl " +
                    LowerHex(m_envelopeShape));
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (uint32_t first = 0; first < kRegisterCount; first += 8)
    {
        std::string line = "  ";
        for (uint32_t reg = first; reg < first + 8; ++reg)
            line += std::string("R") + kDigits[reg >> 4] + kDigits[reg & 15] + ":" +
                    utils::HexByte(m_registers[reg]) + "  ";
        lines.push_back(line);
    }
    std::string mixer = "  Mixer: ";
    for (int bit = 7; bit >= 0; --bit)
        mixer += (m_registers[7] >> bit) & 1 ? '1' : '0';
    lines.push_back(mixer);
    lines.push_back("  Clock speed: " + std::to_string(m_clock) + " hz");
    lines.push_back("  Max register changes in a frame: " + std::to_string(m_highestChangeCount));
}

void AY8912::LogState() const
{
    std::vector<std::string> lines;
    DumpState(lines);
    for (const std::string& line : lines)
        machinediag::Log(0, kTag + line);
}
