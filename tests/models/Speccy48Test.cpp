/*
 * Checks the 16K and 48K Spectrum core by putting the CPU's registers and clock where a case needs
 * them, running one instruction, one bus access or a whole frame, and comparing the clock, logs
 * and memory afterwards. A Rig is built from a MachineOptions, so the options have to be filled in
 * first. cpu.tStates is the position in the frame, with contention starting at 14,335, or 14,336
 * on a late ULA. Tables of cases feed one loop each, and SCOPED_TRACE names the row that failed.
 * The interrupt tests also run 128 models and use ModelRig with MakeModel instead.
 */
#include "models/Speccy48.h"

#include <array>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "models/Speccy128.h"
#include "support/TestData.h"

namespace
{

using speccytest::MachineOptions;
using speccytest::MakeROM;
using speccytest::Rig;

// Sets only the timing variant and leaves the model at the default of MachineOptions, which the
// tests below take to be the 48K.
MachineOptions Options48(bool late = false)
{
    MachineOptions options;
    options.lateTimings = late;
    return options;
}

MachineOptions Options16()
{
    MachineOptions options;
    options.model = MachineModel::spectrum16;
    return options;
}

// --- Timing block
// ----------------------------------------------------------------------------------

struct TimingCase
{
    const char* name;
    // A pointer to member lets one loop compare any field of the block with .*, so a new timing
    // field needs only a new row in the table. It has to be a uint32_t member.
    uint32_t MachineTimings::*field;
    uint32_t early;
    uint32_t late;
};

// clang-format off
constexpr TimingCase kTimingCases[] = {
    {"clock",                &MachineTimings::clock,              3'500'000, 3'500'000},
    {"frame length",         &MachineTimings::frameLength,        69'888,    69'888},
    {"line length",          &MachineTimings::lineLength,         224,       224},
    {"lines before display", &MachineTimings::linesBeforeDisplay, 64,        64},
    {"blank lines",          &MachineTimings::blankLines,         8,         8},
    {"top border",           &MachineTimings::topBorder,          56,        56},
    {"bottom border",        &MachineTimings::bottomBorder,       48,        48},
    {"first contended",      &MachineTimings::firstContended,     14'335,    14'336},
    {"display fetch",        &MachineTimings::displayFetch,       14'338,    14'339},
    {"display width",        &MachineTimings::displayWidth,       256,       256},
    {"visible width",        &MachineTimings::visibleWidth,       352,       352},
    {"display height",       &MachineTimings::displayHeight,      192,       192},
    {"visible height",       &MachineTimings::visibleHeight,      296,       296},
    {"left border",          &MachineTimings::leftBorder,         48,        48},
    {"right border",         &MachineTimings::rightBorder,        48,        48},
    {"interrupt length",     &MachineTimings::interruptLength,    32,        33},
};
// clang-format on

TEST(Speccy48Test, TimingBlockEarlyAndLate)
{
    // The 16K and the 48K are held to the same numbers. For each model two machines exist side by
    // side, and lateTimings is set before each is built.
    for (MachineModel model : {MachineModel::spectrum16, MachineModel::spectrum48})
    {
        MachineOptions options;
        options.model = model;
        options.lateTimings = false;
        Rig early(options);
        options.lateTimings = true;
        Rig late(options);
        for (const TimingCase& c : kTimingCases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(early.M().GetTimings().*c.field, c.early);
            EXPECT_EQ(late.M().GetTimings().*c.field, c.late);
            // The canvas works from the same block.
            EXPECT_EQ(late.M().GetCanvas()->GetTimings().*c.field, c.late);
        }
    }
}

// The timing block and the frame events come from the model's descriptor, whichever model the
// Spectrum core runs as: the 128 and +2 hold INT for 36 T-states, and only the 128 has the late
// ULA variant, which holds it one T-state longer as a late 48K does.
TEST(Speccy48Test, TimingsComeFromTheModelsDescriptor)
{
    struct Case
    {
        MachineModel model;
        // The setting asked for, which a model may ignore: the +2 row asks for late timings and
        // still expects 36 T-states, while the 128 row expects 37 and a contention start one
        // T-state later.
        bool late;
        uint32_t frame;
        uint32_t interrupt;
        uint32_t firstContended;
    };
    // clang-format off
    const Case cases[] = {
        {MachineModel::spectrum48,  true,  69'888, 33, 14'336},
        {MachineModel::spectrum128, true,  70'908, 37, 14'362},
        {MachineModel::plus2,       true,  70'908, 36, 14'361},
        {MachineModel::plus3,       false, 70'908, 32, 14'361},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(MachineModelToString(c.model));
        MachineOptions options;
        options.model = c.model;
        options.lateTimings = c.late;
        Rig rig(options);
        const MachineTimings& timings = rig.M().GetTimings();
        EXPECT_EQ(timings.frameLength, c.frame);
        EXPECT_EQ(timings.interruptLength, c.interrupt);
        EXPECT_EQ(timings.firstContended, c.firstContended);

        const EventList& events = rig.M().GetEventList();
        // The event is found by the id the machine has for its name, so the check does not depend
        // on where the entry stands in the list.
        const uint32_t int_high = rig.M().GetEventId(Machine::kEventSetINTLineHigh);
        const auto entry =
            std::find_if(events.GetEntries().begin(), events.GetEntries().end(),
                         [int_high](const EventEntry& e) { return e.id == int_high; });
        ASSERT_NE(entry, events.GetEntries().end());
        // INT goes low at T-state 0, so the event that raises it again is due at exactly the
        // interrupt length, for example 33 on a late 48K.
        EXPECT_EQ(entry->due, c.interrupt);
    }
}

TEST(Speccy48Test, ContentionTableFollowsTheTimingVariant)
{
    Rig early(Options48(false));
    Rig late(Options48(true));
    // The table stops at the end of the last display line: 64 lines before the display plus 192 of
    // display, times 224 T-states, is 57,344. Later times have no entry and must count as no
    // delay, which the table end case of the timing switch test checks.
    EXPECT_EQ(early.M().GetContentionTable().Length(), 57'344u);
    EXPECT_EQ(early.M().ContentionAt(14'335), 6u);
    EXPECT_EQ(early.M().ContentionAt(14'336), 5u);
    // The late table is the early one moved by one T-state: 14,335 is still free and the delay of
    // 6 comes at 14,336. One line of 224 T-states later the same delay is back.
    EXPECT_EQ(late.M().ContentionAt(14'335), 0u);
    EXPECT_EQ(late.M().ContentionAt(14'336), 6u);
    EXPECT_EQ(late.M().ContentionAt(14'336 + 224), 6u);
}

// --- Instruction timing through the CPU bus
// ----------------------------------------------------------

struct InstructionCase
{
    const char* name;
    uint16_t address;
    // Shorter instructions are padded with zeros, which are NOPs. A case runs one instruction
    // only, so the padding is never executed.
    std::array<uint8_t, 3> code;
    // The high byte of the refresh address IR. It matters only for instructions that keep IR on
    // the bus during internal T-states: with $40 the two of INC HL are contended, with $00 they
    // are not.
    uint8_t I;
    uint32_t start;
    // The start plus the instruction's own T-states plus each delay met on the way. The NOPs at
    // $6000 starting at 14,335, 14,340 and 14,341 meet delays of 6, 1 and 0, so they end together
    // at 14,345.
    uint32_t end;
};

// 48K, early timings: at 14,335 + 8k the delay is 6, then 5, 4, 3, 2, 1, 0, 0.
// clang-format off
constexpr InstructionCase kInstructionCases[] = {
    {"NOP in uncontended RAM",            0x8000, {0x00},             0, 14'335, 14'339},
    {"NOP in contended RAM, delay 6",     0x6000, {0x00},             0, 14'335, 14'345},
    {"NOP in contended RAM, column 6",    0x6000, {0x00},             0, 14'341, 14'345},
    {"NOP in contended RAM, column 5",    0x6000, {0x00},             0, 14'340, 14'345},
    {"NOP in contended RAM, top border",  0x6000, {0x00},             0, 1'000,  1'004},
    {"NOP in contended RAM, right border",0x6000, {0x00},             0, 14'335 + 128, 14'335 + 132},
    {"NOP in contended RAM, last line",   0x6000, {0x00},             0, 14'335 + 191 * 224, 14'335 + 191 * 224 + 10},
    {"NOP in contended RAM, below",       0x6000, {0x00},             0, 14'335 + 192 * 224, 14'335 + 192 * 224 + 4},
    {"NOP in ROM",                        0x0100, {0x00},             0, 14'335, 14'339},
    // 4 + 3 + 3 uncontended, then the read of $4000 at 14,345 (column 10, delay 4).
    {"LD A,($4000) from uncontended code",0x8000, {0x3A, 0x00, 0x40}, 0, 14'335, 14'352},
    {"LD A,($8000) from uncontended code",0x8000, {0x3A, 0x00, 0x80}, 0, 14'335, 14'348},
    // INC HL puts IR on the bus for two internal T-states: held at 14,339 (delay 2) and 14,342 (0).
    {"INC HL, IR in contended memory",    0x8000, {0x23},             0x40, 14'335, 14'343},
    {"INC HL, IR uncontended",            0x8000, {0x23},             0x00, 14'335, 14'341},
    // JR from contended memory: fetch held 6, displacement read held 4 at 14,345, then five single
    // internal T-states each checked on their own: 14,352 (5), 14,358 (0), 14,359 (6), 14,366 (0),
    // 14,367 (6).
    {"JR in contended RAM",               0x6000, {0x18, 0x00},       0, 14'335, 14'374},
    {"JR in uncontended RAM",             0x8000, {0x18, 0x00},       0, 14'335, 14'347},
};
// clang-format on

TEST(Speccy48Test, InstructionTimesInContendedAndUncontendedMemory)
{
    for (const InstructionCase& c : kInstructionCases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(Options48());
        // Writes to the ROM area are dropped, so code below $4000 cannot be poked and goes in
        // through a ROM image of the full 16K.
        if (c.address < 0x4000)
        {
            std::vector<uint8_t> rom(0x4000, 0);
            std::copy(c.code.begin(), c.code.end(), rom.begin() + c.address);
            ASSERT_TRUE(rig.M().SetROMImages(rom, 0));
            // Accepting an image leaves the machine without memory regions, as the SetROMImages
            // test shows. The map is rebuilt here so that the fetch finds the new ROM.
            rig.M().UpdateMemoryMap();
        }
        else
        {
            rig.Poke(c.address, c.code);
        }
        SpecZ80& cpu = rig.CPU();
        cpu.PC = c.address;
        cpu.I = c.I;
        // Setting the clock by hand places the instruction anywhere in the frame without running
        // up to that point. The machine is new for each row, so no state of one case reaches the
        // next.
        cpu.tStates = c.start;
        cpu.Execute(1);
        EXPECT_EQ(cpu.tStates, c.end);
    }
}

// A snapshot switches the timing variant of a machine that already runs: the CPU's bus holds its
// cycles by the new table at once, each way.
TEST(Speccy48Test, CPUContentionFollowsATimingSwitchOfTheSameMachine)
{
    struct Case
    {
        const char* name;
        bool late;
        // The last two rows start past the table: 57,344 is the first T-state without an entry and
        // 69,890 lies beyond the 69,888 of the frame. In both the NOP must take its plain 4
        // T-states.
        uint32_t start;
        uint32_t end;
    };
    // NOP at $6000: 4 T-states after the delay the fetch sees.
    // clang-format off
    constexpr Case kCases[] = {
        {"late, 14,335",      true,  14'335, 14'339},
        {"late, 14,336",      true,  14'336, 14'346},
        {"early, 14,335",     false, 14'335, 14'345},
        {"early, 14,336",     false, 14'336, 14'345},
        {"late, table end",   true,  57'344, 57'348},
        {"late, frame end",   true,  69'890, 69'894},
    };
    // clang-format on
    Rig rig(Options48(false));
    // One machine serves every row, so the CPU would give itself away if it kept using the table
    // it was first given. At 14,336 the same NOP ends at 14,346 late (6 + 4) and at 14,345 early
    // (5 + 4).
    rig.Poke(0x6000, std::array<uint8_t, 1>{0x00});
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        rig.M().SetupTimings(c.late);
        SpecZ80& cpu = rig.CPU();
        cpu.PC = 0x6000;
        cpu.tStates = c.start;
        cpu.Execute(1);
        EXPECT_EQ(cpu.tStates, c.end);
    }
}

// Runs the same loop in uncontended RAM, in contended RAM during the display and in contended RAM
// in the top border, to show that both the address and the moment decide whether it slows down.
TEST(Speccy48Test, LoopTimeDependsOnWhereItRuns)
{
    // LD B,8 / DJNZ $ / HALT, started at the first contended T-state.
    const std::array<uint8_t, 4> loop = {0x06, 0x08, 0x10, 0xFE};
    uint32_t elapsed_uncontended = 0;
    uint32_t elapsed_contended = 0;
    uint32_t elapsed_contended_border = 0;
    for (auto [address, start, out] :
         {std::tuple{uint16_t{0x8000}, uint32_t{14'335}, &elapsed_uncontended},
          std::tuple{uint16_t{0x6000}, uint32_t{14'335}, &elapsed_contended},
          std::tuple{uint16_t{0x6000}, uint32_t{1'000}, &elapsed_contended_border}})
    {
        Rig rig(Options48());
        rig.Poke(address, loop);
        SpecZ80& cpu = rig.CPU();
        cpu.PC = address;
        cpu.tStates = start;
        // The displacement $FE is -2, so a taken DJNZ jumps to itself and PC stays at address + 2.
        // Only the last, untaken one moves PC to address + 4, where the loop stops before
        // executing the byte there.
        while (cpu.PC != address + 4)
            cpu.Execute(1);
        *out = cpu.tStates - start;
    }
    // 7 + 7 x 13 + 8 without contention.
    EXPECT_EQ(elapsed_uncontended, 106u);
    // Started at 1,000 the loop is over at 1,106, long before the first contended T-state at
    // 14,335, so running from $6000 costs nothing extra.
    EXPECT_EQ(elapsed_contended_border, 106u);
    // Only a lower bound: the exact delays of contended instructions are pinned down in
    // kInstructionCases.
    EXPECT_GT(elapsed_contended, 106u);
}

// AddBusTStates looks up the delay again for every T-state, while AddMemoryTStates looks it up
// once and then adds its T-states in one go. The two must not be swapped: from 14,335 they give
// quite different times for a contended address.
TEST(Speccy48Test, BusTStatesAreContendedOneAtATime)
{
    Rig rig(Options48());
    SpecZ80& cpu = rig.CPU();

    cpu.tStates = 14'335;
    cpu.AddBusTStates(5, 0x4000);
    // 14,335 (6) 14,342 (0) 14,343 (6) 14,350 (0) 14,351 (6).
    EXPECT_EQ(cpu.tStates, 14'358u);

    cpu.tStates = 14'335;
    cpu.AddBusTStates(5, 0x8000);
    EXPECT_EQ(cpu.tStates, 14'340u);

    // Counts of 0 and 8 add nothing at all, not even the delay of 6 that a contended address would
    // bring at this T-state.
    cpu.tStates = 14'335;
    cpu.AddBusTStates(0, 0x4000);
    EXPECT_EQ(cpu.tStates, 14'335u);
    cpu.AddBusTStates(8, 0x4000);
    EXPECT_EQ(cpu.tStates, 14'335u);

    cpu.tStates = 14'335;
    // One delay at the start, then three T-states: 14,335 + 6 + 3 = 14,344.
    cpu.AddMemoryTStates(3, 0x4000);
    EXPECT_EQ(cpu.tStates, 14'344u);
}

// With bus cycle contention off, a delay needs both a contended address and the memoryCycle flag.
// AddBusTStates then never waits, and AddMemoryTStates waits only while the flag is set, so the
// test sets the flag by hand before each step.
TEST(Speccy48Test, GateArrayRuleContendsMemoryCyclesOnly)
{
    Rig rig(Options48());
    rig.machine->SetContendBusCycles(false);
    SpecZ80& cpu = rig.CPU();

    cpu.memoryCycle = false;
    cpu.tStates = 14'335;
    cpu.AddBusTStates(5, 0x4000);
    EXPECT_EQ(cpu.tStates, 14'340u);
    cpu.tStates = 14'335;
    cpu.AddMemoryTStates(1, 0x4000);
    EXPECT_EQ(cpu.tStates, 14'336u);

    // With the flag set the usual rule is back: the delay of 6 at 14,335 and then the three
    // T-states of the cycle.
    cpu.memoryCycle = true;
    cpu.tStates = 14'335;
    cpu.AddMemoryTStates(3, 0x4000);
    EXPECT_EQ(cpu.tStates, 14'344u);

    cpu.memoryCycle = false;
    // These are the four pairings of contended or uncontended high byte with even or odd port.
    // Under this rule each takes a plain 4 T-states, where the ULA rule in kPortCases gives
    // 14,345, 14,351, 14,344 and 14,339.
    for (uint16_t port : {uint16_t{0x40FE}, uint16_t{0x40FF}, uint16_t{0x00FE}, uint16_t{0x00FF}})
    {
        SCOPED_TRACE(port);
        cpu.tStates = 14'335;
        (void)cpu.ReadPort(port);
        EXPECT_EQ(cpu.tStates, 14'339u);
    }
}

// --- Port accesses
// ---------------------------------------------------------------------------------

struct PortCase
{
    // In the names N:n is n T-states without a delay and C:n is one delay followed by n T-states.
    // N:1 C:3 from 14,335 steps to 14,336, waits 5, adds 3 and ends at 14,344. C:1 x4 waits at
    // 14,335 (6), 14,342 (0), 14,343 (6) and 14,350 (0) and ends at 14,351.
    const char* name;
    uint16_t port;
    uint32_t start;
    uint32_t end;
};

// clang-format off
constexpr PortCase kPortCases[] = {
    {"N:4, odd port, uncontended high byte",        0x00FF, 14'335, 14'339},
    {"N:1 C:3, even port, uncontended high byte",   0x00FE, 14'335, 14'344},
    {"N:1 C:3, free column",                        0x00FE, 14'340, 14'344},
    {"C:1 C:3, even port, contended high byte",     0x40FE, 14'335, 14'345},
    {"C:1 x4, odd port, contended high byte",       0x40FF, 14'335, 14'351},
    {"C:1 x4 in the border takes 4",                0x40FF, 14'335 + 128, 14'335 + 132},
    {"even port in the top border takes 4",         0xFEFE, 1'000,  1'004},
    {"odd port, high byte $C0 is uncontended",      0xC0FF, 14'335, 14'339},
};
// clang-format on

TEST(Speccy48Test, PortAccessTimes)
{
    Rig rig(Options48());
    SpecZ80& cpu = rig.CPU();
    for (const PortCase& c : kPortCases)
    {
        SCOPED_TRACE(c.name);
        cpu.tStates = c.start;
        (void)cpu.ReadPort(c.port);
        EXPECT_EQ(cpu.tStates, c.end);
        cpu.tStates = c.start;
        cpu.WritePort(c.port | 1, 0x00); // odd: nothing reaches the ULA
        // The odd write has moved the clock, so it is set back before the write that is measured.
        // Writes must take exactly as long as reads.
        cpu.tStates = c.start;
        cpu.WritePort(c.port, 0x07);
        EXPECT_EQ(cpu.tStates, c.end);
    }
}

// An even port write has to be seen between the first T-state of the cycle and its last three,
// since the border changes colour at that moment. The log must therefore show 14,342 and not
// 14,345, where the whole access ends.
TEST(Speccy48Test, PortWriteReachesTheULABeforeItsContention)
{
    Rig rig(Options48());
    SpecZ80& cpu = rig.CPU();
    // Contended high byte, even port: held 6 at 14,335, one T-state, then the write at 14,342.
    cpu.tStates = 14'335;
    cpu.WritePort(0x40FE, 0x03);
    const auto& log = rig.M().GetCanvas()->GetBorderLog();
    // The log already holds the colour the frame starts with, so the write makes a second entry.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log.back().tState, 14'342u);
    EXPECT_EQ(log.back().colour, 3);
}

// --- The floating bus
// ------------------------------------------------------------------------------

struct FloatingCase
{
    const char* name;
    // The ten T-states are 4 for the opcode, 3 for the operand and 3 into the port cycle. Starting
    // at 14,328 thus samples the bus at 14,338, the early display fetch.
    uint32_t start; // IN A,($FF) from uncontended code reads the port 10 T-states later
    bool fetching;
    uint16_t screenOffset;
};

// clang-format off
constexpr FloatingCase kFloatingCases[] = {
    {"before the display",   14'338 - 10 - 1,       false, 0},
    {"bitmap 0",             14'338 - 10,           true,  0x0000},
    {"attribute 0",          14'338 - 10 + 1,       true,  0x1800},
    {"bitmap 1",             14'338 - 10 + 2,       true,  0x0001},
    {"attribute 1",          14'338 - 10 + 3,       true,  0x1801},
    {"idle",                 14'338 - 10 + 4,       false, 0},
    {"line 1 bitmap 0",      14'338 - 10 + 224,     true,  0x0100},
    {"right border",         14'338 - 10 + 130,     false, 0},
    {"bottom border",        14'338 - 10 + 192 * 224, false, 0},
};
// clang-format on

TEST(Speccy48Test, FloatingBusGivesTheByteTheULAFetches)
{
    Rig rig(Options48());
    uint8_t* screen = rig.M().GetRAMPage(5);
    ASSERT_NE(screen, nullptr);
    // The five bytes differ from each other and from $FF, so a fetch from a wrong offset or an
    // idle bus cannot pass for the right one.
    screen[0x0000] = 0xA5;
    screen[0x1800] = 0x47;
    screen[0x0001] = 0x3C;
    screen[0x1801] = 0x11;
    screen[0x0100] = 0x81;
    const std::array<uint8_t, 2> in_a_ff = {0xDB, 0xFF};
    rig.Poke(0x8000, in_a_ff);
    SpecZ80& cpu = rig.CPU();
    for (const FloatingCase& c : kFloatingCases)
    {
        SCOPED_TRACE(c.name);
        cpu.PC = 0x8000;
        // IN A,(n) puts A on the high half of the port address. The byte read by the row before,
        // such as $47, would make the port contended and move the sampling moment, so A goes back
        // to 0 for each row.
        cpu.SetA(0x00);
        cpu.tStates = c.start;
        cpu.Execute(1);
        EXPECT_EQ(cpu.A(), c.fetching ? screen[c.screenOffset] : 0xFF);
        // The machine's own account of the ULA fetch must agree with what the instruction read at
        // the same T-state.
        EXPECT_EQ(rig.M().GetULAFetch(c.start + 10).fetching, c.fetching);
    }
}

// A CPU read or write in contended memory leaves its byte in the latch, and one elsewhere does not
// touch it. The $5A from $6000 therefore survives the write at $9000, and the $77 read from $7000
// survives the read at $9000.
TEST(Speccy48Test, ContendedAccessesLeaveTheirByteInTheLatch)
{
    Rig rig(Options48());
    SpecZ80& cpu = rig.CPU();
    cpu.WriteMemory(0x6000, 0x5A);
    EXPECT_EQ(rig.M().GetFloatingBusLatch(), 0x5A);
    cpu.WriteMemory(0x9000, 0x33);
    EXPECT_EQ(rig.M().GetFloatingBusLatch(), 0x5A);
    rig.M().WriteByte(0x7000, 0x77);
    EXPECT_EQ(cpu.ReadMemory(0x7000), 0x77);
    EXPECT_EQ(rig.M().GetFloatingBusLatch(), 0x77);
    EXPECT_EQ(cpu.ReadMemory(0x9000), 0x33);
    EXPECT_EQ(rig.M().GetFloatingBusLatch(), 0x77);
}

// --- The ULA port
// ----------------------------------------------------------------------------------

struct ULAReadCase
{
    const char* name;
    MachineModel model;
    bool issue2;
    // Bit 4 is the EAR output, bit 3 the MIC output and bits 0 to 2 the border colour. The machine
    // keeps the whole byte, because the next read of the port depends on it.
    uint8_t lastFE;
    // Only bit 6 varies: $FF has it set and $BF clear, and the other bits read 1 with no key down.
    // EAR high sets it on either issue, while MIC high alone sets it only with Issue 2.
    uint8_t expected;
};

// clang-format off
constexpr ULAReadCase kULAReadCases[] = {
    {"EAR and MIC low",                MachineModel::spectrum48, false, 0x00, 0xBF},
    {"EAR output high",                MachineModel::spectrum48, false, 0x10, 0xFF},
    {"MIC high, Issue 3",              MachineModel::spectrum48, false, 0x08, 0xBF},
    {"MIC high, Issue 2",              MachineModel::spectrum48, true,  0x08, 0xFF},
    {"MIC high, Issue 2, 16K",         MachineModel::spectrum16, true,  0x08, 0xFF},
    {"border bits do not matter",      MachineModel::spectrum48, false, 0x07, 0xBF},
};
// clang-format on

TEST(Speccy48Test, ULAReadReflectsTheOutputBits)
{
    for (const ULAReadCase& c : kULAReadCases)
    {
        SCOPED_TRACE(c.name);
        MachineOptions options;
        options.model = c.model;
        options.issue2 = c.issue2;
        Rig rig(options);
        rig.M().WritePort(0x00FE, c.lastFE);
        EXPECT_EQ(rig.M().GetLastFEValue(), c.lastFE);
        EXPECT_EQ(rig.M().ReadPort(0xFEFE), c.expected);
    }
}

// One port write serves two devices: bit 4 moves the beeper level and the low three bits set the
// border. A border entry is logged only when the colour differs from the one before, at the
// T-state the CPU's clock shows.
TEST(Speccy48Test, FEWriteDrivesBorderAndSpeaker)
{
    Rig rig(Options48());
    rig.RunFrame(); // the speaker takes its amplitude at a frame start
    Beeper* beeper = rig.M().GetBeeper();
    ASSERT_NE(beeper, nullptr);
    ASSERT_GT(beeper->GetAmplitude(), 0);
    SpecZ80& cpu = rig.CPU();
    // The frame just run has left entries in the log, so the new ones are counted from here.
    const size_t entries = rig.M().GetCanvas()->GetBorderLog().size();

    cpu.tStates = 2'000;
    rig.M().WritePort(0x00FE, 0x12); // speaker on, red
    EXPECT_EQ(beeper->GetLevel(), beeper->GetAmplitude());
    cpu.tStates = 3'000;
    rig.M().WritePort(0x00FE, 0x02); // speaker off, red again: no new border entry
    EXPECT_EQ(beeper->GetLevel(), 0);
    cpu.tStates = 4'000;
    rig.M().WritePort(0x00FC, 0x05); // any even port is the ULA's
    rig.M().WritePort(0x00FD, 0x01); // an odd one is not

    const auto& log = rig.M().GetCanvas()->GetBorderLog();
    // Four writes make two entries: red at 2,000 and colour 5 at 4,000. The repeated red adds
    // none, and the odd port neither logs a colour nor replaces the last value of $05.
    ASSERT_EQ(log.size(), entries + 2);
    EXPECT_EQ(log[entries].tState, 2'000u);
    EXPECT_EQ(log[entries].colour, 2);
    EXPECT_EQ(log[entries + 1].tState, 4'000u);
    EXPECT_EQ(log[entries + 1].colour, 5);
    EXPECT_EQ(rig.M().GetLastFEValue(), 0x05);
}

// --- Frames and the interrupt
// ----------------------------------------------------------------------

// DI / IM 1 / LD SP,$C000 / LD B,0 / EI / loop: HALT / JR loop
std::vector<uint8_t> InterruptROM(std::initializer_list<uint8_t> handler)
{
    // The displacement $FD is -3: from address 12, just after the JR, it leads back to the HALT at
    // address 9. The CPU therefore halts again after every interrupt, and a handler with INC B
    // counts interrupts in B, which starts at 0.
    return MakeROM({0xF3, 0xED, 0x56, 0x31, 0x00, 0xC0, 0x06, 0x00, 0xFB, 0x76, 0x18, 0xFD},
                   handler);
}

TEST(Speccy48Test, FrameIs69888TStates)
{
    MachineOptions options = Options48();
    // The handler is EI / RET: without the EI the first interrupt would be the last, since
    // accepting one disables the next.
    options.rom = InterruptROM({0xFB, 0xC9});
    Rig rig(options);
    for (uint64_t frame = 1; frame <= 3; ++frame)
    {
        SCOPED_TRACE(frame);
        const FrameRunResult result = rig.RunFrame();
        EXPECT_EQ(result.outcome, FrameRunResult::Outcome::frame_ended);
        const uint32_t overrun = rig.CPU().tStates;
        // The halted CPU advances in steps of 4 T-states, so it can pass the frame end by 3 at
        // most. The excess carries over as the clock of the next frame and is taken off the total
        // before comparing.
        EXPECT_LT(overrun, 4u);
        EXPECT_EQ(rig.M().GetElapsedTStates() - overrun, 69'888u * frame);
        // The next frame's interrupt is already requested.
        EXPECT_EQ(rig.CPU().IntLine(), 0);
    }
}

// A 48K-style machine, or a 128 or +2, with the LateTimings setting and a ROM of its own; the
// host and the ROM cache outlive it.
struct ModelRig
{
    // Members are destroyed in reverse order. The machine holds pointers to the host and the
    // cache, so it has to stay the last member.
    speccytest::FakeHost host;
    std::unique_ptr<ROMCache> cache = speccytest::MakeROMCache("/nonexistent");
    std::unique_ptr<Speccy> machine;
};

// The ASSERT macros return from the function they stand in, which therefore has to be void and
// fill in its argument. Callers wrap it in ASSERT_NO_FATAL_FAILURE, or they would go on with a
// machine that was never set up. The machine keeps the address of rig.host, so the rig must stay
// where it is.
void MakeModel(ModelRig& rig, MachineModel model, bool late, const std::vector<uint8_t>& rom)
{
    const MachineSettings settings = speccytest::TimingSettings(late);
    if (model == MachineModel::spectrum128 || model == MachineModel::plus2)
        rig.machine = std::make_unique<Speccy128>(model, &rig.host, settings);
    else
        rig.machine = std::make_unique<speccytest::TestSpeccy48>(model, &rig.host, settings);
    rig.machine->SetROMCache(rig.cache.get());
    ASSERT_EQ(rig.machine->Initialise(), TQError::ok);
    ASSERT_TRUE(rig.machine->SetROMImages(rom, 0));
}

struct PulseCase
{
    const char* name;
    // The list does not own its bytes. They last because the table is at namespace scope; in a
    // local temporary they would be gone before use.
    std::initializer_list<uint8_t> handler;
    // Interrupts per frame: 16K/48K early, late; 128 early, late.
    std::array<uint32_t, 4> interruptsPerFrame;
};

// The handler starts 13 T-states after the frame start (the acknowledge and the push). Its last
// instruction ends at T-state 13 + its length; an interrupt is taken again there only while INT is
// still low: before T-state 32 on the 16K and 48K, 36 on the 128 and +2, one T-state longer with a
// late ULA (which the +2 never has).
const PulseCase kPulseCases[] = {
    {"INC B / EI / RET ends at 31", {0x04, 0xFB, 0xC9}, {2, 2, 2, 2}},
    {"INC B / EI / RET NZ ends at 32", {0x04, 0xFB, 0xC0}, {1, 2, 2, 2}},
    {"INC B / NOP / EI / RET ends at 35", {0x04, 0x00, 0xFB, 0xC9}, {1, 1, 2, 2}},
    {"INC B / NOP / EI / RET NZ ends at 36", {0x04, 0x00, 0xFB, 0xC0}, {1, 1, 1, 2}},
    {"INC B / INC DE / EI / RET ends at 37", {0x04, 0x13, 0xFB, 0xC9}, {1, 1, 1, 1}},
};

TEST(Speccy48Test, INTIsHeldFor32TStatesAndOneMoreWhenLate)
{
    struct Model
    {
        MachineModel model;
        size_t firstColumn; // of the case's counts: 0 the 48K's, 2 the 128's
        bool lateShifts;
    };
    // The 16K shares the 48K's descriptor (TimingBlockEarlyAndLate); the handler's stack is not
    // in its RAM.
    const Model models[] = {{MachineModel::spectrum48, 0, true},
                            {MachineModel::spectrum128, 2, true},
                            {MachineModel::plus2, 2, false}};
    for (const Model& m : models)
    {
        SCOPED_TRACE(MachineModelToString(m.model));
        for (const bool late : {false, true})
        {
            SCOPED_TRACE(late ? "late" : "early");
            for (const PulseCase& c : kPulseCases)
            {
                SCOPED_TRACE(c.name);
                ModelRig rig;
                ASSERT_NO_FATAL_FAILURE(MakeModel(rig, m.model, late, InterruptROM(c.handler)));
                Speccy* machine = rig.machine.get();
                // A late 48K reads the second column of its pair. The +2 stays on the early column
                // even when late timings are asked for, as its lateShifts is false.
                const uint32_t per_frame =
                    c.interruptsPerFrame[m.firstColumn + (late && m.lateShifts ? 1 : 0)];
                (void)FrameRunner::RunFrame(*machine, false); // sets up, halts
                // The start code reaches the end of its HALT at T-state 37 (4 + 8 + 10 + 7 + 4 +
                // 4), when even a late 128's pulse is over. The set-up frame therefore counts no
                // interrupt.
                EXPECT_EQ(machine->GetCPU().B(), 0);
                for (uint32_t frame = 1; frame <= 2; ++frame)
                {
                    // Without this the overrun of the last frame, up to 3 T-states, would delay
                    // the handler, and the cases lie only one T-state apart.
                    machine->SetFrameTStates(0); // the halted CPU takes the interrupt at 0
                    (void)FrameRunner::RunFrame(*machine, false);
                    // B is not cleared between frames, so the expected count grows with each: with
                    // two interrupts per frame it is 2 and then 4.
                    EXPECT_EQ(machine->GetCPU().B(), per_frame * frame);
                    EXPECT_EQ(machine->IsINTRetriggered(), false); // cleared by the new assertion
                }
            }
        }
    }
}

// On a late ULA an instruction that ends exactly at the frame's end sees the new pulse only when
// its last cycle was an opcode fetch; after any other the next instruction is the first to see it.
// Early, every one sees it. The return address the interrupt pushes tells which instruction it
// followed: the one at $8000 or the NOP after it.
TEST(Speccy48Test, AtTheFrameStartALateULAsPulseIsSeenFirstAfterAFetch)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> code;
        // T-states of the whole code, summed over both instructions where there are two: LD B,$DD
        // and RLC B make 7 + 8 = 15. Starting at the frame length less this makes the last
        // instruction end exactly on the boundary.
        uint32_t length;
        // Extra internal T-states count as something after the fetch. That is why INC HL (6) and
        // LD A,I (9) are false here although neither touches memory after its opcode.
        bool endsWithFetch;
    };
    const Case cases[] = {
        {"NOP", {0x00}, 4, true},
        {"LD A,B", {0x78}, 4, true},
        {"RLC A", {0xCB, 0x07}, 8, true},
        {"NEG", {0xED, 0x44}, 8, true},
        {"LD A,(HL)", {0x7E}, 7, false},
        {"INC HL", {0x23}, 6, false},
        {"POP DE", {0xD1}, 10, false},
        {"LD A,I", {0xED, 0x57}, 9, false},
        // A DD or FD before a CB as data, not as a prefix; then a CB step that is indexed.
        {"LD B,$DD / RLC B", {0x06, 0xDD, 0xCB, 0x00}, 15, true},
        {"LD B,$FD / BIT 0,(HL)", {0x06, 0xFD, 0xCB, 0x46}, 19, false},
        {"BIT 0,(IX+0)", {0xDD, 0xCB, 0x00, 0x46}, 20, false},
    };
    for (const MachineModel model : {MachineModel::spectrum48, MachineModel::spectrum128})
    {
        SCOPED_TRACE(MachineModelToString(model));
        for (const bool late : {false, true})
        {
            SCOPED_TRACE(late ? "late" : "early");
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.name);
                ModelRig rig;
                // The IM 1 handler halts.
                ASSERT_NO_FATAL_FAILURE(MakeModel(rig, model, late, MakeROM({}, {0x76})));
                Speccy* machine = rig.machine.get();
                const uint32_t frame = machine->GetTimings().frameLength;
                // The NOPs behind the code replace whatever the RAM fill left there. The
                // instruction after the code has to be one byte long for the return address to be
                // one higher when the interrupt comes late.
                for (size_t k = 0; k < 16; ++k)
                    machine->WriteByte(static_cast<uint16_t>(0x8000 + k),
                                       k < c.code.size() ? c.code[k] : 0x00);
                SpecZ80& cpu = machine->GetCPU();
                cpu.PC = 0x8000;
                cpu.SetSP(0xA000);
                cpu.SetHL(0x8000);
                cpu.IM = 1;
                // The flip-flops are set directly because an EI in the code would itself hold off
                // the interrupt for one instruction.
                cpu.IFF1 = cpu.IFF2 = true;
                machine->SetFrameTStates(frame - c.length);
                (void)FrameRunner::RunFrame(*machine, false); // the instruction ends at the end
                // Between the frames the interrupt counts as asserted (what a recorder's snapshot
                // keeps), whenever the line goes low.
                EXPECT_TRUE(machine->IsInterruptAsserted());
                (void)FrameRunner::RunFrame(*machine, false); // the interrupt, then HALT
                const uint16_t after_code = static_cast<uint16_t>(0x8000 + c.code.size());
                const bool first_sees = !late || c.endsWithFetch;
                // The handler halts with interrupts off, so SP still points at the single return
                // address pushed. On a late ULA NOP gives $8001, while LD A,(HL), also one byte,
                // gives $8002 because the NOP after it runs first.
                EXPECT_EQ(machine->PeekWord(cpu.SP()), first_sees ? after_code : after_code + 1);
            }
        }
    }
}

TEST(Speccy48Test, FrameEventsAreScheduledAtTheirTStates)
{
    Rig rig(Options48());
    const EventList& events = rig.M().GetEventList();
    ASSERT_EQ(events.GetEntries().size(), 3u);
    struct Expected
    {
        const char* name;
        uint32_t due;
    };
    const Expected expected[] = {
        {"Frame start", 0}, {"Set INT line high", 32}, {"Frame end", 69'888}};
    // Entries are compared by position, so the list must hold them in the order of their times.
    // They repeat, so that each frame finds them in place again.
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        const EventEntry& entry = events.GetEntries()[i];
        ASSERT_NE(events.FindName(entry.id), nullptr);
        EXPECT_EQ(*events.FindName(entry.id), expected[i].name);
        EXPECT_EQ(entry.due, expected[i].due);
        EXPECT_TRUE(entry.repeating);
    }
}

TEST(Speccy48Test, DroppingAPlayerRestoresTheFrameCycle)
{
    Rig rig(Options48());
    EventList& events = rig.M().GetEventList();
    // Emptying the list and arming the countdown by hand makes the state that has to be undone.
    // Detaching must bring back the three frame events and also disarm and zero the countdown;
    // stopping playback must bring back the events as well.
    events.Clear();
    rig.CPU().SetRCountdown(100);
    rig.CPU().SetRCountdownArmed(true);
    rig.M().OnPlayerDetached();
    EXPECT_EQ(events.GetEntries().size(), 3u);
    EXPECT_FALSE(rig.CPU().RCountdownArmed());
    EXPECT_EQ(rig.CPU().RCountdown(), 0);
    events.Clear();
    rig.M().OnPlaybackStopped();
    EXPECT_EQ(events.GetEntries().size(), 3u);
    // The list of events is of use only if it can end a frame, so one is run with it.
    EXPECT_EQ(rig.RunFrame().outcome, FrameRunResult::Outcome::frame_ended);
}

// Follows the two things the canvas keeps from frame to frame: whether the border has to be
// redrawn, and the last colour if the frame had just one. A second frame of the same single colour
// is unchanged.
TEST(Speccy48Test, BorderBookkeepingAtFrameEnd)
{
    Rig rig(Options48());
    Canvas& canvas = *rig.M().GetCanvas();
    rig.RunFrame();
    // The first frame's single colour differs from the unknown last colour.
    EXPECT_TRUE(canvas.IsBorderChanged());
    EXPECT_EQ(canvas.GetBorderLog().size(), 1u);
    rig.RunFrame();
    EXPECT_FALSE(canvas.IsBorderChanged());

    // A change within the frame leaves the last border colour unknown.
    const std::array<uint8_t, 6> out_then_halt = {0x3E, 0x04, 0xD3, 0xFE, 0x76, 0x00};
    // The code is LD A,4 / OUT ($FE),A / HALT.
    rig.Poke(0x8000, out_then_halt);
    rig.CPU().PC = 0x8000;
    // With interrupts off the one requested at the frame start cannot lead the CPU away from
    // $8000. It also leaves the HALT in force for good, so the frame after this one has no border
    // write.
    rig.CPU().IFF1 = false;
    rig.CPU().halted = false;
    rig.RunFrame();
    EXPECT_EQ(canvas.GetBorderLog().size(), 2u);
    EXPECT_TRUE(canvas.IsBorderChanged());
    // 255 stands for no known colour, so the next frame counts as changed whatever it shows. That
    // frame is colour 4 throughout, which makes the last colour known again.
    EXPECT_EQ(canvas.GetLastBorderColour(), 255);
    rig.RunFrame();
    EXPECT_EQ(canvas.GetBorderLog().size(), 1u);
    EXPECT_EQ(canvas.GetLastBorderColour(), 4);
}

TEST(Speccy48Test, FlashAlternatesEvery16Frames)
{
    Rig rig(Options48());
    Canvas& canvas = *rig.M().GetCanvas();
    std::vector<bool> phases;
    // Forty frames cover a full period of 32 and part of the next: the phase is off for frames 0
    // to 15, on for 16 to 31 and off again from 32.
    for (int frame = 0; frame < 40; ++frame)
    {
        rig.RunFrame();
        phases.push_back(canvas.GetFlashPhase());
    }
    // The phase read at frame end is that of the counter before it advances.
    for (size_t i = 0; i < phases.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(phases[i], (i % 32) > 15);
    }
}

// --- Reset and power-on
// ----------------------------------------------------------------------------

TEST(Speccy48Test, ResetState)
{
    Rig rig(Options48());
    SpecZ80& cpu = rig.CPU();
    // The state is disturbed first, so that each value checked after the reset has to come from
    // the reset and not from power-on.
    cpu.PC = 0x1234;
    cpu.IFF1 = true;
    cpu.IM = 2;
    cpu.SetIntLine(0);
    rig.M().WritePort(0x00FE, 0x07);
    cpu.tStates = 500;
    rig.M().Reset();
    EXPECT_EQ(cpu.PC, 0);
    EXPECT_FALSE(cpu.IFF1);
    EXPECT_EQ(cpu.IM, 0);
    EXPECT_EQ(cpu.IntLine(), 1);
    EXPECT_EQ(cpu.AF(), 0xFFFF);
    EXPECT_EQ(cpu.SP(), 0xFFFF);
    EXPECT_EQ(cpu.WZ(), 0xFFFF);
    EXPECT_EQ(cpu.tStates, 500u); // the frame position is kept
    // $18 has the EAR and MIC bits set and border 0, which agrees with the single black entry in
    // the log below. The 7 written before is gone.
    EXPECT_EQ(rig.M().GetLastFEValue(), 0x18);
    EXPECT_EQ(rig.M().GetElapsedTStates(), 0u);
    const auto& log = rig.M().GetCanvas()->GetBorderLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].tState, 0u);
    EXPECT_EQ(log[0].colour, 0);
}

// The same seed must give the same RAM on every machine, and another seed a different one. Each
// step of the sequence fills one 16-bit word with the upper half of the new seed, so the 49,152
// bytes take 24,576 steps.
TEST(Speccy48Test, RAMFillFromSeed)
{
    MachineOptions options = Options48();
    options.seed = 1;
    Rig first(options);
    Rig second(options);
    options.seed = 2;
    Rig other(options);
    const std::vector<uint8_t>& ram = first.M().GetRAM();
    ASSERT_EQ(ram.size(), 0xC000u);
    // seed 1: 0x0029E2C0 -> 0x0029, then 0xC823..., 0x18BE..., stored low byte first.
    EXPECT_EQ(ram[0], 0x29);
    EXPECT_EQ(ram[1], 0x00);
    EXPECT_EQ(ram[2], 0x23);
    EXPECT_EQ(ram[3], 0xC8);
    EXPECT_EQ(ram[4], 0xBE);
    EXPECT_EQ(ram[5], 0x18);
    EXPECT_EQ(ram, second.M().GetRAM());
    EXPECT_NE(ram, other.M().GetRAM());
    // The last word of the buffer is the 24,576th of the sequence; the seed keeps its final value.
    EXPECT_EQ(ram[0xBFFE], 0xAE);
    EXPECT_EQ(ram[0xBFFF], 0x1D);
    // The upper half of this final seed is $1DAE, which is the last word of the buffer, stored as
    // $AE $1D.
    EXPECT_EQ(first.M().GetRAMFillSeed(), 0x1DAEE001u);
}

// The 16K keeps the 48K's buffer of 48K bytes and fills it alike, but sees nothing above $7FFF:
// reads there give $FF and writes are lost. GetRAMPage still returns page 0, so a non-null page
// does not mean that it is mapped.
TEST(Speccy48Test, SixteenKFillsItsWholeBufferButMapsOnlyPage5)
{
    MachineOptions options = Options16();
    options.seed = 1;
    Rig rig16(options);
    options.model = MachineModel::spectrum48;
    Rig rig48(options);
    EXPECT_EQ(rig16.M().GetRAM(), rig48.M().GetRAM());

    Speccy48& m = rig16.M();
    EXPECT_EQ(m.ReadByte(0x4000), m.GetRAM()[0]);
    EXPECT_EQ(m.ReadByte(0x8000), 0xFF);
    m.WriteByte(0x8000, 0x12);
    EXPECT_EQ(m.ReadByte(0x8000), 0xFF);
    EXPECT_EQ(m.ReadByte(0xFFFF), 0xFF);
    EXPECT_NE(m.GetRAMPage(0), nullptr);
    EXPECT_EQ(m.GetRAMPage(0), m.GetRAM().data() + 0x8000);
    EXPECT_EQ(m.GetRAMTop(), 0x7FFF);
    EXPECT_EQ(rig48.M().GetRAMTop(), 0xFFFF);
}

// The buffer holds the pages in the order of their addresses, 5, 2 and 0, so page 5 with the
// screen starts at offset 0 and page 0 at $8000. ListRAMPages reports them by rising number
// instead, and pages a 48K lacks give null or an empty span.
TEST(Speccy48Test, PagesAndLayout)
{
    Rig rig16(Options16());
    Rig rig48(Options48());
    std::vector<uint8_t> pages;
    rig16.M().ListRAMPages(pages);
    EXPECT_EQ(pages, (std::vector<uint8_t>{5}));
    pages.clear();
    rig48.M().ListRAMPages(pages);
    EXPECT_EQ(pages, (std::vector<uint8_t>{0, 2, 5}));

    Speccy48& m = rig48.M();
    EXPECT_EQ(m.GetRAMPage(5), m.GetRAM().data());
    EXPECT_EQ(m.GetRAMPage(2), m.GetRAM().data() + 0x4000);
    EXPECT_EQ(m.GetRAMPage(0), m.GetRAM().data() + 0x8000);
    EXPECT_EQ(m.GetRAMPage(1), nullptr);
    EXPECT_EQ(m.GetRAMPage(7), nullptr);
    EXPECT_EQ(m.GetRAMPageSpan(2).data(), m.GetRAM().data() + 0x4000);
    EXPECT_EQ(m.GetRAMPageSpan(2).size(), 0x4000u);
    EXPECT_TRUE(m.GetRAMPageSpan(3).empty());
    EXPECT_EQ(m.GetScreenMemory(), m.GetRAM().data());
    // The map is asked in blocks of 1K, so an address is shifted right by 10: $4000 is block 16
    // and $FC00 is block 63, the last.
    EXPECT_EQ(m.GetPageRAMId(0x4000 >> 10), RamId::page5);
    EXPECT_EQ(m.GetPageRAMId(0x8000 >> 10), RamId::page2);
    EXPECT_EQ(m.GetPageRAMId(0xFC00 >> 10), RamId::page0);

    MemoryLayout layout;
    rig16.M().GetMemoryLayout(layout);
    EXPECT_EQ(layout.highestAddress, 0x7FFF);
    rig48.M().GetMemoryLayout(layout);
    EXPECT_EQ(layout.lowestAddress, 0);
    EXPECT_EQ(layout.highestAddress, 0xFFFF);
}

TEST(Speccy48Test, LoadMemoryImageGoesStraightIntoTheBuffer)
{
    Rig rig16(Options16());
    std::vector<uint8_t> image(0xC000, 0x5A);
    image[0x8000] = 0x11;
    rig16.M().LoadMemoryImage(image);
    // All of it lands in the buffer, also the part the 16K cannot see.
    EXPECT_EQ(rig16.M().GetRAM()[0x8000], 0x11);
    EXPECT_EQ(rig16.M().ReadByte(0x4000), 0x5A);
    // An image longer than the buffer must not make it grow.
    std::vector<uint8_t> longer(0x10000, 0x22);
    rig16.M().LoadMemoryImage(longer);
    EXPECT_EQ(rig16.M().GetRAM().size(), 0xC000u);
}

// A Roms folder holding a 48.rom of our own making.
class ROMFolder
{
public:
    ROMFolder()
    {
        m_rom.resize(0x4000);
        // The pattern gives neighbouring bytes different values, and the first and last bytes are
        // $07 and $FA. Neither is the $FF of a missing ROM, so a read at either end tells whether
        // the file was mapped.
        for (size_t i = 0; i < m_rom.size(); ++i)
            m_rom[i] = static_cast<uint8_t>(i * 13 + 7);
        std::filesystem::create_directories(Folder());
        // The folder has to exist already, as a stream does not create one. The stream is a
        // temporary and closes at the end of this statement, so the file is complete when the
        // constructor returns.
        std::ofstream(Folder() / "48.rom", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_rom.data()),
                   static_cast<std::streamsize>(m_rom.size()));
    }
    std::filesystem::path Folder() const { return m_dir.Path() / "Roms"; }
    const std::vector<uint8_t>& Bytes() const { return m_rom; }

private:
    testsupport::TempDir m_dir;
    std::vector<uint8_t> m_rom;
};

TEST(Speccy48Test, ROMComesFromTheCache)
{
    ROMFolder folder;
    Rig rig(Options48(), folder.Folder());
    Speccy48& m = rig.M();
    ASSERT_EQ(m.GetROMImageList().size(), 1u);
    EXPECT_EQ(m.GetROMImageList()[0].romId, RomId::spectrum48);
    EXPECT_EQ(m.ReadByte(0x0000), folder.Bytes()[0]);
    EXPECT_EQ(m.ReadByte(0x3FFF), folder.Bytes()[0x3FFF]);
    EXPECT_EQ(m.GetPageROMId(0), RomId::spectrum48);
    // The value written differs from the ROM byte by one, so a write that got through would show.
    m.WriteByte(0x0000, static_cast<uint8_t>(folder.Bytes()[0] + 1));
    EXPECT_EQ(m.ReadByte(0x0000), folder.Bytes()[0]);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(m.GetROMImages(bytes)); // not custom
}

// Without a ROM the CPU executes $FF, RST $38, and finds the same opcode again at $0038. Frames
// run on such a machine just repeat that instruction unless a test sets PC elsewhere.
TEST(Speccy48Test, MissingROMReadsFF)
{
    Rig rig(Options48());
    EXPECT_EQ(rig.M().ReadByte(0x0000), 0xFF);
    EXPECT_EQ(rig.M().ReadByte(0x3FFF), 0xFF);
}

struct PeekCase
{
    const char* name;
    MachineModel model;
    uint16_t address;
    // The RAM page asked for. On a 48K each address has a fixed page, so the answer follows the
    // address: page 7 at $9000 is found as page 2, at buffer offset $9000 - $4000 = $5000.
    RamId ram;
    // A ROM id that matches the mapped ROM wins over a RAM page given with it, and the page is
    // then reported as none. An id of another ROM finds nothing.
    RomId rom;
    bool found;
    RamId ramAfter;
    int32_t ramOffset; // buffer offset of the expected byte, or -1 for the ROM byte at the address
};

// clang-format off
const PeekCase kPeekCases[] = {
    {"48K, page asked 7, address in page 2", MachineModel::spectrum48, 0x9000, RamId::page7, RomId::none,       true,  RamId::page2, 0x5000},
    {"48K, any page at $C000",               MachineModel::spectrum48, 0xC123, RamId::page0, RomId::none,       true,  RamId::page0, 0x8123},
    {"48K, screen",                          MachineModel::spectrum48, 0x4001, RamId::page5, RomId::none,       true,  RamId::page5, 0x0001},
    {"16K, unmapped $9000",                  MachineModel::spectrum16, 0x9000, RamId::page7, RomId::none,       false, RamId::none,  0},
    {"ROM byte",                             MachineModel::spectrum48, 0x0010, RamId::none,  RomId::spectrum48, true,  RamId::none,  -1},
    {"ROM byte with a RAM page given",       MachineModel::spectrum48, 0x0010, RamId::page2, RomId::spectrum48, true,  RamId::none,  -1},
    {"other ROM",                            MachineModel::spectrum48, 0x0010, RamId::none,  RomId::zx81,       false, RamId::none,  0},
    {"no ids",                               MachineModel::spectrum48, 0x0010, RamId::none,  RomId::none,       false, RamId::none,  0},
};
// clang-format on

TEST(Speccy48Test, PeekBank)
{
    ROMFolder folder;
    for (const PeekCase& c : kPeekCases)
    {
        SCOPED_TRACE(c.name);
        MachineOptions options;
        options.model = c.model;
        Rig rig(options, folder.Folder());
        PageDescriptor descriptor{c.address, c.ram, c.rom};
        uint8_t value = 0;
        // The descriptor goes in as the request and comes back with the page really used, so it is
        // built anew for each row. After a failed lookup neither the page nor the value is
        // compared.
        EXPECT_EQ(rig.M().PeekBank(descriptor, value), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(descriptor.ram_page, c.ramAfter);
        const uint8_t expected = c.ramOffset < 0
                                     ? folder.Bytes()[c.address]
                                     : rig.M().GetRAM()[static_cast<size_t>(c.ramOffset)];
        EXPECT_EQ(value, expected);
    }
}

TEST(Speccy48Test, SetROMImages)
{
    Rig rig(Options48());
    // One byte short of 16K, and then a full image with the index 1, which a 48K refuses. A
    // refused call must leave the ROM area as it was, here still reading $FF.
    std::vector<uint8_t> shorter(0x3FFF, 0x11);
    EXPECT_FALSE(rig.M().SetROMImages(shorter, 0));
    std::vector<uint8_t> full(0x4000, 0x22);
    EXPECT_FALSE(rig.M().SetROMImages(full, 1));
    EXPECT_EQ(rig.M().ReadByte(0), 0xFF);
    EXPECT_TRUE(rig.M().SetROMImages(full, 0));
    // An accepted image empties the region list, and the new bytes are read only after the map has
    // been rebuilt.
    EXPECT_TRUE(rig.M().GetMemoryRegions().empty());
    rig.M().UpdateMemoryMap();
    EXPECT_EQ(rig.M().ReadByte(0), 0x22);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(rig.M().GetROMImages(bytes));
    EXPECT_EQ(bytes, full);
}

TEST(Speccy48Test, AcceptedSnapshotTypes)
{
    Rig rig(Options48());
    const std::vector<FileType> accepted = {FileType::sna, FileType::snx, FileType::z80,
                                            FileType::scr, FileType::mlt, FileType::szx,
                                            FileType::sp};
    // Starts at -1 so that a value below the first type is tried too. Every type is checked, so
    // one that becomes accepted has to be added to the list above.
    for (int32_t type = -1; type < kFileTypeCount; ++type)
    {
        SCOPED_TRACE(type);
        const FileType file_type = static_cast<FileType>(type);
        const bool expected =
            std::find(accepted.begin(), accepted.end(), file_type) != accepted.end();
        EXPECT_EQ(rig.M().CanSaveSnapshotType(file_type), expected);
    }
}

TEST(Speccy48Test, AcceptedDevices)
{
    Rig rig(Options48());
    // The ids are compared as plain numbers from 0 to 25, so renumbering PeripheralId or allowing
    // another device means changing this list.
    const std::vector<uint32_t> accepted = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 16, 17, 22};
    for (uint32_t id = 0; id <= 25; ++id)
    {
        SCOPED_TRACE(id);
        const bool expected = std::find(accepted.begin(), accepted.end(), id) != accepted.end();
        EXPECT_EQ(rig.M().CanAttachPeripheral(static_cast<PeripheralId>(id)), expected);
    }
}

TEST(Speccy48Test, DumpStateLines)
{
    Rig rig(Options16());
    rig.M().WritePort(0xFE, 0x2A);
    std::vector<std::string> lines;
    rig.M().DumpState(lines);
    // The whole list is compared, so these are the only lines the model adds. The port value
    // appears just as written, including bit 5, which is neither border, MIC nor EAR.
    EXPECT_EQ(lines, (std::vector<std::string>{"  RAM Top: $7FFF", "  Last port $FE value: $2A"}));
}

TEST(Speccy48Test, WholeStateDumpHoldsTheModelLines)
{
    Rig rig(Options48());
    rig.RunFrame();
    std::vector<std::string> lines;
    rig.M().GetStateDump(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  RAM Top: $FFFF"), lines.end());
    // Nothing writes to the port in this frame, as the CPU only repeats RST $38 from the empty ROM
    // area. The line shows the $18 of the reset.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  Last port $FE value: $18"), lines.end());
}

// --- Screen writes
// ---------------------------------------------------------------------------------

TEST(Speccy48Test, ScreenWritesPatchCellsTheBeamHasNotDrawn)
{
    Rig rig(Options48());
    SpecZ80& cpu = rig.CPU();
    Canvas& canvas = *rig.M().GetCanvas();
    // Pixel line 0 starts at T-state 64 x 224; the beam column is (T mod 224) / 4.
    cpu.tStates = 64 * 224;
    cpu.WriteMemory(0x4000, 0xAA);
    // A canvas row is 64 bytes: 32 of bitmap, then 32 of attributes. The beam stands at column 0,
    // and the cell under it still takes the new byte.
    EXPECT_EQ(canvas.Row(0)[0], 0xAA);
    // Four T-states later the beam is at column 1. Memory takes the new byte, but the canvas keeps
    // the old one, as that cell has been drawn.
    cpu.tStates = 64 * 224 + 4;
    cpu.WriteMemory(0x4000, 0x55);
    EXPECT_EQ(canvas.Row(0)[0], 0xAA);
    EXPECT_EQ(rig.M().ReadByte(0x4000), 0x55);

    // Attribute of character row 0 written at beam line 3, column 5: rows 4-7 change; a write to a
    // column at or past the beam changes row 3 too.
    cpu.tStates = (64 + 3) * 224 + 5 * 4;
    cpu.WriteMemory(0x5800, 0x47);
    cpu.WriteMemory(0x5805, 0x38);
    for (uint32_t row = 0; row < 8; ++row)
    {
        SCOPED_TRACE(row);
        EXPECT_EQ(canvas.Row(row)[32] == 0x47, row >= 4);
        EXPECT_EQ(canvas.Row(row)[32 + 5] == 0x38, row >= 3);
    }
    // Not screen memory.
    cpu.tStates = 0;
    // $5B00 is the first address after the bitmap and the attributes. With the clock at 0 no cell
    // has been drawn yet, so a wrongly accepted write would show in some row.
    cpu.WriteMemory(0x5B00, 0x99);
    for (uint32_t y = 0; y < 192; ++y)
        EXPECT_EQ(std::count(canvas.Row(y), canvas.Row(y) + 64, 0x99), 0);
}

} // namespace
