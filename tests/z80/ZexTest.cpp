// The CP/M instruction exercisers zexdoc and zexall on a minimal CP/M: the program at 0x0100, BDOS
// functions 2 (character) and 9 ($-terminated string) trapped at address 5, warm boot at 0.

#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/TestData.h"
#include "z80/Z80.h"

namespace
{

class CPMZ80 : public tolz80::Z80
{
public:
    std::array<uint8_t, 0x10000> memory{};
    std::string output;
    bool finished = false;

protected:
    void BeforeInstruction(uint16_t pc) override
    {
        if (pc == 0x0000)
        {
            finished = true;
            SetExitRequested(true);
        }
        else if (pc == 0x0005)
            Bdos();
    }
    uint8_t ReadMemory(uint16_t address) override { return memory[address]; }
    void WriteMemory(uint16_t address, uint8_t value) override { memory[address] = value; }
    uint8_t ReadPort(uint16_t /*port*/) override
    {
        tStates += 4;
        return 0xFF;
    }
    void WritePort(uint16_t /*port*/, uint8_t /*value*/) override { tStates += 4; }

private:
    // The RET at address 5 then returns to the caller.
    void Bdos()
    {
        if (C() == 2)
            output += static_cast<char>(E());
        else if (C() == 9)
            for (uint16_t a = DE(); memory[a] != '$' && output.size() < 100000; ++a)
                output += static_cast<char>(memory[a]);
    }
};

class Zex : public ::testing::TestWithParam<const char*>
{
};

TEST_P(Zex, RunsToCompletionWithoutError)
{
#ifndef NDEBUG
    GTEST_SKIP() << "the exercisers run tens of billions of T-states: use an optimised build";
#endif
    const std::string name = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, "z80/zex/" + name + ".com");
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> program((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    auto cpu = std::make_unique<CPMZ80>();
    ASSERT_LE(program.size(), 0xF000u - 0x100u);
    std::copy(program.begin(), program.end(), cpu->memory.begin() + 0x100);
    cpu->memory[0x0005] = 0xC9; // RET
    cpu->memory[0x0006] = 0x00; // top of the program area, read by the exerciser for its stack
    cpu->memory[0x0007] = 0xF0;
    cpu->PC = 0x0100;
    cpu->SetSP(0xF000);

    // About 46 billion T-states for zexall; give up well beyond that.
    for (int slice = 0; slice < 2000 && !cpu->finished; ++slice)
    {
        cpu->tStates = 0;
        (void)cpu->Execute(50'000'000);
    }
    std::cout << cpu->output << std::endl;
    EXPECT_TRUE(cpu->finished) << "did not return to CP/M";
    EXPECT_EQ(cpu->output.find("ERROR"), std::string::npos);
    EXPECT_NE(cpu->output.find("Tests complete"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Exercisers, Zex, ::testing::Values("zexdoc", "zexall"),
                         [](const auto& param_info) { return std::string(param_info.param); });

} // namespace
