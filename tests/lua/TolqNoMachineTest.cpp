// What the machine, memory and file functions give while the run has no machine: nil for values,
// empty tables for listings, no_machine for writers, nothing done for writes, and never a touch
// of a null machine.

#include <string>

#include <gtest/gtest.h>

#include "LuaTestHost.h"

namespace
{

using luatest::TestHost;

TEST(TolqNoMachineTest, ValuesAreNilListingsEmptyAndWritesDoNothing)
{
    const struct
    {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"table.concat({tostring(tolq.get_machine_model())}, ' ')", "9"},
        {"select(2, tolq.get_machine_model()) .. ' ' .. select(3, tolq.get_machine_model())",
         "? <none>"},
        {"tolq.peek(0)", "nil"},
        {"tolq.peek(0, 5)", "nil"},
        {"tolq.sha1_from_address_range(0, 10)", "nil"},
        {"tolq.sysvar('ERR_NR')", "nil"},
        {"select(2, tolq.sysvar('ERR_NR'))", "nil"},
        {"tolq.get_rom_pages()", "nil"},
        {"tolq.get_ram_pages()", "nil"},
        {"tolq.system_error_code(1)", "nil"},
        {"tolq.is_system_error_code(1)", "false"},
        {"tolq.is_peripheral_attached(5)", "false"},
        {"tolq.attach_peripheral(5)", "0"},
        {"tolq.detach_peripheral(5)", "0"},
        {"tolq.table_size(tolq.dump_basic())", "0"},
        {"tolq.table_size(tolq.dump_basic(true))", "0"},
        {"tolq.table_size(tolq.dump_user_variables())", "0"},
        {"tolq.table_size(tolq.dump_basic_from_tape())", "0"},
        {"tolq.table_size(tolq.get_machine_state())", "0"},
        {"select('#', tolq.poke(0, 1))", "0"},
        {"select('#', tolq.poke(0, 1, 3))", "0"},
        {"select('#', tolq.clear_ram())", "0"},
        {"tolq.save_gif('x.gif')", "21"},
        {"tolq.is_tape_present()", "false"},
        {"tolq.tape_play_from_block(1)", "false"},
        {"tolq.tape_is_code_loader()", "false"},
        // The range checks come before the machine is looked at.
        {"select(2, pcall(tolq.peek, 65536)):match('peek: .*')",
         "peek: address out of range (65536)"},
        {"select(2, pcall(tolq.sha1_from_address_range, 0, -1))", "Size out of range"},
    };
    TestHost host;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expression);
        ASSERT_TRUE(host.GetLuaInterface().RunString(std::string("result = tostring(") +
                                                     c.expression + ")"));
        EXPECT_EQ(host.Global("result"), c.expected);
    }
}

} // namespace
