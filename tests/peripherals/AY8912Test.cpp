#include "peripherals/AY8912.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/MachineSettings.h"

namespace
{

constexpr uint32_t k48Frame = 69'888;
// One generator tick per output sample, so that an envelope period of 1 steps once per sample.
constexpr uint32_t kOneTickPerSample = 0x100000;

// The chip at 100 %, whatever the setting says.
std::unique_ptr<AY8912> MakeChip(uint32_t step = 0x280000)
{
    MachineSettings settings;
    settings.audio.ayVolume = 100;
    return std::make_unique<AY8912>(k48Frame, 1'773'280, step, settings);
}

void Write(AY8912& chip, uint8_t reg, uint8_t value, uint32_t t = 0)
{
    chip.SelectRegister(reg);
    chip.WriteRegister(value, t);
}

TEST(AY8912Test, RegistersAreHeldMaskedAndReadThroughThePortRules)
{
    const std::unique_ptr<AY8912> owned = MakeChip();
    AY8912& chip = *owned;
    Write(chip, 1, 0xFF);
    EXPECT_EQ(chip.ReadSelectedRegister(), 0x0F);

    struct Case
    {
        uint8_t mixer;
        uint8_t reg;
        uint8_t read;
    };
    // R14 and R15 read 0xFF while their port is an input (R7 bits 6 and 7 clear).
    const Case cases[] = {{0x00, 14, 0xFF}, {0x00, 15, 0xFF}, {0x40, 14, 0x5A},
                          {0x40, 15, 0xFF}, {0x80, 15, 0x5A}, {0xC0, 14, 0x5A}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mixer) + "/" + std::to_string(c.reg));
        chip.SetRegister(7, c.mixer);
        Write(chip, c.reg, 0x5A);
        EXPECT_EQ(chip.ReadSelectedRegister(), c.read);
        EXPECT_EQ(chip.GetRegister(c.reg), 0x5A);
    }

    // A register above 15: nothing stored or queued, and it reads 0xFF.
    chip.StartFrame();
    for (uint8_t reg : {16, 200})
    {
        Write(chip, reg, 0x12);
        EXPECT_EQ(chip.ReadSelectedRegister(), 0xFF);
        EXPECT_EQ(chip.GetSelectedRegister(), reg);
    }
    EXPECT_TRUE(chip.GetChanges().empty());
    chip.SetRegister(16, 0x12); // ignored
}

TEST(AY8912Test, WritesAreQueuedAtTheirSampleAndTakeEffectThere)
{
    struct Case
    {
        uint32_t t;
        uint16_t index;
    };
    // Past the frame end an OUT still belongs to this frame's last sample, so a restart of the
    // envelope is not lost.
    const Case cases[] = {{0, 0}, {k48Frame - 1, 881}, {k48Frame + 7, 881}, {34'944, 441}};
    const std::unique_ptr<AY8912> owned = MakeChip();
    AY8912& chip = *owned;
    EXPECT_GE(chip.GetChangeCapacity(), 40u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.t);
        chip.StartFrame();
        Write(chip, 0, 0x20, c.t);
        ASSERT_EQ(chip.GetChanges().size(), 1u);
        EXPECT_EQ(chip.GetChanges()[0].sampleIndex, c.index);
        EXPECT_EQ(chip.GetChanges()[0].reg, 0);
    }

    // The write is read back at once; the tone period changes only when the frame is mixed (the
    // writes above were dropped by the frame starts, unmixed).
    chip.StartFrame();
    Write(chip, 0, 0x34, 100);
    EXPECT_EQ(chip.GetRegister(0), 0x34);
    EXPECT_EQ(chip.GetTonePeriod(0), 1u);
    std::vector<int16_t> frame(882, 0);
    EXPECT_EQ(chip.MixInto(frame), 882u);
    EXPECT_EQ(chip.GetTonePeriod(0), 0x34u);
    // SetRegister applies at once.
    chip.SetRegister(1, 0x01);
    EXPECT_EQ(chip.GetTonePeriod(0), 0x134u);
    chip.StartFrame();
    EXPECT_EQ(chip.GetHighestChangeCount(), 1u);
}

TEST(AY8912Test, ResetGivesPeriodOneAndTheNoiseSeed)
{
    const std::unique_ptr<AY8912> owned = MakeChip();
    AY8912& chip = *owned;
    chip.SetRegister(2, 0x55);
    chip.SelectRegister(9);
    chip.Reset();
    EXPECT_EQ(chip.GetNoiseRegister(), 1u);
    EXPECT_EQ(chip.GetSelectedRegister(), 0);
    for (uint32_t channel = 0; channel < 3; ++channel)
        EXPECT_EQ(chip.GetTonePeriod(channel), 1u);
}

TEST(AY8912Test, PeriodZeroToggleSoundsEveryToneTick)
{
    // Channel A alone at full level with its tone (period 0 taken as 1), noise off. Each sample
    // advances the tone counters by 5 ticks (twice the generator's 2.5), toggling once.
    const std::unique_ptr<AY8912> owned = MakeChip();
    AY8912& chip = *owned;
    chip.SetRegister(7, 0x3E);
    chip.SetRegister(8, 0x0F);
    std::vector<int16_t> frame(6, 0);
    chip.MixInto(frame);
    const int16_t full = chip.GetVolumeLevel(15);
    EXPECT_EQ(full, 6144);
    EXPECT_EQ(frame, (std::vector<int16_t>{full, 0, full, 0, full, 0}));
}

TEST(AY8912Test, EnvelopeShapesOverWholeCycles)
{
    const auto ramp_up = []
    {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < 16; ++i)
            v.push_back(i);
        return v;
    }();
    const std::vector<uint32_t> ramp_down(ramp_up.rbegin(), ramp_up.rend());
    const auto join = [](std::initializer_list<std::vector<uint32_t>> parts)
    {
        std::vector<uint32_t> out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const std::vector<uint32_t> zeros(16, 0);
    const std::vector<uint32_t> fifteens(16, 15);
    struct Case
    {
        uint8_t shape;
        std::vector<uint32_t> levels; // three cycles of 16 steps
    };
    const Case cases[] = {
        {0x00, join({ramp_down, zeros, zeros})},
        {0x03, join({ramp_down, zeros, zeros})},
        {0x04, join({ramp_up, zeros, zeros})},
        {0x08, join({ramp_down, ramp_down, ramp_down})},
        {0x0A, join({ramp_down, ramp_up, ramp_down})},
        {0x0B, join({ramp_down, fifteens, fifteens})},
        {0x0C, join({ramp_up, ramp_up, ramp_up})},
        {0x0D, join({ramp_up, fifteens, fifteens})},
        {0x0E, join({ramp_up, ramp_down, ramp_up})},
        {0x0F, join({ramp_up, zeros, zeros})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.shape));
        const std::unique_ptr<AY8912> owned = MakeChip(kOneTickPerSample);
        AY8912& chip = *owned;
        chip.SetRegister(11, 1);
        chip.SetRegister(13, c.shape);
        std::vector<uint32_t> levels;
        std::vector<int16_t> sample(1, 0);
        for (size_t i = 0; i < c.levels.size(); ++i)
        {
            chip.MixInto(sample);
            levels.push_back(chip.GetEnvelopeLevel());
        }
        EXPECT_EQ(levels, c.levels);
    }
}

TEST(AY8912Test, UnheardChannelsMoveTheGeneratorsAsHeardOnesDo)
{
    // Channels that cannot be heard skip the sample-by-sample mix while the generators move on by
    // whole periods. A chip sounding the same program through tone and noise must end every frame
    // in the same state, and the two sound alike once both are heard.
    struct Case
    {
        const char* name;
        uint32_t step;
        std::vector<std::pair<uint8_t, uint8_t>> registers;
        std::vector<std::pair<uint8_t, uint8_t>> midFrameWrites; // at T-state 30,000
    };
    constexpr uint32_t kOddStep = 41 * 65536 + 12345; // five or six tone ticks a sample
    const Case cases[] = {
        {"reset state, 128 step", 0x280000, {}, {}},
        {"short tones, noise 0", 0x280000, {{0, 4}, {2, 5}, {4, 6}, {6, 0}}, {}},
        {"tones around the ticks a sample", kOddStep, {{0, 5}, {2, 6}, {4, 7}, {6, 1}}, {}},
        {"long tones, slow noise", kOddStep, {{0, 0x2C}, {1, 1}, {2, 0xFF}, {6, 31}}, {{0, 3}}},
        {"envelope period 0 decays", 0x280000, {{13, 0x00}}, {{13, 0x0B}}},
        {"envelope holds", 0x280000, {{11, 3}, {13, 0x0D}, {6, 2}}, {{6, 1}}},
        {"envelope alternates and holds", kOddStep, {{11, 1}, {13, 0x0B}}, {{11, 0}}},
        {"envelope triangle", 0x280000, {{11, 2}, {13, 0x0E}}, {{13, 0x0A}}},
        {"shortened periods", kOddStep, {{0, 200}, {11, 200}, {6, 30}}, {{0, 2}, {11, 1}, {6, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<AY8912> heard = MakeChip(c.step);
        const std::unique_ptr<AY8912> unheard = MakeChip(c.step);
        for (AY8912* chip : {heard.get(), unheard.get()})
        {
            for (const auto& [reg, value] : c.registers)
                chip->SetRegister(reg, value);
            chip->SetRegister(7, 0x00); // tone and noise on every channel
        }
        const auto sound = [](AY8912& chip)
        {
            chip.SetRegister(8, 0x0F);
            chip.SetRegister(9, 0x10); // the envelope
            chip.SetRegister(10, 0x07);
        };
        sound(*heard);
        for (int frame = 0; frame < 4; ++frame)
        {
            SCOPED_TRACE(frame);
            std::vector<int16_t> heard_samples(882, 0);
            std::vector<int16_t> unheard_samples(882, 0);
            for (AY8912* chip : {heard.get(), unheard.get()})
            {
                chip->StartFrame();
                for (const auto& [reg, value] : c.midFrameWrites)
                    Write(*chip, reg, value, frame == 1 ? 30'000 : 0);
            }
            heard->MixInto(heard_samples);
            unheard->MixInto(unheard_samples);
            EXPECT_EQ(unheard_samples, std::vector<int16_t>(882, 0));
            std::vector<std::string> heard_dump;
            std::vector<std::string> unheard_dump;
            heard->DumpState(heard_dump);
            unheard->DumpState(unheard_dump);
            // The generators' lines: counters, outputs, envelope level and shape.
            EXPECT_EQ(std::vector<std::string>(unheard_dump.begin(), unheard_dump.begin() + 4),
                      std::vector<std::string>(heard_dump.begin(), heard_dump.begin() + 4));
            EXPECT_EQ(unheard->GetNoiseRegister(), heard->GetNoiseRegister());
        }
        // Heard from here on, both sound alike (the envelope's step and cycle counts included).
        sound(*unheard);
        for (int frame = 0; frame < 2; ++frame)
        {
            std::vector<int16_t> heard_samples(882, 0);
            std::vector<int16_t> unheard_samples(882, 0);
            heard->StartFrame();
            unheard->StartFrame();
            heard->MixInto(heard_samples);
            unheard->MixInto(unheard_samples);
            EXPECT_EQ(unheard_samples, heard_samples);
        }
    }
}

TEST(AY8912Test, VolumeIsLimitedToFullAndZeroSilences)
{
    const std::unique_ptr<AY8912> owned = MakeChip();
    AY8912& chip = *owned;
    chip.SetVolume(250);
    EXPECT_EQ(chip.GetVolume(), 100u);
    EXPECT_EQ(chip.GetVolumeLevel(15), 6144);
    EXPECT_EQ(chip.GetVolumeLevel(0), 0);
    chip.SetVolume(0);
    for (uint32_t level = 0; level < 16; ++level)
        EXPECT_EQ(chip.GetVolumeLevel(level), 0);
}

TEST(AY8912Test, StateDumpTexts)
{
    const std::unique_ptr<AY8912> owned = MakeChip();
    AY8912& chip = *owned;
    chip.SetRegister(0, 0x34);
    chip.SetRegister(7, 0xB8);
    chip.SetRegister(13, 0x0E);
    std::vector<std::string> lines;
    chip.DumpState(lines);
    const std::vector<std::string> expected = {
        "  Acu 0 Ap 52 Ao 0",
        "  Bcu 0 Bp 1 Bo 0",
        "  Ccu 0 Cp 1 Co 0",
        "  Ncu 0 No 0, Ecu 0 El 0 Ectrl e",
        "  R00:$34  R01:$00  R02:$00  R03:$00  R04:$00  R05:$00  R06:$00  R07:$B8  ",
        "  R08:$00  R09:$00  R0A:$00  R0B:$00  R0C:$00  R0D:$0E  R0E:$00  R0F:$00  ",
        "  Mixer: 10111000",
        "  Clock speed: 1773280 hz",
        "  Max register changes in a frame: 0",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
