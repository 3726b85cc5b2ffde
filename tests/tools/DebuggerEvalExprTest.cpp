#include "tools/DebuggerEvalExpr.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine/BreakpointList.h"
#include "machine/BreakpointMachineContext.h"
#include "machine/MachineTestKit.h"
#include "tools/DebuggerEvalHost.h"
#include "tools/DebuggerRegisters.h"

namespace
{

using Result = utils::Evaluator::Result;

// A host with a small machine (48 KB of RAM from 0, nothing above), its breakpoint list, a
// register file by the host's indices and a few symbols. Dropping the machine leaves a host
// without one.
class FakeDebuggerHost : public DebuggerEvalHost
{
public:
    FakeDebuggerHost()
        : machine(std::make_unique<machinetest::TestMachine>(&services)),
          context(std::make_unique<BreakpointMachineContext>(*machine, nullptr)),
          breakpoints(std::make_unique<BreakpointList>(*context))
    {
    }

    void DropMachine()
    {
        breakpoints.reset();
        context.reset();
        machine.reset();
    }

    Machine* GetMachine() const override { return machine.get(); }
    BreakpointList* GetBreakpoints() const override { return breakpoints.get(); }
    int32_t GetZ80Register(uint32_t index) const override
    {
        return machine && index < registers.size() ? registers[index] : 0;
    }
    bool FindSymbol(std::string_view name, PageDescriptor& location) override
    {
        const auto found = symbols.find(std::string(name));
        if (found == symbols.end())
            return false;
        location.address = found->second;
        return true;
    }

    machinetest::FakeHost services;
    std::unique_ptr<machinetest::TestMachine> machine;
    std::unique_ptr<BreakpointMachineContext> context;
    std::unique_ptr<BreakpointList> breakpoints;
    std::array<int32_t, 22> registers{};
    std::map<std::string, uint16_t> symbols = {{"label", 0x4000}, {"pc", 0x1234}};
};

class DebuggerEvalExprTest : public ::testing::Test
{
protected:
    DebuggerEvalExprTest()
    {
        // pc, sp, af, bc, de, hl, af', bc', de', hl', ix, iy, i, r, im, wz, intvec, affected
        // flags, iff1, iff2, halted, postei.
        host.registers = {0x8000, 0xFF00, 0x1241, 0xB1C1, 0xD1E1, 0x4151, 0xA0F0, 0xB0C0,
                          0xD0E0, 0x4050, 0xDD01, 0xFD02, 0x3F,   0x85,   1,      0x5C3B,
                          0x38,   0x41,   1,      0,      0,      1};
        host.breakpoints->SetLastAccess(0x5C3A, 0xA5);
        host.machine->CPU().tStates = 1234;
        host.machine->WriteByte(0x5C3A, 0x34);
        host.machine->WriteByte(0x5C3B, 0x12);
        host.machine->WriteByte(0x0000, 0x77);
    }

    FakeDebuggerHost host;
    DebuggerEvalExpr evaluator{host};
};

struct EvalExprCase
{
    const char* text;
    Result result;
    int64_t value = 0;
};

// Twice, the second time replaying the first.
void Check(DebuggerEvalExpr& evaluator, const EvalExprCase& c)
{
    SCOPED_TRACE(c.text);
    for (int pass = 0; pass < 2; ++pass)
    {
        int64_t value = -12345;
        EXPECT_EQ(evaluator.Evaluate(c.text, value), c.result == Result::OK);
        EXPECT_EQ(evaluator.GetLastResult(), c.result);
        EXPECT_EQ(value, c.result == Result::OK ? c.value : -12345);
    }
}

TEST_F(DebuggerEvalExprTest, NamesOperatorsAndPeeks)
{
    // clang-format off
    const EvalExprCase cases[] = {
        {"@pc", Result::OK, 0x8000},
        {"pc", Result::OK, 0x1234},             // without "@" a name is a symbol
        {"@PC", Result::UnknownSymbol},
        {"@", Result::UnknownSymbol},
        {"@nosuch", Result::UnknownSymbol},
        {"@z", Result::OK, 1},                  // F = 0x41: zero and carry set
        {"@nz", Result::OK, 0},
        {"@c", Result::OK, 1},                  // the carry condition, not the register
        {"@nc", Result::OK, 0},
        {"@m", Result::OK, 0}, {"@p", Result::OK, 1},
        {"@pe", Result::OK, 0}, {"@po", Result::OK, 1},
        {"@5", Result::OK, 0}, {"@n5", Result::OK, 1},
        {"@h", Result::OK, 0},                  // half carry, not H
        {"@bc AND 255", Result::OK, 0xC1},
        {"@hl / 256", Result::OK, 0x41},
        {"@a", Result::OK, 0x12},
        {"@f", Result::OK, 0x41},
        {"@ixh", Result::OK, 0xDD},
        {"@iyl", Result::OK, 0x02},
        {"@af'", Result::OK, 0xA0F0},
        {"@a'", Result::OK, 0xA0},
        {"@l'", Result::OK, 0x50},
        {"@iff1", Result::OK, 1},
        {"@iff2", Result::OK, 0},
        {"@i", Result::OK, 0x3F},
        {"@r", Result::OK, 0x85},
        {"@intvec", Result::OK, 0x38},
        {"@affectedflags", Result::OK, 0x41},
        {"@postei", Result::OK, 1},
        {"@rw", Result::OK, 0xA5},
        {"@addr", Result::OK, 0x5C3A},
        {"@ts", Result::OK, 1234},
        {"HIGH $1234", Result::OK, 0x12},
        {"LOW $1234", Result::OK, 0x34},
        {"WORD $12345", Result::OK, 0x2345},
        {"high @pc + low 1", Result::OK, 0x81},
        {"not 0 and 7", Result::OK, 7},
        {"HIGHWAY", Result::UnknownSymbol},
        {"*$5C3A", Result::OK, 0x1234},
        {"* @addr", Result::OK, 0x1234},
        {"*$FFFF", Result::OK, 0x77FF},         // the high byte from 0x0000
        {"*$15C3A", Result::OK, 0x1234},        // the address is taken in 16 bits
        {"2 * 3", Result::OK, 6},
        {"*$5C3A * 2", Result::OK, 0x2468},
        {"2 * *$5C3A", Result::OK, 0x2468},
        {"*", Result::SyntaxError},
        {"* ()", Result::StackEmpty},
        {"@pc == $8000 && label == $4000", Result::OK, 1},
    };
    // clang-format on
    for (const EvalExprCase& c : cases)
        Check(evaluator, c);
}

TEST_F(DebuggerEvalExprTest, WithoutAMachineEverythingReadsZeroAndMemoryReadsUnmapped)
{
    host.DropMachine();
    // clang-format off
    const EvalExprCase cases[] = {
        {"@pc", Result::OK, 0},
        {"@z", Result::OK, 0},
        {"@nz", Result::OK, 0},
        {"@rw", Result::OK, 0},
        {"@addr", Result::OK, 0},
        {"@ts", Result::OK, 0},
        {"*0", Result::OK, 0xFFFF},
        {"label", Result::UnknownSymbol},
        {"WORD -1", Result::OK, 0xFFFF},
    };
    // clang-format on
    for (const EvalExprCase& c : cases)
        Check(evaluator, c);
}

TEST_F(DebuggerEvalExprTest, RecordingKeepsTheNamesAsWrittenWithTheirLastValue)
{
    evaluator.ClearRecordedVariables();
    evaluator.SetRecording(true);
    int64_t value = 0;
    EXPECT_TRUE(evaluator.Evaluate("@pc == 5 && label", value));
    EXPECT_EQ(value, 0);
    using Recorded = std::vector<std::pair<std::string, int64_t>>;
    EXPECT_EQ(evaluator.GetRecordedVariables(), (Recorded{{"@pc", 0x8000}, {"label", 0x4000}}));

    // Read again within one check: the last value stays, the names come sorted.
    host.registers[0] = 0x8001;
    EXPECT_TRUE(evaluator.Evaluate("pc + @pc + @af'", value));
    EXPECT_EQ(evaluator.GetRecordedVariables(),
              (Recorded{{"@af'", 0xA0F0}, {"@pc", 0x8001}, {"label", 0x4000}, {"pc", 0x1234}}));

    // A failed name is not recorded; off, nothing is.
    evaluator.ClearRecordedVariables();
    EXPECT_FALSE(evaluator.Evaluate("@sp + nosuch", value));
    EXPECT_EQ(evaluator.GetRecordedVariables(), (Recorded{{"@sp", 0xFF00}}));
    evaluator.SetRecording(false);
    evaluator.ClearRecordedVariables();
    EXPECT_TRUE(evaluator.Evaluate("@pc", value));
    EXPECT_TRUE(evaluator.GetRecordedVariables().empty());
}

// A condition evaluated again reads the machine again each time: registers, flags, the access,
// memory and symbols, which may vanish with the machine.
TEST_F(DebuggerEvalExprTest, AConditionEvaluatedAgainReadsEverythingAnew)
{
    const std::string condition = "@pc + @z + @rw + *@addr + label + @pc";
    evaluator.ClearRecordedVariables();
    evaluator.SetRecording(true);
    int64_t value = 0;
    ASSERT_TRUE(evaluator.Evaluate(condition, value));
    EXPECT_EQ(value, 0x8000 + 1 + 0xA5 + 0x1234 + 0x4000 + 0x8000);

    host.registers[0] = 0x8002;
    host.registers[2] = 0x1200;
    host.breakpoints->SetLastAccess(0x5C3B, 0x01);
    host.symbols["label"] = 0x4001;
    evaluator.ClearRecordedVariables();
    ASSERT_TRUE(evaluator.Evaluate(condition, value));
    EXPECT_EQ(value, 0x8002 + 0 + 0x01 + 0x0012 + 0x4001 + 0x8002);
    using Recorded = std::vector<std::pair<std::string, int64_t>>;
    EXPECT_EQ(
        evaluator.GetRecordedVariables(),
        (Recorded{{"@addr", 0x5C3B}, {"@pc", 0x8002}, {"@rw", 1}, {"@z", 0}, {"label", 0x4001}}));

    host.symbols.erase("label");
    EXPECT_FALSE(evaluator.Evaluate(condition, value));
    EXPECT_EQ(evaluator.GetLastResult(), Result::UnknownSymbol);
    EXPECT_EQ(evaluator.GetErrorPosition(), 26u);

    host.DropMachine();
    host.symbols["label"] = 0x4001;
    EXPECT_FALSE(evaluator.Evaluate(condition, value)) << "no symbols without a machine";
    EXPECT_TRUE(evaluator.Evaluate("@pc + @z + @rw + *@addr", value));
    EXPECT_EQ(value, 0xFFFF);
}

TEST_F(DebuggerEvalExprTest, ExpandRewritesNamesOutsideStringsAndLongBrackets)
{
    struct ExpandCase
    {
        const char* text;
        const char* expanded;
    };
    // clang-format off
    const ExpandCase cases[] = {
        {"print(@pc)", "print(32768)"},
        {"print('@pc', \"@pc\")", "print('@pc', \"@pc\")"},
        {"print(\"it's @pc\", '\"@pc')", "print(\"it's @pc\", '\"@pc')"},
        {"x = [[@pc]] .. [==[@pc]]==] .. @sp", "x = [[@pc]] .. [==[@pc]]==] .. 65280"},
        {"[=[ ]] @pc ]==] @pc ]=] @pc", "[=[ ]] @pc ]==] @pc ]=] 32768"},
        {"t[1] = @pc", "t[1] = 32768"},
        {"x[==", "x[=="},
        {"@nosuch + @pc", "@nosuch + 32768"},
        {"@z@c @5", "11 0"},
        {"@af' @pc", "4673' @pc"},              // @af, and the "'" left over opens a string
        {"@label @pc1", "16384 @pc1"},
        {"@ pc", "@ pc"},
        {"ends in @", "ends in @"},
        {"@PC", "@PC"},
        {"@rw,@addr,@ts", "165,23610,1234"},
        // A backslash escapes the quote that would otherwise end the string.
        {"print(\"a\\\"@pc\") @pc", "print(\"a\\\"@pc\") 32768"},
        {"print('a\\'@pc') @pc", "print('a\\'@pc') 32768"},
        {"print(\"a\\\\\") @pc", "print(\"a\\\\\") 32768"},
    };
    // clang-format on
    for (const ExpandCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        evaluator.Expand(text);
        EXPECT_EQ(text, c.expanded);
    }
}

TEST(DebuggerRegistersTest, TableRowsAndLookups)
{
    ASSERT_EQ(kDebuggerRegisters.size(), 42u);
    ASSERT_EQ(kDebuggerFlagConditions.size(), 16u);
    for (const DebuggerRegister& row : kDebuggerRegisters)
    {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(FindDebuggerRegister(row.name), &row) << "names are unique";
        EXPECT_LT(row.index, 22u);
    }
    EXPECT_EQ(FindDebuggerRegister("AF"), nullptr);
    EXPECT_EQ(FindDebuggerRegister("af''"), nullptr);
    EXPECT_EQ(FindDebuggerRegister("ixh")->ValueOf(0x12345), 0x23);
    EXPECT_EQ(FindDebuggerRegister("r")->ValueOf(-1), 0xFFFF);
    EXPECT_EQ(FindDebuggerFlagCondition("po")->ValueOf(0x04), 0);
    EXPECT_EQ(FindDebuggerFlagCondition("pc"), nullptr);
}

} // namespace
