#include "models/SpecZ80.h"

#include <array>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestKit.h"
#include "machine/BreakpointList.h"
#include "machine/BreakpointMachineContext.h"

namespace
{

using speccytest::FakeDevice;
using speccytest::MachineOptions;
using speccytest::MakeROM;
using speccytest::Rig;

constexpr PeripheralId kInterface1 = PeripheralId::interface1;
constexpr PeripheralId kMicroSpeech = PeripheralId::currah_microspeech;
constexpr PeripheralId kMicroSource = PeripheralId::currah_microsource;
constexpr PeripheralId kMultiface = PeripheralId::multiface;

FakeDevice& Attach(Rig& rig, PeripheralId id)
{
    EXPECT_TRUE(rig.M().SetPeripheral(id, true));
    auto* device = dynamic_cast<FakeDevice*>(rig.M().GetPeripheral(id));
    EXPECT_NE(device, nullptr);
    return *device;
}

void RunOneInstructionAt(Rig& rig, uint16_t pc)
{
    rig.CPU().PC = pc;
    rig.CPU().Execute(1);
}

TEST(SpecZ80Test, Interface1PagesInOnFetchesFrom0008And1708)
{
    MachineOptions options;
    options.rom = MakeROM({});
    Rig rig(options);
    FakeDevice& if1 = Attach(rig, kInterface1);
    EXPECT_FALSE(if1.IsPagedIn());

    // A data read of $0008 does not page it in.
    const std::array<uint8_t, 3> ld_a_0008 = {0x3A, 0x08, 0x00};
    rig.Poke(0x8000, ld_a_0008);
    RunOneInstructionAt(rig, 0x8000);
    EXPECT_FALSE(if1.IsPagedIn());

    RunOneInstructionAt(rig, 0x0008);
    EXPECT_TRUE(if1.IsPagedIn());
    if1.SetPagedIn(false);
    RunOneInstructionAt(rig, 0x1708);
    EXPECT_TRUE(if1.IsPagedIn());
    // The fetch that paged it in already read from its ROM.
    EXPECT_EQ(rig.M().ReadByte(0x0100), if1.rom[0x0100]);
}

TEST(SpecZ80Test, Interface1PagesOutAfterTheFetchFrom0700)
{
    std::vector<uint8_t> rom = MakeROM({});
    rom[0x0701] = 0x77;
    MachineOptions options;
    options.rom = rom;
    Rig rig(options);
    FakeDevice& if1 = Attach(rig, kInterface1);
    if1.rom[0x0700] = 0x3E; // LD A,n
    if1.rom[0x0701] = 0x55;
    if1.SetPagedIn(true);
    rig.CPU().SetA(0x00);
    RunOneInstructionAt(rig, 0x0700);
    EXPECT_FALSE(if1.IsPagedIn());
    // The opcode came from the Interface 1 ROM, the operand already from the Spectrum's.
    EXPECT_EQ(rig.CPU().A(), 0x77);
}

TEST(SpecZ80Test, MultifacePagesInOnTheFetchFrom0066)
{
    MachineOptions options;
    options.rom = MakeROM({});
    Rig rig(options);
    FakeDevice& multiface = Attach(rig, kMultiface);
    RunOneInstructionAt(rig, 0x0065);
    EXPECT_FALSE(multiface.IsPagedIn());
    RunOneInstructionAt(rig, 0x0066);
    EXPECT_TRUE(multiface.IsPagedIn());
}

TEST(SpecZ80Test, CurrahUnitsSeeMemoryAccesses)
{
    Rig rig(MachineOptions{});
    FakeDevice& speech = Attach(rig, kMicroSpeech);
    FakeDevice& source = Attach(rig, kMicroSource);
    speech.replaceAddress = 0x9000;
    speech.replaceValue = 0x99;
    rig.M().WriteByte(0x9000, 0x11);

    SpecZ80& cpu = rig.CPU();
    EXPECT_EQ(cpu.ReadMemory(0x9000), 0x99);
    EXPECT_EQ(cpu.ReadMemory(0x9001), rig.M().ReadByte(0x9001));
    cpu.WriteMemory(0xA000, 0x12);
    EXPECT_EQ(speech.reads, (std::vector<uint16_t>{0x9000, 0x9001}));
    EXPECT_EQ(source.reads, (std::vector<uint16_t>{0x9000, 0x9001}));
    EXPECT_EQ(speech.writes, (std::vector<uint16_t>{0xA000}));
    EXPECT_EQ(source.writes, (std::vector<uint16_t>{0xA000}));
    EXPECT_EQ(rig.M().ReadByte(0xA000), 0x12);
}

// --- Breakpoints -------------------------------------------------------------------------------

struct BreakpointCase
{
    const char* name;
    uint32_t type;
    uint16_t address;
    std::vector<uint8_t> code; // at $8000, run one instruction at a time
    uint32_t instructions;
    uint32_t hits;
};

const BreakpointCase kBreakpointCases[] = {
    {"memory read", kBreakpointMemRead, 0x9000, {0x3A, 0x00, 0x90}, 1, 1},
    {"memory read is not an opcode fetch", kBreakpointMemRead, 0x8001, {0x00, 0x00}, 2, 0},
    {"memory write", kBreakpointMemWrite, 0x9000, {0x32, 0x00, 0x90}, 1, 1},
    {"memory write elsewhere", kBreakpointMemWrite, 0x9001, {0x32, 0x00, 0x90}, 1, 0},
    {"port read", kBreakpointPortRead, 0x00FE, {0xDB, 0xFE}, 1, 1},
    {"port write", kBreakpointPortWrite, 0x00FE, {0xD3, 0xFE}, 1, 1},
    {"instruction fetch", kBreakpointOpRead, 0x8002, {0x00, 0x00, 0x00, 0x00}, 4, 1},
};

TEST(SpecZ80Test, BusHooksOfferAccessesToBreakpoints)
{
    for (const BreakpointCase& c : kBreakpointCases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(MachineOptions{});
        BreakpointMachineContext context(rig.M(), nullptr);
        BreakpointList breakpoints(context);
        rig.M().SetBreakpoints(&breakpoints);
        Breakpoint breakpoint;
        breakpoint.type = c.type;
        breakpoint.address = c.address;
        breakpoint.breakWhen = BreakWhen::never; // counts without stopping
        const uint32_t id = breakpoints.Add(breakpoint);

        rig.Poke(0x8000, c.code);
        rig.CPU().PC = 0x8000;
        rig.CPU().SetA(0x00);
        for (uint32_t i = 0; i < c.instructions; ++i)
            rig.CPU().Execute(1);
        ASSERT_NE(breakpoints.Find(id), nullptr);
        EXPECT_EQ(breakpoints.Find(id)->hitCount, c.hits);
        rig.M().SetBreakpoints(nullptr);
    }
}

TEST(SpecZ80Test, AMemoryBreakpointStopsTheCPUAfterTheInstruction)
{
    Rig rig(MachineOptions{});
    BreakpointMachineContext context(rig.M(), nullptr);
    BreakpointList breakpoints(context);
    rig.M().SetBreakpoints(&breakpoints);
    Breakpoint breakpoint;
    breakpoint.type = kBreakpointMemWrite;
    breakpoint.address = 0x9000;
    const uint32_t id = breakpoints.Add(breakpoint);
    const std::array<uint8_t, 5> code = {0x32, 0x00, 0x90, 0x00, 0x00}; // LD ($9000),A / NOP / NOP
    rig.Poke(0x8000, code);
    rig.CPU().PC = 0x8000;
    rig.CPU().Execute(1000);
    EXPECT_EQ(rig.CPU().executionState, tolz80::ExecutionState::exit_requested);
    EXPECT_EQ(rig.CPU().exitToken, id);
    EXPECT_EQ(rig.CPU().PC, 0x8003);
    rig.M().SetBreakpoints(nullptr);
}

// Whether a run takes the watched paths is decided when it starts: a breakpoint or a device that
// watches the bus, added or removed between two runs of the same machine, counts from the next.
TEST(SpecZ80Test, TheWatchedPathsFollowChangesBetweenRuns)
{
    MachineOptions options;
    options.rom = MakeROM({});
    Rig rig(options);
    BreakpointMachineContext context(rig.M(), nullptr);
    BreakpointList breakpoints(context);
    rig.M().SetBreakpoints(&breakpoints);
    const std::array<uint8_t, 3> ld_9000_a = {0x32, 0x00, 0x90};
    rig.Poke(0x8000, ld_9000_a);
    rig.CPU().SetA(0x42);

    RunOneInstructionAt(rig, 0x8000);
    Breakpoint breakpoint;
    breakpoint.type = kBreakpointMemWrite;
    breakpoint.address = 0x9000;
    breakpoint.breakWhen = BreakWhen::never;
    const uint32_t id = breakpoints.Add(breakpoint);
    RunOneInstructionAt(rig, 0x8000);
    EXPECT_EQ(breakpoints.Find(id)->hitCount, 1u);
    EXPECT_TRUE(breakpoints.Delete(id));
    rig.CPU().SetA(0x43);
    RunOneInstructionAt(rig, 0x8000);
    EXPECT_EQ(rig.M().ReadByte(0x9000), 0x43);

    FakeDevice& multiface = Attach(rig, kMultiface);
    RunOneInstructionAt(rig, 0x0066);
    EXPECT_TRUE(multiface.IsPagedIn());
    EXPECT_TRUE(rig.M().SetPeripheral(kMultiface, false));
    FakeDevice& if1 = Attach(rig, kInterface1);
    RunOneInstructionAt(rig, 0x0008);
    EXPECT_TRUE(if1.IsPagedIn());
    rig.M().SetBreakpoints(nullptr);
}

TEST(SpecZ80Test, InterruptsInOnePulseAreTakenThenRetriggered)
{
    // The handler INC B / EI / RET ends before the INT pulse does, so each frame has two
    // interrupts: the first counts as taken, the second as retriggered.
    MachineOptions options;
    options.rom = MakeROM({0xF3, 0xED, 0x56, 0x31, 0x00, 0xC0, 0x06, 0x00, 0xFB, 0x76, 0x18, 0xFD},
                          {0x04, 0xFB, 0xC9});
    Rig rig(options);
    BreakpointMachineContext context(rig.M(), nullptr);
    BreakpointList breakpoints(context);
    rig.M().SetBreakpoints(&breakpoints);
    Breakpoint taken;
    taken.type = kBreakpointIntTaken;
    taken.breakWhen = BreakWhen::never;
    Breakpoint retriggered = taken;
    retriggered.type = kBreakpointIntRetriggered;
    const uint32_t taken_id = breakpoints.Add(taken);
    const uint32_t retriggered_id = breakpoints.Add(retriggered);

    rig.RunFrame();
    for (uint32_t frame = 1; frame <= 3; ++frame)
    {
        rig.M().SetFrameTStates(0);
        rig.RunFrame();
        EXPECT_EQ(breakpoints.Find(taken_id)->hitCount, frame);
        EXPECT_EQ(breakpoints.Find(retriggered_id)->hitCount, frame);
    }
    rig.M().SetBreakpoints(nullptr);
}

TEST(SpecZ80Test, HaltWithInterruptsDisabledIsReported)
{
    Rig rig(MachineOptions{});
    BreakpointMachineContext context(rig.M(), nullptr);
    BreakpointList breakpoints(context);
    rig.M().SetBreakpoints(&breakpoints);
    Breakpoint halt;
    halt.type = kBreakpointDIHalt;
    halt.breakWhen = BreakWhen::never;
    const uint32_t id = breakpoints.Add(halt);
    const std::array<uint8_t, 2> code = {0xF3, 0x76}; // DI / HALT
    rig.Poke(0x8000, code);
    rig.CPU().PC = 0x8000;
    rig.CPU().Execute(1);
    rig.CPU().Execute(1);
    EXPECT_EQ(breakpoints.Find(id)->hitCount, 1u);
    rig.M().SetBreakpoints(nullptr);
}

// A machine whose runs are watched when asked: an enabled breakpoint that never fires sends every
// instruction through the run loop one by one, as breakpoints need.
struct WatchedRig
{
    explicit WatchedRig(bool watched) : breakpoint(rig.M(), watched) {}

    Rig rig{MachineOptions{}};
    speccytest::NeverFiringBreakpoint breakpoint;
};

// A halted CPU after DI / HALT at `address` runs `length` T-states, the R countdown armed with
// `countdown` unless it is negative; watched, an enabled breakpoint that never fires makes it
// fetch one by one.
struct HaltedRunEnd
{
    uint32_t tStates;
    uint8_t r;
    uint64_t instructions;
    int32_t countdown;
    tolz80::ExecutionState state;

    bool operator==(const HaltedRunEnd&) const = default;
};

HaltedRunEnd RunHalted(bool watched, uint16_t address, uint32_t length, int32_t countdown)
{
    WatchedRig watched_rig(watched);
    Rig& rig = watched_rig.rig;
    const std::array<uint8_t, 2> code = {0xF3, 0x76}; // DI / HALT
    rig.Poke(address, code);
    tolz80::Z80& cpu = rig.CPU();
    cpu.PC = address;
    cpu.Execute(1);
    cpu.Execute(1);
    EXPECT_TRUE(cpu.halted);
    if (countdown >= 0)
    {
        cpu.SetRCountdown(countdown);
        cpu.SetRCountdownArmed(true);
    }
    cpu.Execute(length);
    return {cpu.tStates, cpu.RCounter(), cpu.InstructionCount(), cpu.RCountdown(),
            cpu.executionState};
}

TEST(SpecZ80Test, AHaltedRunEndsAsOneThatFetchesOneByOne)
{
    struct Case
    {
        uint16_t address; // $8000 plain, $6000 contended
        uint32_t length;
        int32_t countdown;
    };
    const Case cases[] = {
        {0x8000, 1, -1},     {0x8000, 4, -1},    {0x8000, 5, -1},      {0x8000, 1001, -1},
        {0x8000, 60000, -1}, {0x8000, 60000, 0}, {0x8000, 60000, 1},   {0x8000, 60000, 300},
        {0x8000, 7, 300},    {0x6000, 3000, -1}, {0x6000, 60000, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "at " << c.address << ", " << c.length
                                        << " T-states, countdown " << c.countdown);
        EXPECT_EQ(RunHalted(false, c.address, c.length, c.countdown),
                  RunHalted(true, c.address, c.length, c.countdown));
    }
}

// A loop of plain, prefixed, CB, DD CB and ED instructions at `code`, its data at `data`, run for
// `length` T-states; watched, an enabled breakpoint that never fires sends every instruction
// through the run loop, where unwatched each step goes straight on to the next.
struct ChainedRunEnd
{
    std::array<uint16_t, tolz80::RegisterPairCount> pairs;
    uint16_t pc;
    uint32_t tStates;
    uint8_t r;
    uint64_t instructions;
    int32_t countdown;
    tolz80::ExecutionState state;
    bool q;
    std::vector<uint8_t> data;

    bool operator==(const ChainedRunEnd&) const = default;
};

// Where a run left the CPU (the data is the caller's to add).
ChainedRunEnd EndOfRun(const tolz80::Z80& cpu)
{
    return {cpu.pairs,
            cpu.PC,
            cpu.tStates,
            cpu.RCounter(),
            cpu.InstructionCount(),
            cpu.RCountdown(),
            cpu.executionState,
            cpu.lastInstructionSetFlags,
            {}};
}

constexpr std::array<uint8_t, 20> kMixedLoop = {
    0xDD, 0x7E, 0x01,       // loop: LD A,(IX+1)
    0x34,                   // INC (HL)
    0xFD, 0xCB, 0x02, 0x6E, // BIT 5,(IY+2)
    0xCB, 0x01,             // RLC C
    0x19,                   // ADD HL,DE
    0xE5, 0xD1,             // PUSH HL / POP DE
    0xED, 0xA0,             // LDI
    0x10, 0xF0,             // DJNZ loop
    0x18, 0xEE,             // JR loop
    0x00,
};

ChainedRunEnd RunLoop(bool watched, uint16_t code, uint16_t data, uint32_t length,
                      int32_t countdown, std::span<const uint8_t> program = kMixedLoop)
{
    WatchedRig watched_rig(watched);
    Rig& rig = watched_rig.rig;
    rig.Poke(code, program);
    tolz80::Z80& cpu = rig.CPU();
    cpu.PC = code;
    cpu.SetIX(data);
    cpu.SetIY(data);
    cpu.SetHL(static_cast<uint16_t>(data + 0x100));
    cpu.SetDE(static_cast<uint16_t>(data + 0x200));
    cpu.SetBC(0x0010);
    cpu.SetSP(static_cast<uint16_t>(data + 0x400));
    if (countdown >= 0)
    {
        cpu.SetRCountdown(countdown);
        cpu.SetRCountdownArmed(true);
    }
    cpu.Execute(length);
    ChainedRunEnd end = EndOfRun(cpu);
    for (uint32_t offset = 0; offset < 0x400; ++offset)
        end.data.push_back(rig.M().ReadByte(static_cast<uint16_t>(data + offset)));
    return end;
}

TEST(SpecZ80Test, ARunWhoseStepsChainEndsAsOneThroughTheRunLoop)
{
    struct Case
    {
        uint16_t code; // $8000 plain, $6000 contended
        uint16_t data;
        uint32_t length;
        int32_t countdown;
    };
    // With the countdown armed, a chain ends short of the first boundary at which it could be
    // zero and goes on from there: small and large counts, ending before and after the run's end.
    const Case cases[] = {
        {0x8000, 0x9000, 1, -1},       {0x8000, 0x9000, 50000, -1},  {0x8000, 0x9000, 50000, 777},
        {0x6000, 0x7000, 50000, -1},   {0x6000, 0x7000, 69888, 300}, {0x8000, 0x9000, 69888, 5},
        {0x8000, 0x9000, 69888, 4099}, {0x6000, 0x7000, 69888, 2},   {0x6000, 0x7000, 69888, 12345},
        {0x8000, 0x9000, 20000, 9999},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "code at " << c.code << ", " << c.length
                                        << " T-states, countdown " << c.countdown);
        EXPECT_EQ(RunLoop(false, c.code, c.data, c.length, c.countdown),
                  RunLoop(true, c.code, c.data, c.length, c.countdown));
    }
}

TEST(SpecZ80Test, PrefixChainsInARunEndAsThroughTheRunLoop)
{
    // Runs of DD and FD before plain, CB and ED instructions (the last prefix wins, a prefix before
    // an unprefixable opcode is lost): unwatched, each prefix goes straight on to the next byte.
    const std::array<uint8_t, 20> program = {
        0xDD, 0xFD, 0xDD, 0xFD, 0x7E, 0x01, // loop: LD A,(IY+1)
        0xFD, 0xDD, 0x34, 0x02,             // INC (IX+2)
        0xDD, 0xDD, 0xCB, 0x01, 0x06,       // RLC (IX+1)
        0xFD, 0xED, 0xA0,                   // LDI
        0x18, 0xEC,                         // JR loop
    };
    // Lengths that end a run between the prefixes of a chain, at a chain's end and far past it.
    for (const uint32_t length : {1u, 4u, 9u, 13u, 25u, 31u, 45u, 61u, 99u, 50000u})
        for (const int32_t countdown : {-1, 3, 6, 10, 29})
        {
            SCOPED_TRACE(testing::Message() << length << " T-states, countdown " << countdown);
            EXPECT_EQ(RunLoop(false, 0x8000, 0x9000, length, countdown, program),
                      RunLoop(true, 0x8000, 0x9000, length, countdown, program));
        }
}

// The ROMs' wait loop at `code`, BIT 5,(HL) then JR Z or JR NZ (`jr_op`) back to it, over the
// byte at `flag`, run for `length` T-states from its first instruction. Unwatched, the run takes
// the loop's passes without decoding them once its jump has been taken; watched, step by step.
struct WaitLoopEnd
{
    ChainedRunEnd run;
    uint8_t floatingBus;

    bool operator==(const WaitLoopEnd&) const = default;
};

WaitLoopEnd RunWaitLoop(bool watched, uint16_t code, uint16_t flag, uint8_t jr_op,
                        uint8_t flag_byte, uint32_t length, int32_t countdown)
{
    WatchedRig watched_rig(watched);
    Rig& rig = watched_rig.rig;
    const std::array<uint8_t, 4> program = {0xCB, 0x6E, jr_op, 0xFC}; // NOPs follow
    rig.Poke(code, program);
    const std::array<uint8_t, 1> flag_bytes = {flag_byte};
    rig.Poke(flag, flag_bytes);
    SpecZ80& cpu = rig.CPU();
    cpu.PC = code;
    cpu.SetHL(flag);
    cpu.SetAF(0x1234);
    if (countdown >= 0)
    {
        cpu.SetRCountdown(countdown);
        cpu.SetRCountdownArmed(true);
    }
    cpu.Execute(length);
    WaitLoopEnd end{EndOfRun(cpu), cpu.GetFloatingBusLatch()};
    end.run.data.push_back(rig.M().ReadByte(flag));
    return end;
}

TEST(SpecZ80Test, AWaitLoopRunUnwatchedEndsAsItsStepsWould)
{
    struct Case
    {
        uint16_t code; // $8000 plain, $6000 contended
        uint16_t flag;
        uint8_t jrOp;     // $28 JR Z, $20 JR NZ
        uint8_t flagByte; // bit 5 clear keeps JR Z going back, set keeps JR NZ
        uint32_t length;
        int32_t countdown;
    };
    const Case cases[] = {
        {0x8000, 0x5C3B, 0x28, 0x00, 1, -1},      {0x8000, 0x5C3B, 0x28, 0x00, 13, -1},
        {0x8000, 0x5C3B, 0x28, 0x00, 30, -1},     {0x8000, 0x5C3B, 0x28, 0x00, 69888, -1},
        {0x8000, 0x5C3B, 0x28, 0x00, 69888, 2},   {0x8000, 0x5C3B, 0x28, 0x00, 69888, 3},
        {0x8000, 0x5C3B, 0x28, 0x00, 69888, 301}, {0x8000, 0x9000, 0x20, 0xFF, 50000, -1},
        {0x6000, 0x7000, 0x28, 0xDF, 69888, -1},  {0x6000, 0x9000, 0x20, 0x20, 69888, 1001},
        {0x8000, 0x5C3B, 0x28, 0x20, 5000, -1},   {0x8000, 0x5C3B, 0x20, 0x00, 5000, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "code at " << c.code << ", flag at " << c.flag << " ("
                                        << int(c.flagByte) << "), JR " << int(c.jrOp) << ", "
                                        << c.length << " T-states, countdown " << c.countdown);
        EXPECT_EQ(RunWaitLoop(false, c.code, c.flag, c.jrOp, c.flagByte, c.length, c.countdown),
                  RunWaitLoop(true, c.code, c.flag, c.jrOp, c.flagByte, c.length, c.countdown));
    }
}

// EI and LD A,I hold for one instruction, in a chained run too: a run that goes on long after them
// leaves an interrupt free to be accepted (after EI) and P/V as LD A,I set it (the acceptance right
// after LD A,I would clear it).
TEST(SpecZ80Test, EIAndLdAIHoldForOneInstructionInAChainedRun)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> program; // at $8000, ending in JR $
        bool enabled;                 // IFF1 and IFF2 before the run
    };
    const Case cases[] = {
        {"EI", {0xFB, 0x00, 0x18, 0xFE}, false},
        {"LD A,I", {0xED, 0x57, 0x00, 0x18, 0xFE}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(MachineOptions{});
        rig.Poke(0x8000, c.program);
        SpecZ80& cpu = rig.CPU();
        cpu.PC = 0x8000;
        cpu.IM = 1;
        cpu.IFF1 = cpu.IFF2 = c.enabled;
        cpu.SetIntLine(1);
        cpu.Execute(200);
        ASSERT_EQ(cpu.PC, 0x8000 + c.program.size() - 2);
        const bool pv = (cpu.F() & tolz80::FlagPV) != 0;
        cpu.SetIntLine(0);
        cpu.Execute(1);
        EXPECT_EQ(cpu.PC, 0x0038);
        EXPECT_EQ((cpu.F() & tolz80::FlagPV) != 0, pv);
        EXPECT_FALSE(cpu.postEI);
        EXPECT_FALSE(cpu.afterLdAIR);
    }
}

TEST(SpecZ80Test, ExecuteOneAloneRunsOneInstructionAfterARun)
{
    // The run leaves its target behind; a step made outside a run must not go on to the next.
    Rig rig(MachineOptions{});
    const std::vector<uint8_t> nops(0x400, 0x00);
    rig.Poke(0x8000, nops);
    tolz80::Z80& cpu = rig.CPU();
    cpu.PC = 0x8000;
    cpu.Execute(1000);
    cpu.tStates = 0;
    const uint64_t before = cpu.InstructionCount();
    cpu.ExecuteOne();
    EXPECT_EQ(cpu.InstructionCount(), before + 1);
    EXPECT_EQ(cpu.tStates, 4u);
}

// The reads of a word (an operand, a 16-bit load, the stack) in one page, plain or contended, and
// its writes in one plain page are made together; a word whose two bytes lie in two pages (ROM and
// the screen, contended and plain RAM, two plain pages) or that wraps at $FFFF is read or written
// byte by byte. Either way the program ends as the watched one, whose every access goes through
// the hooks, T-state for T-state.
struct WordAccessesEnd
{
    std::array<uint16_t, tolz80::RegisterPairCount> pairs;
    std::vector<uint32_t> tStates; // after each instruction
    std::vector<uint8_t> written;
    std::vector<uint8_t> display;

    bool operator==(const WordAccessesEnd&) const = default;
};

WordAccessesEnd RunWordAccesses(bool watched)
{
    WatchedRig watched_rig(watched);
    Rig& rig = watched_rig.rig;
    const std::array<uint8_t, 25> loads = {
        0xF3,                   // $83FD: DI
        0x31, 0xF0, 0x7F,       // LD SP,$7FF0, its operand at $83FF and $8400
        0xF1,                   // POP AF: in one contended page
        0x2A, 0xFF, 0x3F,       // LD HL,($3FFF)
        0xED, 0x5B, 0xFF, 0x7F, // LD DE,($7FFF)
        0xED, 0x4B, 0xFF, 0x87, // LD BC,($87FF)
        0xDD, 0x2A, 0xFE, 0xFF, // LD IX,($FFFE)
        0x31, 0xFF, 0xFF,       // LD SP,$FFFF
        0xFD, 0xE1,             // POP IY: $FFFF, then $0000
    };
    const std::array<uint8_t, 26> stores = {
        0x31, 0x01, 0x00,       // LD SP,$0001
        0xC5,                   // PUSH BC: the high byte to $0000 (ROM), the low to $FFFF
        0x31, 0x01, 0xA4,       // LD SP,$A401
        0xD5,                   // PUSH DE: $A400, then $A3FF
        0x31, 0x00, 0xA8,       // LD SP,$A800
        0xE5,                   // PUSH HL: in one page
        0x22, 0xFF, 0x5A,       // LD ($5AFF),HL: the screen's last attribute, then $5B00
        0xED, 0x53, 0xFF, 0x7F, // LD ($7FFF),DE
        0xED, 0x43, 0xFF, 0x3F, // LD ($3FFF),BC: ROM, then the screen's first byte
        0xC3, 0xFE, 0x8B,       // JP $8BFE
    };
    rig.Poke(0x83FD, loads);
    rig.Poke(0x8416, stores);
    const std::array<uint8_t, 3> jump = {0xC3, 0x00, 0x90}; // $8BFE: JP $9000, operand across
    rig.Poke(0x8BFE, jump);
    rig.Poke(0x4000, std::array<uint8_t, 1>{0x77});
    rig.Poke(0x7FF0, std::array<uint8_t, 2>{0x99, 0x88});
    rig.Poke(0x7FFF, std::array<uint8_t, 2>{0x11, 0x22});
    rig.Poke(0x87FF, std::array<uint8_t, 2>{0x33, 0x44});
    rig.Poke(0xFFFE, std::array<uint8_t, 2>{0x55, 0x66});
    const uint8_t rom_end = rig.M().ReadByte(0x3FFF);
    const uint8_t rom_start = rig.M().ReadByte(0x0000);
    SpecZ80& cpu = rig.CPU();
    cpu.PC = 0x83FD;
    // From the beam's first display line, where contended cycles are held, an instruction a run:
    // a hold misplaced within one can be made up by the next one's.
    cpu.tStates = 14335;
    std::vector<uint32_t> times;
    for (int instruction = 0; instruction < 30 && cpu.PC != 0x9000; ++instruction)
    {
        cpu.Execute(1);
        times.push_back(cpu.tStates);
    }
    EXPECT_EQ(cpu.PC, 0x9000);
    EXPECT_EQ(cpu.HL(), rom_end | 0x7700);
    EXPECT_EQ(cpu.DE(), 0x2211);
    EXPECT_EQ(cpu.BC(), 0x4433);
    EXPECT_EQ(cpu.IX(), 0x6655);
    EXPECT_EQ(cpu.IY(), 0x66 | (rom_start << 8));
    EXPECT_EQ(cpu.AF(), 0x8899);
    WordAccessesEnd end{cpu.pairs, times, {}, rig.M().GetCanvas()->GetScreenCopy()};
    for (const uint16_t at : {0x0000, 0xFFFF, 0xA3FF, 0xA400, 0xA7FE, 0xA7FF, 0x5AFF, 0x5B00,
                              0x7FFF, 0x8000, 0x3FFF, 0x4000})
        end.written.push_back(rig.M().ReadByte(at));
    const std::vector<uint8_t> expected = {rom_start, 0x33, 0x11, 0x22, rom_end, 0x77,
                                           rom_end,   0x77, 0x11, 0x22, rom_end, 0x44};
    EXPECT_EQ(end.written, expected);
    return end;
}

TEST(SpecZ80Test, WordAccessesAcrossPagesEndAsByteByByte)
{
    EXPECT_EQ(RunWordAccesses(false), RunWordAccesses(true));
}

} // namespace
