#include "peripherals/SpeechBox.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeechTestKit.h"
#include "machine/BreakpointList.h"
#include "machine/BreakpointMachineContext.h"
#include "peripherals/CurrahSpeech.h"
#include "peripherals/PeripheralFactory.h"
#include "support/LogCapture.h"

namespace
{

using speechtest::PackFolder;
using speechtest::TStateOfSample;
using testsupport::ShortAllophones;

constexpr std::array<PeripheralId, 4> kSpeechBoxes = {
    PeripheralId::big_mouth, PeripheralId::dk_speech_synth, PeripheralId::fuller_orator,
    PeripheralId::currah_microspeech};

// A speech box of the id on the test's pack, initialised as the factory would.
std::unique_ptr<SpeechBox> MakeBox(Machine& machine, PeripheralId id, AllophonePack& pack)
{
    std::unique_ptr<SpeechBox> box;
    switch (id)
    {
    case PeripheralId::big_mouth:
        box = std::make_unique<BigMouth>(machine, pack);
        break;
    case PeripheralId::dk_speech_synth:
        box = std::make_unique<DKSpeechSynth>(machine, pack);
        break;
    case PeripheralId::fuller_orator:
        box = std::make_unique<FullerOrator>(machine, pack);
        break;
    default:
        box = std::make_unique<CurrahSpeech>(machine, pack);
        break;
    }
    if (!box->Initialise())
        return nullptr;
    return box;
}

// A 48K whose ROM folder holds a Currah ROM of our own (byte i is i * 3) and whose host makes the
// speech boxes on the test's pack.
class SpeechBoxTest : public testing::Test
{
protected:
    SpeechBoxTest()
    {
        currahROM.resize(0x800);
        for (size_t i = 0; i < currahROM.size(); ++i)
            currahROM[i] = static_cast<uint8_t>(i * 3);
        std::ofstream(roms.Path() / "currah.rom", std::ios::binary)
            .write(reinterpret_cast<const char*>(currahROM.data()),
                   static_cast<std::streamsize>(currahROM.size()));
        rig = std::make_unique<speccytest::Rig>(speccytest::MachineOptions(), roms.Path());
        rig->host.factory = [this](Machine& machine, PeripheralId id)
        { return std::unique_ptr<Peripheral>(MakeBox(machine, id, f.pack)); };
    }

    Speccy48& M() { return rig->M(); }
    void At(uint32_t t) { rig->CPU().tStates = t; }
    // Attached to the 48K; Big Mouth, an ACE device the 48K refuses, is only made on it.
    SpeechBox& Attach(PeripheralId id)
    {
        if (!M().CanAttachPeripheral(id))
        {
            held = MakeBox(M(), id, f.pack);
            EXPECT_NE(held, nullptr);
            return *held;
        }
        EXPECT_TRUE(M().SetPeripheral(id, true));
        return dynamic_cast<SpeechBox&>(*M().GetPeripheral(id));
    }
    void Detach(PeripheralId id)
    {
        if (held != nullptr && held->GetId() == id)
            held.reset();
        else
            EXPECT_TRUE(M().SetPeripheral(id, false));
    }
    // The box's answer to an IN: the value, or nothing when it did not answer.
    static std::optional<uint8_t> In(Peripheral& box, uint16_t address)
    {
        uint8_t value = 0xA5;
        if (!box.ReadPort(address, value))
            return std::nullopt;
        return value;
    }

    PackFolder f;
    testsupport::TempDir roms;
    std::vector<uint8_t> currahROM;
    std::unique_ptr<speccytest::Rig> rig;
    std::unique_ptr<SpeechBox> held;
};

TEST_F(SpeechBoxTest, WithoutAPackNoBoxAttaches)
{
    const size_t sources = M().GetAudioDevices().size();
    for (const PeripheralId id : kSpeechBoxes)
    {
        SCOPED_TRACE(Peripheral::GetNameForId(id));
        EXPECT_EQ(MakeBox(M(), id, f.pack), nullptr);
        if (!M().CanAttachPeripheral(id))
            continue;
        EXPECT_TRUE(M().SetPeripheral(id, true));
        EXPECT_EQ(M().GetPeripheral(id), nullptr);
    }
    EXPECT_EQ(M().GetAttachedMask(), 0u);
    EXPECT_EQ(M().GetAudioDevices().size(), sources);
}

TEST_F(SpeechBoxTest, BoxesJoinTheSoundSourcesAndDumpTheChip)
{
    f.Use(ShortAllophones());
    for (const PeripheralId id : kSpeechBoxes)
    {
        SCOPED_TRACE(Peripheral::GetNameForId(id));
        const size_t sources = M().GetAudioDevices().size();
        SpeechBox& box = Attach(id);
        EXPECT_EQ(M().GetAudioDevices().size(), sources + 1);
        EXPECT_EQ(M().GetAudioDevices().back(), &box.GetChip());
        EXPECT_EQ(box.GetChip().IsStrobeEnabled(), id == PeripheralId::big_mouth);
        const bool currah = id == PeripheralId::currah_microspeech;
        EXPECT_EQ(box.IsPageable(), currah);
        EXPECT_EQ(box.RequiresHardResetOnAttachDetach(), currah);
        std::vector<std::string> lines;
        box.DumpState(lines);
        ASSERT_EQ(lines.size(), currah ? 9u : 8u);
        EXPECT_EQ(lines[0], Peripheral::GetNameForId(id));
        EXPECT_EQ(lines[currah ? 2 : 1], "  Requires Hard Reset On Attach/Detach: " +
                                             std::string(currah ? "true" : "false"));
        EXPECT_EQ(lines[currah ? 3 : 2],
                  "      Strobe enable: " +
                      std::string(currah || id != PeripheralId::big_mouth ? "false" : "true"));
        Detach(id);
        EXPECT_EQ(M().GetAudioDevices().size(), sources);
    }
}

TEST_F(SpeechBoxTest, BigMouthStrobesAndReportsSilence)
{
    f.Use(ShortAllophones());
    SpeechBox& box = Attach(PeripheralId::big_mouth);
    M().HandleFrameStart();
    At(0);
    EXPECT_EQ(In(box, 0x0045), 1);
    EXPECT_EQ(In(box, 0x0145), std::nullopt); // all 16 bits
    EXPECT_TRUE(box.WritePort(0x0043, 0x40 | 5));
    EXPECT_FALSE(box.GetChip().IsPlaying());
    EXPECT_TRUE(box.WritePort(0x0043, 0x80 | 6)); // low six bits: code 6, seven samples
    EXPECT_TRUE(box.WritePort(0x0043, 7));        // not strobed again: ignored
    EXPECT_EQ(box.GetChip().GetCurrentAllophone(), 6u);
    EXPECT_EQ(box.GetChip().GetQueueLength(), 0u);
    EXPECT_TRUE(box.WritePort(0x0047, 0xFF));
    EXPECT_FALSE(box.WritePort(0x0143, 0x40));
    // The ignored write caught up to index 0 and rendered sample 0 there; the status read renders
    // index 0 again with sample 1, so index 5 takes the seventh and last sample.
    At(TStateOfSample(5));
    EXPECT_EQ(In(box, 0x0045), 0);
    At(TStateOfSample(6));
    EXPECT_EQ(In(box, 0x0045), 1);
}

TEST_F(SpeechBoxTest, DKTronicsAndOratorBusyBits)
{
    f.Use(ShortAllophones());
    SpeechBox& dk = Attach(PeripheralId::dk_speech_synth);
    SpeechBox& orator = Attach(PeripheralId::fuller_orator);
    At(0);
    EXPECT_EQ(In(dk, 0x017F), std::nullopt);
    EXPECT_EQ(In(orator, 0x12BF), 0x80);
    EXPECT_EQ(In(orator, 0x009F), std::nullopt);
    EXPECT_FALSE(dk.WritePort(0x017F, 6));
    for (uint8_t code : {6, 7})
    {
        EXPECT_TRUE(dk.WritePort(0x007F, code));
        EXPECT_EQ(In(dk, 0x007F), 0x00);
    }
    EXPECT_TRUE(dk.WritePort(0x007F, 8));
    EXPECT_EQ(In(dk, 0x007F), 0x80); // two codes waiting
    EXPECT_TRUE(orator.WritePort(0xFF9F, 6));
    EXPECT_TRUE(orator.WritePort(0x009F, 7));
    EXPECT_EQ(In(orator, 0x00BF), 0x80);
    EXPECT_TRUE(orator.WritePort(0x019F, 8));
    EXPECT_EQ(In(orator, 0x00BF), 0x00);

    // Through the 48K's port polls.
    EXPECT_EQ(M().ReadPort(0x00BF), 0x00);
    EXPECT_EQ(M().ReadPort(0x007F), 0x80);
}

TEST_F(SpeechBoxTest, CurrahPagesOnEveryAccessOf0038)
{
    f.Use(ShortAllophones());
    SpeechBox& box = Attach(PeripheralId::currah_microspeech);
    const Peripheral& device = box;
    ASSERT_EQ(device.GetRegions().size(), 3u);
    EXPECT_EQ(device.GetROMImage().data, currahROM);
    EXPECT_FALSE(device.IsPagedIn());
    const uint8_t ram_byte = M().ReadByte(0x1000);

    // Paged out: nothing is answered.
    EXPECT_FALSE(box.WritePort(0x1000, 6));
    EXPECT_EQ(In(box, 0x1000), std::nullopt);
    EXPECT_EQ(box.GetChip().GetQueueLength(), 0u);
    EXPECT_FALSE(box.GetChip().IsPlaying());

    uint8_t value = 0;
    EXPECT_TRUE(box.ReadPort(0x0038, value));
    EXPECT_TRUE(device.IsPagedIn());
    EXPECT_EQ(M().ReadByte(0x0001), currahROM[1]);
    EXPECT_EQ(M().ReadByte(0x0801), currahROM[1]); // the mirror
    EXPECT_EQ(M().ReadByte(0x1000), 0xFF);
    EXPECT_EQ(M().GetPageROMId(4), RomId::currah_uspeech);

    At(0);
    EXPECT_TRUE(box.WritePort(0x1FFF, 6));
    EXPECT_TRUE(box.WritePort(0x1000, 7));
    EXPECT_EQ(In(box, 0x1234), 0);
    EXPECT_TRUE(box.WritePort(0x1000, 8));
    EXPECT_EQ(In(box, 0x1234), 1);
    EXPECT_EQ(In(box, 0x2000), std::nullopt);

    // Intonation: A0 and A12-A15 decoded; the step rises by 7 %.
    const float step = box.GetChip().GetPlaybackStep();
    EXPECT_TRUE(box.WritePort(0x3FFF, 0));
    EXPECT_FLOAT_EQ(box.GetChip().GetPlaybackStep(), step * 1.07f);
    EXPECT_EQ(box.GetChip().GetIntonation(), 107u);
    EXPECT_TRUE(box.WritePort(0x3FFE, 0));
    EXPECT_FLOAT_EQ(box.GetChip().GetPlaybackStep(), step);
    EXPECT_FALSE(box.WritePort(0x4000, 0));

    // A write of 0x0038 pages out again; reset leaves the paging alone.
    box.Reset();
    EXPECT_TRUE(device.IsPagedIn());
    EXPECT_TRUE(box.WritePort(0x0038, 0));
    EXPECT_FALSE(device.IsPagedIn());
    EXPECT_EQ(M().ReadByte(0x1000), ram_byte);
}

TEST_F(SpeechBoxTest, CurrahWatchesTheCPUsMemoryAccesses)
{
    f.Use(ShortAllophones());
    SpeechBox& box = Attach(PeripheralId::currah_microspeech);
    // LD A,(0038h) / LD A,6 / LD (1000h),A / LD A,(1000h) / LD (0038h),A / HALT
    const std::vector<uint8_t> program = {0x3A, 0x38, 0x00, 0x3E, 0x06, 0x32, 0x00, 0x10,
                                          0x3A, 0x00, 0x10, 0x32, 0x38, 0x00, 0x76};
    rig->Poke(0x8000, program);
    SpecZ80& cpu = rig->CPU();
    cpu.PC = 0x8000;
    At(100);
    (void)cpu.Execute(1); // LD A,(0038h)
    EXPECT_TRUE(box.IsPagedIn());
    (void)cpu.Execute(40);
    EXPECT_EQ(box.GetChip().GetCurrentAllophone(), 6u);
    EXPECT_TRUE(box.GetChip().IsPlaying());
    EXPECT_EQ(cpu.A(), 0); // one code playing, none waiting
    EXPECT_FALSE(box.IsPagedIn());
}

// The real MicroSpeech ROM on the real 48K ROM, with a pack of our own whose allophones last
// 1,000 samples (more than a frame) each.
TEST(CurrahRealROMTest, PagesAtTheFirstInterruptAndSpeaksCodesWritten)
{
    TOLCLI_REQUIRE_TESTDATA(currah_rom, "roms/currah.rom");
    TOLCLI_REQUIRE_TESTDATA(spectrum_rom, "roms/48.rom");
    ASSERT_EQ(currah_rom.parent_path(), spectrum_rom.parent_path());
    testsupport::LogCapture log;
    PackFolder f;
    testsupport::AllophonePackSpec spec = ShortAllophones();
    for (std::vector<uint8_t>& samples : spec.allophones)
        samples.resize(1000, 0x80);
    f.Use(spec);
    speccytest::Rig rig(speccytest::MachineOptions(), currah_rom.parent_path());
    rig.host.factory = [&f](Machine& machine, PeripheralId id)
    { return std::unique_ptr<Peripheral>(MakeBox(machine, id, f.pack)); };
    Speccy48& m = rig.M();
    ASSERT_TRUE(m.SetPeripheral(PeripheralId::currah_microspeech, true));
    auto& box = dynamic_cast<CurrahSpeech&>(*m.GetPeripheral(PeripheralId::currah_microspeech));
    std::vector<uint8_t> rom(0x800);
    std::ifstream(currah_rom, std::ios::binary)
        .read(reinterpret_cast<char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    m.Reset();

    // Up to the first interrupt: the ROM is still out until the fetch of $0038.
    BreakpointMachineContext context(m, nullptr);
    BreakpointList breakpoints(context);
    m.SetBreakpoints(&breakpoints);
    Breakpoint interrupt;
    interrupt.type = kBreakpointIntTaken;
    const uint32_t id = breakpoints.Add(interrupt);
    FrameRunResult run;
    for (int frame = 0; frame < 200 && run.outcome != FrameRunResult::Outcome::breakpoint; ++frame)
        run = rig.RunFrame();
    ASSERT_EQ(run.outcome, FrameRunResult::Outcome::breakpoint);
    ASSERT_EQ(run.token, id);
    m.SetBreakpoints(nullptr);
    EXPECT_EQ(rig.CPU().PC, 0x0038);
    EXPECT_FALSE(box.IsPagedIn());
    (void)rig.CPU().Execute(1);
    EXPECT_TRUE(box.IsPagedIn());
    EXPECT_EQ(m.ReadByte(0x0039), rom[0x39]);
    EXPECT_EQ(m.ReadByte(0x0839), rom[0x39]);

    // Let BASIC come up. The ROM's interrupt routine keeps the chip busy with pauses; a routine
    // of our own, with interrupts off, waits for room before each of three codes, as programs do.
    for (int frame = 0; frame < 150; ++frame)
        rig.RunFrame();
    std::vector<uint8_t> routine = {0xF3}; // DI
    if (!box.IsPagedIn())
        routine.insert(routine.end(), {0x3A, 0x38, 0x00}); // LD A,($0038)
    for (const uint8_t code : {6, 7, 8})
        routine.insert(routine.end(),
                       {0x3A, 0x00, 0x10, 0xB7, 0x20, 0xFA, // LD A,($1000) / OR A
                        0x3E, code, 0x32, 0x00, 0x10});     // JR NZ / LD A,n / LD ($1000),A
    const auto end = static_cast<uint16_t>(0x8000 + routine.size() + 6);
    routine.insert(routine.end(), {0x3A, 0x00, 0x10, 0x32, 0x00, 0x90, 0x18, 0xFE});
    rig.Poke(0x8000, routine); // ... LD A,($1000) / LD ($9000),A / JR $
    rig.CPU().PC = 0x8000;
    rig.CPU().IFF1 = false;
    rig.CPU().IFF2 = false;
    log.Clear();
    for (int frame = 0; frame < 20 && rig.CPU().PC != end; ++frame)
        rig.RunFrame();
    ASSERT_EQ(rig.CPU().PC, end);
    EXPECT_EQ(m.ReadByte(0x9000), 1); // two codes waiting
    EXPECT_EQ(box.GetChip().GetCurrentAllophone(), 6u);
    EXPECT_EQ(box.GetChip().GetQueueLength(), 2u);
    EXPECT_TRUE(box.GetChip().IsPlaying());
    EXPECT_NE(std::count(box.GetChip().GetFrame().begin(), box.GetChip().GetFrame().end(),
                         int16_t{32 * 0x80}),
              0);
    for (int frame = 0; frame < 20; ++frame)
        rig.RunFrame();
    EXPECT_FALSE(box.GetChip().IsPlaying());
    const std::vector<std::string> said = log.StartingWith("[AL2 ] ");
    ASSERT_FALSE(said.empty());
    EXPECT_TRUE(said.back().ends_with(" (AY)(EH)(KK3)")) << said.back();
}

TEST(SpeechBoxFactoryTest, FactoryBoxesNeedTheProcessPack)
{
    speccytest::Rig rig{speccytest::MachineOptions()};
    for (const PeripheralId id : kSpeechBoxes)
    {
        SCOPED_TRACE(Peripheral::GetNameForId(id));
        EXPECT_TRUE(IsPeripheralBuilt(id));
        const std::unique_ptr<Peripheral> box = CreatePeripheral(rig.M(), id);
        EXPECT_EQ(box != nullptr,
                  AllophonePack::Get().IsLoaded() && id != PeripheralId::currah_microspeech);
    }
}

} // namespace
