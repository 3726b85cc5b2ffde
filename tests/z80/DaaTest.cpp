// DAA for every A and every combination of N, C and H, against a table measured on hardware.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "RecordingZ80.h"
#include "support/TestData.h"

namespace
{

using namespace tolz80;

TEST(Z80Daa, EveryInputMatchesTheTable)
{
    TOLCLI_REQUIRE_TESTDATA(path, "z80/daa/daaoutput.txt");
    std::ifstream in(path);
    std::string line;
    size_t checked = 0;
    while (std::getline(in, line))
    {
        // "N 0 C 0 H 0 0A N 0 C 0 H 1 10"
        std::istringstream ls(line);
        std::string n, c, h, n2, c2, h2;
        unsigned vn, vc, vh, a, wn, wc, wh, result;
        if (!(ls >> n >> vn >> c >> vc >> h >> vh >> std::hex >> a >> std::dec >> n2 >> wn >> c2 >>
              wc >> h2 >> wh >> std::hex >> result) ||
            n != "N")
            continue;
        SCOPED_TRACE(line);
        z80test::RecordingZ80 cpu;
        cpu.record = false;
        cpu.Load(0, {0x27});
        cpu.SetA(static_cast<uint8_t>(a));
        cpu.SetF(static_cast<uint8_t>((vn ? FlagN : 0) | (vc ? FlagC : 0) | (vh ? FlagH : 0)));
        (void)cpu.Execute(1);
        EXPECT_EQ(cpu.A(), result);
        EXPECT_EQ((cpu.F() & FlagN) != 0, wn != 0);
        EXPECT_EQ((cpu.F() & FlagC) != 0, wc != 0);
        EXPECT_EQ((cpu.F() & FlagH) != 0, wh != 0);
        EXPECT_EQ(cpu.F() & (FlagS | FlagZ | Flag5 | Flag3 | FlagPV), Z80::SZ53P[result]);
        ++checked;
    }
    EXPECT_EQ(checked, 2048u);
}

} // namespace
