// An interrupt-synchronised probe run by 16K, 48K, 128 and +2 machines with early and late ULA
// timings, made directly by the host and loaded from a .z80 snapshot of the same program. A late
// ULA runs one T-state behind the CPU; a program sees that through the floating bus, the border,
// and the moment its contended code lets it reach the next interrupt. The +2's ULA is never late.

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"
#include "host/MachineHost.h"
#include "machine/Canvas.h"
#include "machine/Machine.h"

namespace
{

using hosttest::HostTestConfig;
using hosttest::ROMFolder;

// Two delays the test turns in single T-states: each of the eight slots is a NOP (4 T-states) or a
// RET C not taken (5), so the probe moves by one T-state without changing its instruction count.
struct Tuning
{
    int beforeDisplay = 0;   // slots of 5 before the border change and the first IN
    int beforeInterrupt = 0; // slots of 5 before the run of NOPs the next interrupt stops
    // Turns of 26 T-states before the display: the 128's display starts 26 T-states later in its
    // frame than the 48K's, one more turn.
    uint16_t displayTurns = 541;
};

// The program, at a page-aligned base B (all offsets from B):
//   000 DI / LD SP,B+1F00 / LD A,hi(B+100) / LD I,A / IM 2 / EI / HALT
//   1FF vector (the bus gives 0xFF): B+300
//   300 LD A,(flag) / OR A / JP NZ,B+1D00 / INC A / LD (flag),A      first interrupt only
//       LD BC,541 / DEC BC / LD A,B / OR C / JR NZ,-5 / 8 slots      to the last border line
//                                                                    (542 on the 128 and +2)
//       LD A,2 / OUT (FE),A                                          the border turns red
//       LD B,10 / DJNZ $ / LD A,0 / IN A,(FF) / LD (B+1E00),A        floating bus at the display
//       LD HL,4000 / LD A,(HL) x 4                                   contended reads
//       LD A,40 / IN A,(FF) / LD (B+1E01),A                          contended port, floating bus
//       LD BC,1500 / DEC BC / LD A,B / OR C / JR NZ,-5 / 8 slots     past the display
//       EI / NOPs up to B+1D00
//   1D00 LD A,R / LD (B+1E02),A / DI / HALT                          second interrupt
//   1E10 flag (0)
std::vector<uint8_t> ProbeProgram(uint16_t base, const Tuning& tuning)
{
    const auto page = static_cast<uint8_t>(base >> 8);
    const auto results = static_cast<uint8_t>(page + 0x1E);
    std::vector<uint8_t> program(0x1E20, 0x00);
    auto put = [&program](size_t offset, std::initializer_list<uint8_t> bytes)
    { std::copy(bytes.begin(), bytes.end(), program.begin() + static_cast<ptrdiff_t>(offset)); };
    put(0x000, {0xF3, 0x31, 0x00, static_cast<uint8_t>(page + 0x1F), 0x3E,
                static_cast<uint8_t>(page + 1), 0xED, 0x47, 0xED, 0x5E, 0xFB, 0x76});
    put(0x1FF, {0x00, static_cast<uint8_t>(page + 3)});

    std::vector<uint8_t> handler = {
        0x3A, 0x10, results, 0xB7,   0xC2, 0x00, static_cast<uint8_t>(page + 0x1D),
        0x3C, 0x32, 0x10,    results};
    auto delay = [&handler](uint16_t count, int slots_of_five)
    {
        handler.insert(handler.end(),
                       {0x01, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0x0B,
                        0x78, 0xB1, 0x20, 0xFB});
        // OR C left the carry clear: RET C is not taken.
        for (int slot = 0; slot < 8; ++slot)
            handler.push_back(slot < slots_of_five ? 0xD8 : 0x00);
    };
    delay(tuning.displayTurns, tuning.beforeDisplay);
    handler.insert(handler.end(), {0x3E, 0x02, 0xD3, 0xFE, 0x06,    0x0A, 0x10, 0xFE, 0x3E,   0x00,
                                   0xDB, 0xFF, 0x32, 0x00, results, 0x21, 0x00, 0x40, 0x7E,   0x7E,
                                   0x7E, 0x7E, 0x3E, 0x40, 0xDB,    0xFF, 0x32, 0x01, results});
    delay(1500, tuning.beforeInterrupt);
    handler.push_back(0xFB);
    std::copy(handler.begin(), handler.end(), program.begin() + 0x300);
    put(0x1D00, {0xED, 0x5F, 0x32, 0x02, results, 0xF3, 0x76});
    return program;
}

// The first IN samples T-states 14,333 .. 14,341 as the tuning goes 0 .. 8 (from uncontended
// RAM). The ULA fetches bitmap 0, attribute 0, bitmap 1, attribute 1 from its fetch T-state on:
// 14,338 early, 14,339 late; before that the bus floats at 0xFF. The 128 and +2 sample 14,359 ..
// 14,367 against their fetch at 14,364 (14,365 late): the same bytes.
const std::vector<uint8_t> kEarlyDisplayStart = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0x00, 0x40, 0x01, 0x41};
const std::vector<uint8_t> kLateDisplayStart = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0x00, 0x40, 0x01};
// From contended RAM the IN's own fetch is held once the display begins. The probe's HALT was
// held through the display before, so its cycles keep the ULA's phase: on the 16K and 48K they
// end 1 T-state past the frame's end, 2 when late, and the CPU arrives in step with the ULA: both
// timings read the same bytes.
const std::vector<uint8_t> kContendedDisplayStart = {0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                                     0x40, 0x01, 0x42, 0x42};
// On the 128, whose contention starts 2 T-states later in the 4 T-state cycle, the HALT's cycles
// end 3 T-states past the frame's end, and exactly at it when late: the late probe runs 3
// T-states earlier against a ULA 1 T-state later.
const std::vector<uint8_t> kContended128DisplayStart = {0xFF, 0xFF, 0x00, 0x40, 0x01,
                                                        0x42, 0x42, 0x42, 0x42};
const std::vector<uint8_t> kContended128LateDisplayStart = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                            0xFF, 0x00, 0x40, 0x01};

struct ProbeCase
{
    const char* name;
    MachineModel model;
    uint16_t base;
    // True when the program runs from contended RAM: its HALT is held by the ULA through the
    // display, so the next interrupt finds the CPU in step with the ULA, early or late alike.
    bool contendedCode;
    // False for a model whose ULA the LateTimings setting does not move.
    bool lateShifts;
    uint16_t displayTurns;
    // The first IN's bytes over the tunings, early and late.
    const std::vector<uint8_t>* earlyStart;
    const std::vector<uint8_t>* lateStart;
};

// clang-format off
const ProbeCase kProbeCases[] = {
    {"16K, program in contended RAM",   MachineModel::spectrum16,  0x6000, true,  true,  541,
     &kContendedDisplayStart,    &kContendedDisplayStart},
    {"48K, program in contended RAM",   MachineModel::spectrum48,  0x6000, true,  true,  541,
     &kContendedDisplayStart,    &kContendedDisplayStart},
    {"48K, program in uncontended RAM", MachineModel::spectrum48,  0x8000, false, true,  541,
     &kEarlyDisplayStart,        &kLateDisplayStart},
    {"128, program in contended RAM",   MachineModel::spectrum128, 0x6000, true,  true,  542,
     &kContended128DisplayStart, &kContended128LateDisplayStart},
    {"128, program in uncontended RAM", MachineModel::spectrum128, 0x8000, false, true,  542,
     &kEarlyDisplayStart,        &kLateDisplayStart},
    {"+2, program in contended RAM",    MachineModel::plus2,       0x6000, true,  false, 542,
     &kContended128DisplayStart, &kContended128DisplayStart},
    {"+2, program in uncontended RAM",  MachineModel::plus2,       0x8000, false, false, 542,
     &kEarlyDisplayStart,        &kEarlyDisplayStart},
};
// clang-format on

// What the probe leaves behind.
struct Observation
{
    uint8_t displayStartByte = 0; // IN from 0x00FF as the display starts
    uint8_t afterContention = 0;  // IN from 0x40FF after the contended reads
    uint8_t rAtSecondInterrupt = 0;
    std::vector<uint8_t> picture; // frame 2 with its border

    bool operator==(const Observation&) const = default;
};

enum class Road
{
    direct,       // the host makes the machine with the setting under test
    settingAfter, // made early, then the setting changed before the program runs
    fromZ80,      // as settingAfter, then a .z80 of it loaded, which makes a new machine
};

class ProbeRunner
{
public:
    Observation Run(const ProbeCase& c, bool late, Road road, const Tuning& tuning)
    {
        HostTestConfig config;
        MachineHost host{config, config.Stores()};
        host.SetROMCache(ROMsFor(c.base).Cache());
        host.SetCanvasUpdates(true);
        host.SetThrottle(false);

        config.LateTimings = road == Road::direct ? late : false;
        host.ApplyConfiguration(config);
        Machine* machine = host.CreateMachine(c.model);
        EXPECT_NE(machine, nullptr);
        if (machine == nullptr)
            return {};
        Tuning turns = tuning;
        turns.displayTurns = c.displayTurns;
        const std::vector<uint8_t> program = ProbeProgram(c.base, turns);
        for (size_t k = 0; k < program.size(); ++k)
            machine->WriteByte(static_cast<uint16_t>(c.base + k), program[k]);
        // Every screen byte tells where the ULA was: bitmap column x reads x, its attribute 0x40 +
        // x.
        for (uint16_t k = 0; k < 0x1800; ++k)
            machine->WriteByte(static_cast<uint16_t>(0x4000 + k), static_cast<uint8_t>(k & 0x1F));
        for (uint16_t k = 0; k < 0x300; ++k)
            machine->WriteByte(static_cast<uint16_t>(0x5800 + k),
                               static_cast<uint8_t>(0x40 | (k & 0x1F)));

        config.LateTimings = late;
        host.ApplyConfiguration(config);
        if (road == Road::fromZ80)
        {
            const std::string path = (m_dir.Path() / "probe.z80").string();
            EXPECT_EQ(host.GetMedia().Save(path, false), TQError::ok);
            EXPECT_EQ(host.GetMedia().LoadFile(path, false), TQError::ok);
            machine = host.GetMachine();
            EXPECT_NE(machine, nullptr);
            if (machine == nullptr)
                return {};
            EXPECT_EQ(machine->GetModel(), c.model);
        }

        Observation seen;
        for (int frame = 0; frame < 3; ++frame)
        {
            EXPECT_TRUE(host.Tick(1000));
            if (frame == 1)
                machine->GetCanvas()->RenderWithBorder(seen.picture);
        }
        const auto results = static_cast<uint16_t>(c.base + 0x1E00);
        seen.displayStartByte = machine->ReadByte(results);
        seen.afterContention = machine->ReadByte(results + 1);
        seen.rAtSecondInterrupt = machine->ReadByte(results + 2);
        return seen;
    }

private:
    // A ROM that jumps to the program, as the 48K's ROM and the first ROM of the 128 and +2.
    ROMFolder& ROMsFor(uint16_t base)
    {
        std::unique_ptr<ROMFolder>& roms = m_roms[base];
        if (!roms)
            roms = std::make_unique<ROMFolder>(
                hosttest::MakeROM({0xC3, 0x00, static_cast<uint8_t>(base >> 8)}),
                std::initializer_list<const char*>{"48.rom", "128-0.rom", "plus2-0.rom"});
        return *roms;
    }

    std::map<uint16_t, std::unique_ptr<ROMFolder>> m_roms;
    testsupport::TempDir m_dir;
};

constexpr int kTunings = 9;

std::vector<Observation> Sweep(ProbeRunner& runner, const ProbeCase& c, bool late, Road road,
                               bool interrupt_side)
{
    std::vector<Observation> out;
    for (int t = 0; t < kTunings; ++t)
        out.push_back(runner.Run(c, late, road, interrupt_side ? Tuning{0, t} : Tuning{t, 0}));
    return out;
}

std::vector<uint8_t> DisplayStartBytes(const std::vector<Observation>& sweep)
{
    std::vector<uint8_t> out;
    for (const Observation& o : sweep)
        out.push_back(o.displayStartByte);
    return out;
}

TEST(ULATimingProbe, FloatingBusAndBorderMoveWithTheULA)
{
    ProbeRunner runner;
    for (const ProbeCase& c : kProbeCases)
    {
        SCOPED_TRACE(c.name);
        const auto early = Sweep(runner, c, false, Road::direct, false);
        const auto late = Sweep(runner, c, true, Road::direct, false);
        EXPECT_EQ(Sweep(runner, c, false, Road::fromZ80, false), early);
        EXPECT_EQ(Sweep(runner, c, true, Road::fromZ80, false), late);
        EXPECT_EQ(DisplayStartBytes(early), *c.earlyStart);
        EXPECT_EQ(DisplayStartBytes(late), *c.lateStart);
        if (!c.lateShifts || c.earlyStart == c.lateStart)
        {
            EXPECT_EQ(late, early);
            continue;
        }
        if (c.contendedCode)
            continue;
        // Everything the ULA decides, the border included, happens one T-state of probe later.
        bool moved = false;
        for (int t = 0; t + 1 < kTunings; ++t)
        {
            SCOPED_TRACE(t);
            EXPECT_EQ(late[t + 1], early[t]);
            moved |= late[t].picture != early[t].picture;
        }
        EXPECT_TRUE(moved) << "the border change never showed the shift";
    }
}

TEST(ULATimingProbe, ContendedCodeReachesTheNextInterruptOneTStateLater)
{
    // The contended reads leave the CPU in step with the ULA; after that the run of NOPs reaches
    // the frame's end one T-state later on a late machine, which R counts whenever that T-state
    // crosses a NOP.
    ProbeRunner runner;
    for (const ProbeCase& c : kProbeCases)
    {
        SCOPED_TRACE(c.name);
        const auto early = Sweep(runner, c, false, Road::direct, true);
        const auto late = Sweep(runner, c, true, Road::direct, true);
        EXPECT_EQ(Sweep(runner, c, true, Road::fromZ80, true), late);
        if (!c.lateShifts)
        {
            EXPECT_EQ(late, early);
            continue;
        }
        bool moved = false;
        for (int t = 0; t + 1 < kTunings; ++t)
        {
            SCOPED_TRACE(t);
            EXPECT_EQ(late[t].rAtSecondInterrupt, early[t + 1].rAtSecondInterrupt);
            moved |= late[t].rAtSecondInterrupt != early[t].rAtSecondInterrupt;
        }
        EXPECT_TRUE(moved) << "R never showed the shift";
    }
}

TEST(ULATimingProbe, TheSettingIsReadWhenTheMachineIsMade)
{
    // A machine keeps the timing it was made with; loading a snapshot makes a new machine, which
    // reads the setting again.
    ProbeRunner runner;
    const ProbeCase& c = kProbeCases[2];
    const Tuning at_fetch{6, 0};
    const Observation early = runner.Run(c, false, Road::direct, at_fetch);
    const Observation late = runner.Run(c, true, Road::direct, at_fetch);
    ASSERT_NE(early, late);
    EXPECT_EQ(runner.Run(c, true, Road::settingAfter, at_fetch), early);
    EXPECT_EQ(runner.Run(c, true, Road::fromZ80, at_fetch), late);
    EXPECT_EQ(runner.Run(c, false, Road::settingAfter, at_fetch), early);
    EXPECT_EQ(runner.Run(c, false, Road::fromZ80, at_fetch), early);
}

} // namespace
