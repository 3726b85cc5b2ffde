// Instruction behaviour that the public suites do not pin down, or that machines rely on: hook
// sequences, WZ, Q, R, prefix handling and the operations' own hooks.

#include <functional>

#include <gtest/gtest.h>

#include "RecordingZ80.h"

namespace
{

using namespace tolz80;
using z80test::RecordingZ80;

// One program run as a single Execute of 1 T-state (one instruction with its prefixes).
struct StepCase
{
    const char* name;
    std::vector<uint8_t> program; // at 0x0100
    // May be nullptr. It runs after the program is loaded and PC is set, so it can override both.
    std::function<void(RecordingZ80&)> setup;
    std::function<void(const RecordingZ80&)> check;
};

void RunStep(const StepCase& c)
{
    SCOPED_TRACE(c.name);
    RecordingZ80 cpu;
    cpu.PC = 0x0100;
    // With the counter at 0, the visible R afterwards is the number of opcode fetches, which
    // several checks rely on.
    cpu.SetRCounter(0);
    for (size_t k = 0; k < c.program.size(); ++k)
        cpu.memory[0x0100 + k] = c.program[k];
    if (c.setup)
        c.setup(cpu);
    (void)cpu.Execute(1);
    c.check(cpu);
}

TEST(Z80Instructions, IndexPrefixRules)
{
    const StepCase cases[] = {
        {"DD 66 d loads H, not IXH",
         {0xDD, 0x66, 0x02},
         [](RecordingZ80& z)
         {
             z.SetIX(0x2000);
             z.memory[0x2002] = 0x5A;
         },
         [](const RecordingZ80& z)
         {
             // When the operand is (IX+d), the register field keeps its plain meaning, so H is
             // loaded and IX stays. WZ takes the effective address, 0x2000 + 2.
             EXPECT_EQ(z.H(), 0x5A);
             EXPECT_EQ(z.IX(), 0x2000);
             EXPECT_EQ(z.WZ(), 0x2002);
         }},
        {"DD 74 d stores H",
         {0xDD, 0x74, 0xFF},
         [](RecordingZ80& z)
         {
             // The displacement 0xFF is -1, so the store goes to 0x1FFF. The byte is H, the high
             // half of 0x7700.
             z.SetIX(0x2000);
             z.SetHL(0x7700);
         },
         [](const RecordingZ80& z) { EXPECT_EQ(z.memory[0x1FFF], 0x77); }},
        {"DD 65 copies IXL into IXH",
         {0xDD, 0x65},
         [](RecordingZ80& z) { z.SetIX(0x1234); },
         [](const RecordingZ80& z)
         {
             // Without a memory operand both halves are IX's: the low byte 0x34 lands in the high
             // byte. HL was not set, so 0xFFFF is its start value and shows that it was left
             // alone.
             EXPECT_EQ(z.IX(), 0x3434);
             EXPECT_EQ(z.HL(), 0xFFFF);
         }},
        {"DD EB exchanges DE with HL, IX unchanged",
         {0xDD, 0xEB},
         [](RecordingZ80& z)
         {
             z.SetDE(0x1111);
             z.SetHL(0x2222);
             z.SetIX(0x3333);
         },
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.DE(), 0x2222);
             EXPECT_EQ(z.HL(), 0x1111);
             EXPECT_EQ(z.IX(), 0x3333);
         }},
        {"DD E9 jumps to IX without touching WZ",
         {0xDD, 0xE9},
         [](RecordingZ80& z)
         {
             // WZ gets a value different from the target, so a jump that copied its address there
             // would be noticed.
             z.SetIX(0x4567);
             z.SetWZ(0x0101);
         },
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.PC, 0x4567);
             EXPECT_EQ(z.WZ(), 0x0101);
         }},
        {"DD 29 doubles IX",
         {0xDD, 0x29},
         [](RecordingZ80& z) { z.SetIX(0x1234); },
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.IX(), 0x2468);
             EXPECT_EQ(z.HL(), 0xFFFF);
         }},
        {"DD ED 4A adds to HL, not IX",
         {0xDD, 0xED, 0x4A},
         [](RecordingZ80& z)
         {
             z.SetHL(0x1000);
             z.SetBC(0x0001);
             z.SetIX(0x5000);
             // The carry makes the sum 0x1000 + 0x0001 + 1 = 0x1002, so an ADC done as a plain ADD
             // would fail too.
             z.SetF(FlagC);
         },
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.HL(), 0x1002);
             EXPECT_EQ(z.IX(), 0x5000);
             // The DD is a step of its own, so the instruction's address is that of the ED byte,
             // one past 0x0100.
             EXPECT_EQ(z.currentInstructionAddress, 0x0101);
         }},
        {"FD DD 21 loads IX in three steps",
         {0xFD, 0xDD, 0x21, 0x34, 0x12},
         nullptr,
         [](const RecordingZ80& z)
         {
             // The last prefix wins: FD is overridden by DD and IY keeps its start value. Each
             // prefix counts as an instruction and a fetch, giving 3 for both counters and 4 + 4 +
             // 10 = 18 T-states.
             EXPECT_EQ(z.IX(), 0x1234);
             EXPECT_EQ(z.IY(), 0xFFFF);
             EXPECT_EQ(z.InstructionCount(), 3u);
             EXPECT_EQ(z.VisibleR(), 3);
             EXPECT_EQ(z.tStates, 18u);
         }},
        {"DD 00 is a two-step NOP",
         {0xDD, 0x00},
         nullptr,
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.tStates, 8u);
             EXPECT_EQ(z.PC, 0x0102);
         }},
        {"DD 36 d n: two bus T-states at the address of n, 19 in all",
         {0xDD, 0x36, 0x05, 0x99},
         [](RecordingZ80& z) { z.SetIX(0x3000); },
         [](const RecordingZ80& z)
         {
             // The sum is 4 + 4 for the two fetches, 3 for d, 3 for n, 2 internal and 3 for the
             // write. The address calculation overlaps the reading of n, so it adds 2 T-states
             // here rather than 5.
             EXPECT_EQ(z.tStates, 19u);
             EXPECT_EQ(z.memory[0x3005], 0x99);
             EXPECT_EQ(z.WZ(), 0x3005);
             const auto bus = z.BusEvents();
             // fetch DD, fetch 36, rd d, rd n (each MC + MR), 2 x bus at n, wr
             ASSERT_EQ(bus.size(), 12u);
             // Entries 0 to 7 are the four reads at two events each, 8 and 9 the internal
             // T-states, 10 and 11 the write. The internal ones keep the address of n, 0x0103, and
             // must lie outside a memory cycle.
             for (size_t k : {8u, 9u})
             {
                 EXPECT_EQ(bus[k].kind, "MC");
                 EXPECT_EQ(bus[k].address, 0x0103);
                 EXPECT_FALSE(bus[k].memoryCycle);
             }
             EXPECT_EQ(bus[11].kind, "MW");
         }},
        {"FD CB 80 op addresses IY - 128",
         {0xFD, 0xCB, 0x80, 0xC6},
         [](RecordingZ80& z) { z.SetIY(0x4000); },
         [](const RecordingZ80& z)
         {
             // 0x80 is the lowest displacement: 0x4000 - 0x80 = 0x3F80. Opcode C6 sets bit 0 of a
             // byte that was 0.
             EXPECT_EQ(z.memory[0x3F80], 0x01);
             EXPECT_EQ(z.WZ(), 0x3F80);
             EXPECT_EQ(z.displacement, -128);
         }},
    };
    for (const StepCase& c : cases)
        RunStep(c);
}

TEST(Z80Instructions, SkippedDisplacementIsNeverRead)
{
    struct Skip
    {
        const char* name;
        uint8_t op;
        uint8_t b;
        uint8_t f;
        uint32_t tstates;
    };
    // A conditional JR costs 4 for the fetch and 3 for the skipped byte. DJNZ has one more in its
    // fetch, and B starts at 1 so that the decrement ends the loop.
    const Skip cases[] = {{"JR NZ,e with Z set", 0x20, 0, FlagZ, 7},
                          {"JR C,e with C clear", 0x38, 0, 0, 7},
                          {"DJNZ with B becoming 0", 0x10, 1, 0, 8}};
    for (const Skip& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingZ80 cpu;
        // A displacement of 0x40 would put PC at 0x42 if the jump were taken by mistake, far from
        // the expected 2.
        cpu.Load(0, {c.op, 0x40});
        cpu.SetB(c.b);
        cpu.SetF(c.f);
        cpu.SetWZ(0x1111);
        (void)cpu.Execute(1);
        EXPECT_EQ(cpu.tStates, c.tstates);
        EXPECT_EQ(cpu.PC, 2);
        EXPECT_EQ(cpu.WZ(), 0x1111);
        // The byte at address 1 must not be asked for, yet its bus time must pass. The checks
        // below want that time as one MC event of 3 T-states outside a memory cycle, the same
        // shape that the single-step suite turns back into a read.
        for (const auto& e : cpu.Calls("MR"))
            EXPECT_NE(e.address, 1);
        const auto bus = cpu.BusEvents();
        ASSERT_FALSE(bus.empty());
        EXPECT_EQ(bus.back().kind, "MC");
        EXPECT_EQ(bus.back().address, 1);
        EXPECT_EQ(bus.back().length, 3u);
        EXPECT_FALSE(bus.back().memoryCycle);
    }
}

TEST(Z80Instructions, CycleFlagsMarkFetchesAndMemoryCycles)
{
    RecordingZ80 cpu;
    cpu.Load(0, {0xCB, 0x06}); // RLC (HL): fetch, second fetch, rd, i1, wr
    cpu.SetHL(0x4000);
    (void)cpu.Execute(1);
    const auto bus = cpu.BusEvents();
    // The nine events are MC and MR for each of the two opcode bytes and for the data read, one
    // lone MC for the internal T-state, then MC and MW. The indexes below follow from this.
    ASSERT_EQ(bus.size(), 9u);
    EXPECT_TRUE(bus[0].memoryCycle && bus[0].opcodeFetch); // CB fetch
    EXPECT_TRUE(bus[1].opcodeFetch);
    EXPECT_TRUE(bus[2].memoryCycle && !bus[2].opcodeFetch); // 06: second byte, not flagged
    EXPECT_TRUE(bus[4].memoryCycle);                        // rd (HL)
    EXPECT_FALSE(bus[6].memoryCycle);                       // i1 (HL)
    EXPECT_EQ(bus[6].length, 1u);
    EXPECT_TRUE(bus[7].memoryCycle); // wr (HL)
    // Both flags must drop again after the instruction, or later internal time would be taken for
    // part of a memory cycle.
    EXPECT_FALSE(cpu.memoryCycle);
    EXPECT_FALSE(cpu.inOpcodeFetch);
}

TEST(Z80Instructions, ScfAndCcfTakeBits5And3ThroughQ)
{
    struct QCase
    {
        const char* name;
        std::vector<uint8_t> program; // ends with SCF or CCF
        uint8_t a;
        uint8_t f;
        uint8_t expectedBits;
    };
    // When the previous instruction set the flags, Q equals F and cancels it, so bits 5 and 3 come
    // from A alone. Otherwise Q is 0 and they come from F OR A: 0x20 OR 0x08 gives 0x28. In the
    // first case AND 0 clears A, so nothing is left. In the last, the first CCF sets the flags and
    // the second then sees just A, which is 0.
    const QCase cases[] = {
        // OR A leaves F = 0x28 | ... of A = 0x28 is then the only source.
        {"SCF after ALU: from A only", {0xE6, 0x00, 0x37}, 0x28, 0x00, 0x00},
        {"SCF after LD B,A: F OR A", {0x47, 0x37}, 0x08, 0x20, 0x28},
        {"SCF after DD prefix: F OR A", {0xDD, 0x37}, 0x08, 0x20, 0x28},
        {"CCF after LD B,A: F OR A", {0x47, 0x3F}, 0x00, 0x28, 0x28},
        {"CCF after CCF: from A only", {0x3F, 0x3F}, 0x00, 0x28, 0x00},
    };
    for (const QCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingZ80 cpu;
        for (size_t k = 0; k < c.program.size(); ++k)
            cpu.memory[k] = c.program[k];
        cpu.SetA(c.a);
        cpu.SetF(c.f);
        // One instruction at a time until PC leaves the program; this works because none of the
        // programs jumps.
        while (cpu.PC < c.program.size())
            (void)cpu.Execute(1);
        EXPECT_EQ(cpu.F() & (Flag5 | Flag3), c.expectedBits);
        EXPECT_TRUE(cpu.lastInstructionSetFlags);
    }
}

// Q is an opcode's whatever prefix is in force: each form starts with Q the other way round.
TEST(Z80Instructions, QIsTheSameWithOrWithoutAPrefix)
{
    struct PrefixQCase
    {
        const char* name;
        std::vector<uint8_t> plain;   // the HL form
        std::vector<uint8_t> indexed; // after DD or FD: (HL) takes a displacement
        bool setsFlags;
    };
    const PrefixQCase cases[] = {
        {"ADD HL,BC", {0x09}, {0x09}, true},
        {"INC H", {0x24}, {0x24}, true},
        {"DEC L", {0x2D}, {0x2D}, true},
        {"ADD A,H", {0x84}, {0x84}, true},
        {"INC (HL)", {0x34}, {0x34, 0x01}, true},
        {"ADD A,(HL)", {0x86}, {0x86, 0x01}, true},
        {"RLC (HL)", {0xCB, 0x06}, {0xCB, 0x01, 0x06}, true},
        {"BIT 0,(HL)", {0xCB, 0x46}, {0xCB, 0x01, 0x46}, true},
        {"RES 0,(HL)", {0xCB, 0x86}, {0xCB, 0x01, 0x86}, false},
        {"SET 0,(HL)", {0xCB, 0xC6}, {0xCB, 0x01, 0xC6}, false},
        {"LD HL,nn", {0x21, 0x34, 0x12}, {0x21, 0x34, 0x12}, false},
        {"LD H,n", {0x26, 0x12}, {0x26, 0x12}, false},
        {"PUSH HL", {0xE5}, {0xE5}, false},
        {"EX (SP),HL", {0xE3}, {0xE3}, false},
    };
    // 0x00 stands for no prefix here and is not put into the program.
    for (const PrefixQCase& c : cases)
        for (const uint8_t prefix : {0x00, 0xDD, 0xFD})
        {
            // The cast prints the prefix as a number; a uint8_t would go into the message as a
            // character.
            SCOPED_TRACE(testing::Message() << c.name << " after " << int(prefix));
            std::vector<uint8_t> program;
            if (prefix != 0)
                program.push_back(prefix);
            const std::vector<uint8_t>& body = prefix != 0 ? c.indexed : c.plain;
            program.insert(program.end(), body.begin(), body.end());
            RecordingZ80 cpu;
            std::copy(program.begin(), program.end(), cpu.memory.begin() + 0x0100);
            cpu.PC = 0x0100;
            // PUSH and EX (SP),HL write to the stack, so it is kept well away from the program at
            // 0x0100.
            cpu.SetSP(0x8000);
            // Starting from the opposite value means that an instruction which leaves the flag
            // alone cannot pass by luck.
            cpu.lastInstructionSetFlags = !c.setsFlags;
            (void)cpu.Execute(1);
            // Shows that the whole form, displacement and operands included, was taken as one
            // instruction. A wrong length would make the check on Q meaningless.
            EXPECT_EQ(cpu.PC, 0x0100 + program.size());
            EXPECT_EQ(cpu.lastInstructionSetFlags, c.setsFlags);
        }
}

TEST(Z80Instructions, WZRules)
{
    const StepCase cases[] = {
        {"LD (BC),A keeps the carry out of WZ's low byte",
         {0x02},
         [](RecordingZ80& z)
         {
             // WZ takes A as its high byte and C + 1, cut to 8 bits, as its low byte. 0xFF + 1
             // becomes 0x00, so the result is 0x1200; a carry let through would give 0x1300.
             z.SetA(0x12);
             z.SetBC(0x22FF);
         },
         [](const RecordingZ80& z) { EXPECT_EQ(z.WZ(), 0x1200); }},
        {"CALL NZ,nn not taken still sets WZ",
         {0xC4, 0x78, 0x56},
         [](RecordingZ80& z) { z.SetF(FlagZ); },
         [](const RecordingZ80& z)
         {
             // The operand is read whether or not the call is made, so WZ holds the target and PC
             // is past all three bytes. The time is 4 + 3 + 3, with no stack writes.
             EXPECT_EQ(z.WZ(), 0x5678);
             EXPECT_EQ(z.PC, 0x0103);
             EXPECT_EQ(z.tStates, 10u);
         }},
        {"JP (HL) leaves WZ alone",
         {0xE9},
         [](RecordingZ80& z)
         {
             z.SetHL(0x9000);
             z.SetWZ(0x4242);
         },
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.PC, 0x9000);
             EXPECT_EQ(z.WZ(), 0x4242);
         }},
        {"ADD HL,HL with HL = 0x8000",
         {0x29},
         [](RecordingZ80& z)
         {
             z.SetHL(0x8000);
             z.SetF(0);
         },
         [](const RecordingZ80& z)
         {
             // 0x8000 + 0x8000 overflows 16 bits to 0. The carry comes out of bit 15 and none
             // comes out of bit 11, so H stays clear. WZ is the old HL plus 1.
             EXPECT_EQ(z.HL(), 0);
             EXPECT_EQ(z.F() & (FlagC | FlagH), FlagC);
             EXPECT_EQ(z.WZ(), 0x8001);
         }},
        {"BIT 7,(HL) takes bits 5 and 3 from WZ's high byte",
         {0xCB, 0x7E},
         [](RecordingZ80& z)
         {
             // 0x28 in the high byte of WZ is exactly bits 5 and 3. The address 0x4000 and the
             // zero byte stored there have neither, so WZ is the one possible source.
             z.SetWZ(0x2800);
             z.SetHL(0x4000);
         },
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.F() & (Flag5 | Flag3), Flag5 | Flag3);
             EXPECT_EQ(z.WZ(), 0x2800);
             EXPECT_EQ(z.tStates, 12u);
         }},
    };
    for (const StepCase& c : cases)
        RunStep(c);
}

TEST(Z80Instructions, IndexedCBCopiesTheResultIntoTheRegister)
{
    // The low three bits of the opcode name the register that also receives the result, and 6
    // means none. RLC turns 0x81 into 0x03, RES 7 into 0x01, and SET 0 leaves it as it is. H and L
    // are the plain registers here, which is why IX is checked as well.
    struct CopyCase
    {
        const char* name;
        uint8_t op;
        uint8_t memoryAfter;
        uint16_t bc, hl; // registers afterwards
    };
    // Memory at IX+5 holds 0x81; B, C, H and L start as 0x11, 0x22, 0x33, 0x44.
    const CopyCase cases[] = {
        {"RLC (IX+5)", 0x06, 0x03, 0x1122, 0x3344},
        {"RLC (IX+5) copied to B", 0x00, 0x03, 0x0322, 0x3344},
        {"BIT 0,(IX+5) changes no register", 0x46, 0x81, 0x1122, 0x3344},
        {"BIT 0 with zzz = 0 behaves as zzz = 6", 0x40, 0x81, 0x1122, 0x3344},
        {"SET 0,(IX+5) copied to H", 0xC4, 0x81, 0x1122, 0x8144},
        {"RES 7,(IX+5) copied to L", 0xBD, 0x01, 0x1122, 0x3301},
    };
    for (const CopyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingZ80 cpu;
        cpu.Load(0, {0xDD, 0xCB, 0x05, c.op});
        cpu.SetIX(0x1100);
        cpu.SetBC(0x1122);
        cpu.SetHL(0x3344);
        cpu.memory[0x1105] = 0x81;
        cpu.SetRCounter(0);
        (void)cpu.Execute(1);
        EXPECT_EQ(cpu.memory[0x1105], c.memoryAfter);
        EXPECT_EQ(cpu.BC(), c.bc);
        EXPECT_EQ(cpu.HL(), c.hl);
        EXPECT_EQ(cpu.IX(), 0x1100);
        EXPECT_EQ(cpu.WZ(), 0x1105);
        // Two, for DD and CB: the displacement and the final opcode byte are read without stepping
        // R.
        EXPECT_EQ(cpu.VisibleR(), 2);
        // The top two bits 01 mark the BIT group. It writes nothing back, which saves 3 T-states.
        const bool bit = (c.op & 0xC0) == 0x40;
        EXPECT_EQ(cpu.tStates, bit ? 20u : 23u);
    }
}

TEST(Z80Instructions, ShiftsAndRotatesOfCB)
{
    struct ShiftCase
    {
        const char* name;
        uint8_t op; // on B
        uint8_t b;
        uint8_t carryIn;
        uint8_t result;
        uint8_t carryOut;
    };
    // The values separate operations that look alike. SLA starts with carry set and still shifts
    // in 0: 0xC1 becomes 0x82. SLL shifts in 1: 0x80 becomes 0x01. SRA repeats bit 7, so 0x81
    // gives 0xC0, while SRL gives 0x40. RL appears with the carry both clear and set, since it
    // moves the old carry into bit 0.
    const ShiftCase cases[] = {
        {"RLC", 0x00, 0x80, 0, 0x01, 1}, {"RRC", 0x08, 0x01, 0, 0x80, 1},
        {"RL", 0x10, 0x80, 0, 0x00, 1},  {"RL carry in", 0x10, 0x00, 1, 0x01, 0},
        {"RR", 0x18, 0x01, 1, 0x80, 1},  {"SLA", 0x20, 0xC1, 1, 0x82, 1},
        {"SRA", 0x28, 0x81, 0, 0xC0, 1}, {"SLL", 0x30, 0x80, 0, 0x01, 1},
        {"SRL", 0x38, 0x81, 0, 0x40, 1},
    };
    for (const ShiftCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingZ80 cpu;
        cpu.Load(0, {0xCB, c.op});
        cpu.SetB(c.b);
        cpu.SetF(c.carryIn ? FlagC : 0);
        (void)cpu.Execute(1);
        EXPECT_EQ(cpu.B(), c.result);
        // The whole of F is compared: the table supplies sign, zero, parity and bits 5 and 3, the
        // carry is added as bit 0, and H and N must be clear.
        EXPECT_EQ(cpu.F(), Z80::SZ53P[c.result] | c.carryOut);
        EXPECT_EQ(cpu.tStates, 8u);
    }
}

TEST(Z80Instructions, EDSpecialCases)
{
    const StepCase cases[] = {
        {"IN (C) sets flags and stores nothing",
         {0xED, 0x70},
         [](RecordingZ80& z)
         {
             z.SetBC(0x00FE);
             z.portValue = [](uint16_t) -> uint8_t { return 0x00; };
             z.SetF(FlagC);
         },
         [](const RecordingZ80& z)
         {
             // An input of 0 sets Z and, having an even number of one bits, P/V. The carry set
             // beforehand must survive. A and HL still hold their start values, and WZ is BC + 1.
             EXPECT_EQ(z.F(), FlagZ | FlagPV | FlagC);
             EXPECT_EQ(z.AF() >> 8, 0xFF);
             EXPECT_EQ(z.HL(), 0xFFFF);
             EXPECT_EQ(z.BC(), 0x00FE);
             EXPECT_EQ(z.WZ(), 0x00FF);
         }},
        {"OUT (C),0 writes 0",
         {0xED, 0x71},
         [](RecordingZ80& z) { z.SetBC(0x12FE); },
         [](const RecordingZ80& z)
         {
             const auto writes = z.Calls("PW");
             ASSERT_EQ(writes.size(), 1u);
             EXPECT_EQ(writes[0].address, 0x12FE);
             EXPECT_EQ(writes[0].data, 0);
         }},
        {"LD A,R reads R after both increments, with bit 7 kept",
         {0xED, 0x5F},
         [](RecordingZ80& z)
         {
             // Two fetches take the 7-bit counter from 0x7F through 0 to 1. Bit 7 is kept apart in
             // RBit7 and joined on reading, so A becomes 0x81. P/V reports IFF2, set here to make
             // it visible.
             z.SetRCounter(0x7F);
             z.RBit7 = 0x80;
             z.IFF2 = true;
         },
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.A(), 0x81);
             EXPECT_TRUE(z.F() & FlagPV);
             EXPECT_TRUE(z.afterLdAIR);
         }},
        {"LD R,A makes the visible R equal A",
         {0xED, 0x4F},
         [](RecordingZ80& z) { z.SetA(0xA5); },
         [](const RecordingZ80& z)
         {
             // All eight bits must match, bit 7 included, although the fetches move just the lower
             // seven. The load comes after both increments, or R would read higher than A.
             EXPECT_EQ(z.VisibleR(), 0xA5);
             EXPECT_EQ(z.tStates, 9u);
         }},
        {"LD I,A puts IR with the old I on the bus",
         {0xED, 0x47},
         [](RecordingZ80& z)
         {
             z.SetA(0x3F);
             z.I = 0x12;
         },
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.I, 0x3F);
             // The extra T-state comes before the load: the old I, 0x12, is the high byte and R, 2
             // after two fetches, the low one. Loading first would put 0x3F02 on the bus.
             EXPECT_EQ(z.BusEvents().back().address, 0x1202);
         }},
        {"IM 0 from ED 4E, IM 1 from ED 76",
         {0xED, 0x4E},
         [](RecordingZ80& z) { z.IM = 2; },
         [](const RecordingZ80& z) { EXPECT_EQ(z.IM, 0); }},
        {"ED 76 is IM 1, not HALT",
         {0xED, 0x76},
         nullptr,
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.IM, 1);
             EXPECT_FALSE(z.halted);
         }},
    };
    for (const StepCase& c : cases)
        RunStep(c);
}

TEST(Z80Instructions, RetnAndRetiRestoreIFF1AndOnlyRetiReports)
{
    // The eight encodings that return from the stack and copy IFF2 to IFF1. 0x4D alone makes the
    // RETI report.
    const uint8_t ops[] = {0x45, 0x4D, 0x55, 0x5D, 0x65, 0x6D, 0x75, 0x7D};
    for (uint8_t op : ops)
    {
        SCOPED_TRACE(op);
        RecordingZ80 cpu;
        cpu.Load(0, {0xED, op});
        cpu.SetSP(0x8000);
        cpu.Load(0x8000, {0x34, 0x12});
        // The two flip-flops start out different, so the copy from IFF2 to IFF1 can be seen.
        cpu.IFF1 = false;
        cpu.IFF2 = true;
        (void)cpu.Execute(1);
        EXPECT_EQ(cpu.PC, 0x1234);
        EXPECT_EQ(cpu.WZ(), 0x1234);
        EXPECT_TRUE(cpu.IFF1);
        EXPECT_EQ(cpu.tStates, 14u);
        const auto reti = cpu.Calls("RETI");
        if (op == 0x4D)
        {
            ASSERT_EQ(reti.size(), 1u);
            EXPECT_EQ(reti[0].address, 0x1234);
        }
        else
            EXPECT_TRUE(reti.empty());
    }
}

TEST(Z80Instructions, UndefinedEDIsAnEightTStateNop)
{
    for (unsigned op = 0; op < 256; ++op)
    {
        // Defined are 0x40 to 0x7F without 0x77 and 0x7F, and the block instructions. The mask
        // keeps bits 7 to 5 and bit 2, so it accepts A0-A3, A8-AB, B0-B3 and B8-BB.
        const bool defined =
            (op >= 0x40 && op <= 0x7F && op != 0x77 && op != 0x7F) || ((op & 0xE4) == 0xA0);
        if (defined)
            continue;
        SCOPED_TRACE(op);
        RecordingZ80 cpu;
        cpu.Load(0x300, {0xED, static_cast<uint8_t>(op)});
        cpu.PC = 0x300;
        cpu.SetRCounter(0);
        cpu.SetAF(0x1234);
        (void)cpu.Execute(1);
        EXPECT_EQ(cpu.tStates, 8u);
        EXPECT_EQ(cpu.PC, 0x302);
        EXPECT_EQ(cpu.VisibleR(), 2);
        EXPECT_EQ(cpu.AF(), 0x1234);
        // WZ was not set, so 0xFFFF is its start value and shows that the opcode left it alone.
        EXPECT_EQ(cpu.WZ(), 0xFFFF);
        const auto calls = cpu.Calls("UndefinedED");
        ASSERT_EQ(calls.size(), 1u);
        // The hook gets the address of the ED byte, not of the byte after it, and the second byte
        // as data.
        EXPECT_EQ(calls[0].address, 0x300);
        EXPECT_EQ(calls[0].data, static_cast<int>(op));
    }
}

TEST(Z80Instructions, BlockRepeats)
{
    const StepCase cases[] = {
        {"LDIR with BC = 1 does not repeat",
         {0xED, 0xB0},
         [](RecordingZ80& z)
         {
             z.SetBC(1);
             z.SetHL(0x4000);
             z.SetDE(0x5000);
         },
         [](const RecordingZ80& z)
         {
             // The last pass takes 16 T-states and lets PC go on. P/V says whether BC is still
             // non-zero, so here it is clear.
             EXPECT_EQ(z.tStates, 16u);
             EXPECT_EQ(z.PC, 0x0102);
             EXPECT_EQ(z.BC(), 0);
             EXPECT_FALSE(z.F() & FlagPV);
         }},
        {"LDIR with BC = 2 repeats from the ED byte",
         {0xED, 0xB0},
         [](RecordingZ80& z)
         {
             z.SetBC(2);
             z.SetHL(0x4000);
             z.SetDE(0x5000);
             // The program moves to 0x2800 because a repeating LDIR takes bits 5 and 3 from the
             // high byte of PC, and 0x28 has both set. At 0x0100 the check could not tell this
             // from cleared bits.
             z.PC = 0x2800;
             z.memory[0x2800] = 0xED;
             z.memory[0x2801] = 0xB0;
         },
         [](const RecordingZ80& z)
         {
             // Going round again adds 5 T-states to the 16 and takes PC back to the ED byte. WZ
             // ends one past it.
             EXPECT_EQ(z.tStates, 21u);
             EXPECT_EQ(z.PC, 0x2800);
             EXPECT_EQ(z.WZ(), 0x2801);
             EXPECT_EQ(z.F() & (Flag5 | Flag3), Flag5 | Flag3);
             EXPECT_TRUE(z.F() & FlagPV);
         }},
        {"CPIR stops on a match with BC left",
         {0xED, 0xB1},
         [](RecordingZ80& z)
         {
             z.SetBC(5);
             z.SetHL(0x4000);
             z.SetA(0x42);
             z.memory[0x4000] = 0x42;
             // Again at 0x2800: had the bits come from the address, both would be set. The match
             // gives 0x42 - 0x42 = 0, so they must be clear.
             z.PC = 0x2800;
             z.memory[0x2800] = 0xED;
             z.memory[0x2801] = 0xB1;
         },
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.tStates, 16u);
             EXPECT_EQ(z.PC, 0x2802);
             EXPECT_EQ(z.BC(), 4);
             EXPECT_TRUE(z.F() & FlagZ);
             EXPECT_EQ(z.F() & (Flag5 | Flag3), 0); // n = 0: from the compare, not the address
         }},
        {"INIR with B = 1 transfers once",
         {0xED, 0xB2},
         [](RecordingZ80& z)
         {
             z.SetBC(0x01FE);
             z.SetHL(0x4000);
         },
         [](const RecordingZ80& z)
         {
             EXPECT_EQ(z.B(), 0);
             EXPECT_TRUE(z.F() & FlagZ);
             EXPECT_EQ(z.PC, 0x0102);
             EXPECT_EQ(z.tStates, 12u + 4u); // plus the port's own 4
             // With no portValue set, a port read returns the port's high byte. It is 0x01, so B
             // was still undecremented when the input was addressed.
             EXPECT_EQ(z.memory[0x4000], 0x01);
         }},
        {"OTIR writes to the port with B already decremented",
         {0xED, 0xB3},
         [](RecordingZ80& z)
         {
             z.SetBC(0x0534);
             z.SetHL(0x4000);
             z.memory[0x4000] = 0x77;
         },
         [](const RecordingZ80& z)
         {
             const auto writes = z.Calls("PW");
             ASSERT_EQ(writes.size(), 1u);
             // B goes from 5 to 4 before the output, so the port is 0x0434. As B is not yet 0, PC
             // returns to 0x0100 and WZ is one past it.
             EXPECT_EQ(writes[0].address, 0x0434);
             EXPECT_EQ(writes[0].data, 0x77);
             EXPECT_EQ(z.PC, 0x0100);
             EXPECT_EQ(z.WZ(), 0x0101);
         }},
    };
    for (const StepCase& c : cases)
        RunStep(c);
}

// A block I/O step that goes round again leaves WZ at the instruction's address + 1, as LDIR and
// CPIR do; the last step leaves what the single form sets (BC +/- 1, with the new B for the
// outputs).
TEST(Z80Instructions, BlockIORepeatsSetWZToTheInstructionAddressPlusOne)
{
    struct IOCase
    {
        const char* name;
        uint8_t op;
        uint8_t b;
        uint16_t wz;
    };
    // BC starts as 0x0310 or 0x0110. On the last step the inputs use BC before the decrement:
    // 0x0110 + 1 = 0x0111 and 0x0110 - 1 = 0x010F. The outputs use the new B, which is 0: 0x0010 +
    // 1 = 0x0011 and 0x0010 - 1 = 0x000F.
    const IOCase cases[] = {
        {"INIR repeating", 0xB2, 0x03, 0x2801}, {"INIR last step", 0xB2, 0x01, 0x0111},
        {"INDR repeating", 0xBA, 0x03, 0x2801}, {"INDR last step", 0xBA, 0x01, 0x010F},
        {"OTIR repeating", 0xB3, 0x03, 0x2801}, {"OTIR last step", 0xB3, 0x01, 0x0011},
        {"OTDR repeating", 0xBB, 0x03, 0x2801}, {"OTDR last step", 0xBB, 0x01, 0x000F},
    };
    for (const IOCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingZ80 cpu;
        cpu.Load(0x2800, {0xED, c.op});
        cpu.PC = 0x2800;
        cpu.SetBC(static_cast<uint16_t>(c.b << 8 | 0x10));
        cpu.SetHL(0x4000);
        // A marker that matches none of the expected values, so an instruction that leaves WZ
        // alone fails.
        cpu.SetWZ(0x5555);
        cpu.ExecuteOne();
        EXPECT_EQ(cpu.WZ(), c.wz);
        EXPECT_EQ(cpu.PC, c.b > 1 ? 0x2800 : 0x2802);
    }
}

TEST(Z80Instructions, RepeatIsANewStepEachTime)
{
    RecordingZ80 cpu;
    cpu.Load(0, {0xED, 0xB0});
    cpu.SetBC(3);
    cpu.SetHL(0x4000);
    cpu.SetDE(0x5000);
    cpu.SetRCounter(0);
    int before = 0;
    cpu.onBeforeInstruction = [&] { ++before; };
    (void)cpu.Execute(21 + 21 + 16);
    // The budget is exactly two repeating passes of 21 T-states and a last one of 16. Each pass
    // counts as an instruction, calls the hook and fetches both ED and B0 again, which makes 3, 3
    // and 6.
    EXPECT_EQ(cpu.PC, 2);
    EXPECT_EQ(cpu.InstructionCount(), 3u);
    EXPECT_EQ(before, 3);
    EXPECT_EQ(cpu.VisibleR(), 6);
    EXPECT_EQ(cpu.tStates, 58u);
}

TEST(Z80Flags, TablesFollowTheirRules)
{
    for (unsigned v = 0; v < 256; ++v)
    {
        SCOPED_TRACE(v);
        unsigned bits = 0;
        // Counts the one bits by shifting v down until it is 0; an even count, zero included, sets
        // P/V.
        for (unsigned b = v; b; b >>= 1)
            bits += b & 1;
        const uint8_t parity = (bits % 2 == 0) ? FlagPV : 0;
        // 0xA8 is bits 7, 5 and 3, which the flags copy straight from the value. Z is added for 0
        // alone.
        const uint8_t sz53 = static_cast<uint8_t>((v & 0xA8) | (v == 0 ? FlagZ : 0));
        EXPECT_EQ(Z80::SZ53[v], sz53);
        EXPECT_EQ(Z80::SZ[v], sz53 & (FlagS | FlagZ));
        EXPECT_EQ(Z80::Parity[v], parity);
        EXPECT_EQ(Z80::SZ53P[v], sz53 | parity);
        // The index is the result, not the operand. A low nibble of 0 means that the increment
        // carried out of bit 3, as 0x0F to 0x10 does, and 0x80 can only come from 0x7F, the one
        // signed overflow.
        EXPECT_EQ(Z80::IncFlags[v],
                  sz53 | ((v & 0x0F) == 0 ? FlagH : 0) | (v == 0x80 ? FlagPV : 0));
        // The mirror image for a decrement: a low nibble of F means a borrow from bit 4, and 0x7F
        // can only come from 0x80. N is set for every result.
        EXPECT_EQ(Z80::DecFlags[v],
                  sz53 | ((v & 0x0F) == 0x0F ? FlagH : 0) | (v == 0x7F ? FlagPV : 0) | FlagN);
    }
}

TEST(Z80Flags, AccumulatorIdioms)
{
    struct Idiom
    {
        const char* name;
        uint8_t op;
        uint8_t a, f;
        uint8_t wantA, wantF;
    };
    // 0x42 is Z and N. With carry, A - A - 1 gives 0xFF and a borrow, so F is 0xBB: S, H, N, C and
    // bits 5 and 3 of the result. XOR A gives 0x44, Z and even parity. CP A yields 0 as well, but
    // adds bits 5 and 3 of the operand 0x28, so 0x42 becomes 0x6A.
    const Idiom cases[] = {
        {"SUB A", 0x97, 0x5A, 0x00, 0x00, 0x42},
        {"SBC A,A without carry", 0x9F, 0x5A, 0x00, 0x00, 0x42},
        {"SBC A,A with carry", 0x9F, 0x5A, FlagC, 0xFF, 0xBB},
        {"XOR A", 0xAF, 0x5A, 0xFF, 0x00, 0x44},
        {"CP A takes bits 5 and 3 from the operand", 0xBF, 0x28, 0x00, 0x28, 0x6A},
    };
    for (const Idiom& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingZ80 cpu;
        cpu.Load(0, {c.op});
        cpu.SetA(c.a);
        cpu.SetF(c.f);
        (void)cpu.Execute(1);
        EXPECT_EQ(cpu.A(), c.wantA);
        EXPECT_EQ(cpu.F(), c.wantF);
    }
}

} // namespace
