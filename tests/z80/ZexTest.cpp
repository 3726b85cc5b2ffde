// The CP/M instruction exercisers zexdoc and zexall on a minimal CP/M: the program at 0x0100, BDOS
// functions 2 (character) and 9 ($-terminated string) trapped at address 5, warm boot at 0.

#include <array>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FastPathZ80.h"
#include "support/TestData.h"
#include "z80/Z80.h"

namespace
{

using Memory = std::array<uint8_t, 0x10000>;

// The CP/M calls, looked at as the instruction at pc starts: a warm boot ends the run, and BDOS
// functions 2 (character) and 9 ($-terminated string) print; the RET at address 5 then returns to
// the caller.
void TrapCPM(tolz80::Z80& cpu, const Memory& memory, uint16_t pc, std::string& output,
             bool& finished)
{
    if (pc == 0x0000)
    {
        finished = true;
        cpu.SetExitRequested(true);
    }
    else if (pc == 0x0005)
    {
        if (cpu.C() == 2)
            output += static_cast<char>(cpu.E());
        else if (cpu.C() == 9)
            for (uint16_t a = cpu.DE(); memory[a] != '$' && output.size() < 100000; ++a)
                output += static_cast<char>(memory[a]);
    }
}

// The plain engine over the virtual hooks, CP/M trapped before each instruction.
class CPMZ80 : public tolz80::Z80
{
public:
    Memory memory{};
    std::string output;
    bool finished = false;

protected:
    void BeforeInstruction(uint16_t pc) override { TrapCPM(*this, memory, pc, output, finished); }
    uint8_t ReadMemory(uint16_t address) override { return memory[address]; }
    void WriteMemory(uint16_t address, uint8_t value) override { memory[address] = value; }
    uint8_t ReadPort(uint16_t /*port*/) override
    {
        tStates += 4;
        return 0xFF;
    }
    void WritePort(uint16_t /*port*/, uint8_t /*value*/) override { tStates += 4; }
};

// Loads the program at 0x0100 under the minimal CP/M and runs it until it returns to CP/M.
void RunCPM(tolz80::Z80& cpu, Memory& memory, const std::vector<char>& program,
            const bool& finished)
{
    std::copy(program.begin(), program.end(), memory.begin() + 0x100);
    memory[0x0005] = 0xC9; // RET
    memory[0x0006] = 0x00; // top of the program area, read by the exerciser for its stack
    memory[0x0007] = 0xF0;
    cpu.PC = 0x0100;
    cpu.SetSP(0xF000);

    // About 46 billion T-states for zexall; give up well beyond that.
    for (int slice = 0; slice < 2000 && !finished; ++slice)
    {
        cpu.tStates = 0;
        (void)cpu.Execute(50'000'000);
    }
}

// A part of an exerciser's tests, so that the parts, each a CTest entry, run side by side: part k
// of n keeps the tests whose place in the exerciser's table is k modulo n, and the n parts make
// every test once. TOLCLI_ZEX_PART is "k/n"; without it the whole table runs.
struct Part
{
    unsigned index = 0;
    unsigned count = 1;
};

bool ReadPart(Part& part)
{
    const char* text = std::getenv("TOLCLI_ZEX_PART");
    if (text == nullptr)
        return true;
    std::istringstream in(text);
    char slash = 0;
    unsigned index = 0;
    unsigned count = 0;
    if (!(in >> index >> slash >> count) || slash != '/' || count == 0 || index >= count)
        return false;
    part = {index, count};
    return true;
}

// Both exercisers begin by pointing HL at their table of tests (LD HL,nn at 0x011F), a list of the
// tests' addresses ended by a zero word. Keeps the part's share of the list, in order; the number
// kept, or nothing when the program does not begin that way.
std::optional<unsigned> KeepPart(std::vector<char>& program, Part part)
{
    constexpr size_t kLoadHL = 0x011F - 0x100;
    const auto byte = [&program](size_t at) { return static_cast<uint8_t>(program[at]); };
    if (program.size() < kLoadHL + 3 || byte(kLoadHL) != 0x21)
        return std::nullopt;
    const size_t address = byte(kLoadHL + 1) | (size_t{byte(kLoadHL + 2)} << 8);
    if (address < 0x100)
        return std::nullopt;
    const size_t table = address - 0x100;
    std::vector<char> kept;
    size_t at = table;
    for (unsigned place = 0; at + 1 < program.size() && (byte(at) != 0 || byte(at + 1) != 0);
         at += 2, ++place)
    {
        if (place % part.count == part.index)
            kept.insert(kept.end(), {program[at], program[at + 1]});
    }
    if (at + 1 >= program.size())
        return std::nullopt;
    std::copy(kept.begin(), kept.end(), program.begin() + static_cast<std::ptrdiff_t>(table));
    program[table + kept.size()] = 0;
    program[table + kept.size() + 1] = 0;
    return static_cast<unsigned>(kept.size() / 2);
}

struct Exerciser
{
    const char* file;
    bool fastPaths;
};

// Shown by its name in quotes rather than as bytes: the plain runs keep the names they had.
void PrintTo(const Exerciser& param, std::ostream* out)
{
    *out << '"' << param.file << '"' << (param.fastPaths ? " with every fast path" : "");
}

class Zex : public ::testing::TestWithParam<Exerciser>
{
};

TEST_P(Zex, RunsToCompletionWithoutError)
{
#ifndef NDEBUG
    GTEST_SKIP() << "the exercisers run tens of billions of T-states: use an optimised build";
#endif
    const Exerciser exerciser = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, std::string("z80/zex/") + exerciser.file + ".com");
    std::ifstream in(path, std::ios::binary);
    std::vector<char> program((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    ASSERT_LE(program.size(), 0xF000u - 0x100u);
    Part part;
    ASSERT_TRUE(ReadPart(part)) << "TOLCLI_ZEX_PART is not k/n with k below n";
    if (part.count > 1)
    {
        const std::optional<unsigned> kept = KeepPart(program, part);
        ASSERT_TRUE(kept.has_value()) << "no table of tests where the exercisers keep it";
        ASSERT_GT(*kept, 0u) << "the part keeps none of the tests";
        std::cout << "Part " << part.index << " of " << part.count << ": " << *kept << " tests"
                  << std::endl;
    }
    std::string output;
    bool finished = false;
    if (exerciser.fastPaths)
    {
        // CP/M trapped at the opcode fetch instead, which leaves the chain of steps running. Only
        // the two entry points are looked at: the test runs every fetch through here, and the
        // whole trap at each took about a fifth of its time.
        auto cpu = std::make_unique<z80test::FastPathZ80>();
        cpu->record = false;
        cpu->onOpcodeFetch = [&cpu = *cpu, &output, &finished](uint16_t address)
        {
            if (address == 0x0000 || address == 0x0005) [[unlikely]]
                TrapCPM(cpu, cpu.memory, address, output, finished);
        };
        RunCPM(*cpu, cpu->memory, program, finished);
    }
    else
    {
        auto cpu = std::make_unique<CPMZ80>();
        RunCPM(*cpu, cpu->memory, program, cpu->finished);
        output = cpu->output;
        finished = cpu->finished;
    }
    std::cout << output << std::endl;
    EXPECT_TRUE(finished) << "did not return to CP/M";
    EXPECT_EQ(output.find("ERROR"), std::string::npos);
    EXPECT_NE(output.find("Tests complete"), std::string::npos);
}

// The plain engine, and zexdoc again with every fast path.
INSTANTIATE_TEST_SUITE_P(Exercisers, Zex,
                         ::testing::Values(Exerciser{"zexdoc", false}, Exerciser{"zexall", false},
                                           Exerciser{"zexdoc", true}),
                         [](const auto& param_info) {
                             return std::string(param_info.param.file) +
                                    (param_info.param.fastPaths ? "_fast_paths" : "");
                         });

} // namespace
