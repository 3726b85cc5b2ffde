// Breakpoints on memory and port accesses, set by a script and run through the program itself on
// every family of machine: each kind fires on its access with the address and byte the access
// carried, and the hardware log traces each port access once.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cli/ProgramFixture.h"

namespace fs = std::filesystem;

namespace
{

using clitest::Lines;
using clitest::ProgramResult;

// A ROM of the machine's size whose code makes one access of each kind in a loop:
//   0000 DI
//   0001 LD A,$07 / OUT ($FF),A       port $07FF written with $07
//   0005 IN A,($FF)                   port $07FF read
//   0007 LD A,($0010) / LD ($0011),A  $0010 read ($5A), $0011 written with it (ROM: lost)
//   000D JR $0001
// An odd port, and writes into ROM, leave every machine's memory and paging as they were.
void WriteLoopROM(const fs::path& path, size_t size)
{
    const uint8_t code[] = {0xF3, 0x3E, 0x07, 0xD3, 0xFF, 0xDB, 0xFF, 0x3A, 0x10,
                            0x00, 0x32, 0x11, 0x00, 0x18, 0xF2, 0x00, 0x5A};
    std::string rom(size, '\xFF');
    std::copy(std::begin(code), std::end(code), rom.begin());
    std::ofstream(path, std::ios::binary) << rom;
}

struct MachineCase
{
    const char* machine;
    const char* rom;
    size_t romSize;
};

const MachineCase kMachines[] = {
    {"48k", "48.rom", 0x4000},
    {"zx80", "zx80.rom", 0x1000},
    {"zx81", "zx81.rom", 0x2000},
    {"ace", "ace.rom", 0x2000},
};

class BusBreakpointProgramTest : public clitest::ProgramFixture
{
protected:
    // A first run makes the configuration database; the hardware log level is then set in it, as
    // a user would set it, so that every port access is logged.
    void LogEveryPortAccess()
    {
        ASSERT_EQ(Run({"--machine", "48k"}).status, 0);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db, "UPDATE guiconfig SET cfg_value='3' WHERE cfg_key='HardwareLogLevel';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);
    }
};

// The index of the first line that starts with the prefix; the count of lines when none does.
size_t FirstLineStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<size_t>(std::find_if(lines.begin(), lines.end(),
                                            [&](const std::string& line)
                                            { return line.rfind(prefix, 0) == 0; }) -
                               lines.begin());
}

TEST_F(BusBreakpointProgramTest, EveryMachineOffersItsAccessesToTheBreakpoints)
{
    // Each breakpoint counts and runs the snippet that prints the access once, then goes; the run
    // goes on to the next.
    WriteScript("bus.lua", "tolq.throttle(false)\n"
                           "local watches = {{'port_write', 0x07FF}, {'port_read', 0x07FF},\n"
                           "                 {'mem_read', 0x0010}, {'mem_write', 0x0011}}\n"
                           "for _, w in ipairs(watches) do\n"
                           "  tolq.add_breakpoint{type = w[1], address = w[2], one_shot = true,\n"
                           "                      break_when = 'never', snippet = 4}\n"
                           "end\n"
                           "for i = 1, 3 do coroutine.yield() end\n");
    // The PC is the one after the instruction that made the access.
    const std::vector<std::string> expected = {
        "PC:$05, mem/port address:$07FF, R/W value:$07",
        "[MACH] Breakpoint hit: Breakpoint #1 (one-shot). Snippet #4",
        "[MACH] Breakpoint hit: Breakpoint #2 (one-shot). Snippet #4",
        "PC:$0A, mem/port address:$10, R/W value:$5A",
        "[MACH] Breakpoint hit: Breakpoint #3 (one-shot). Snippet #4",
        "PC:$0D, mem/port address:$11, R/W value:$5A",
        "[MACH] Breakpoint hit: Breakpoint #4 (one-shot). Snippet #4",
    };
    for (const MachineCase& c : kMachines)
    {
        SCOPED_TRACE(c.machine);
        WriteLoopROM(m_base / "Roms" / c.rom, c.romSize);
        const ProgramResult result = Run({"--noloadconfig", "--machine", c.machine, "bus.lua"});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        const std::vector<std::string> lines = Lines(result.out);
        for (const std::string& line : expected)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n"
                                                                                << result.out;
    }
}

// The loop makes one OUT and then one IN: the log has as many writes as reads, or one more when
// the run ends between the two.
TEST_F(BusBreakpointProgramTest, EveryMachineTracesEachPortAccessOnce)
{
    ASSERT_NO_FATAL_FAILURE(LogEveryPortAccess());
    WriteScript("trace.lua", "tolq.throttle(false)\n"
                             "for i = 1, 2 do coroutine.yield() end\n");
    for (const MachineCase& c : kMachines)
    {
        SCOPED_TRACE(c.machine);
        WriteLoopROM(m_base / "Roms" / c.rom, c.romSize);
        const ProgramResult result = Run({"--machine", c.machine, "trace.lua"});
        EXPECT_EQ(result.status, 0) << result.err;
        size_t writes = 0;
        size_t reads = 0;
        for (const std::string& line : Lines(result.out))
        {
            writes += line.rfind("[MACH] Z80 is writing value $0007 to port $07FF. ", 0) == 0;
            reads += line.rfind("[MACH] Z80 is reading port $07FF. ", 0) == 0;
        }
        EXPECT_GT(reads, 0u);
        EXPECT_TRUE(writes == reads || writes == reads + 1) << writes << " writes, " << reads;
    }
}

// A port access is traced before a breakpoint sees it: a breakpoint that stops the run leaves the
// trace with the access it stopped on. The breakpoints print the access (snippet 4) when they fire.
TEST_F(BusBreakpointProgramTest, EveryMachineTracesAPortAccessBeforeItsBreakpoint)
{
    ASSERT_NO_FATAL_FAILURE(LogEveryPortAccess());
    WriteScript("order.lua",
                "tolq.throttle(false)\n"
                "for _, kind in ipairs{'port_write', 'port_read'} do\n"
                "  tolq.add_breakpoint{type = kind, address = 0x07FF, one_shot = true,\n"
                "                      break_when = 'never', snippet = 4}\n"
                "end\n"
                "coroutine.yield()\n");
    for (const MachineCase& c : kMachines)
    {
        SCOPED_TRACE(c.machine);
        WriteLoopROM(m_base / "Roms" / c.rom, c.romSize);
        const ProgramResult result = Run({"--machine", c.machine, "order.lua"});
        EXPECT_EQ(result.status, 0) << result.err;
        const std::vector<std::string> lines = Lines(result.out);
        const size_t written =
            FirstLineStarting(lines, "[MACH] Z80 is writing value $0007 to port $07FF. ");
        const size_t write_hit =
            FirstLineStarting(lines, "PC:$05, mem/port address:$07FF, R/W value:$07");
        const size_t read = FirstLineStarting(lines, "[MACH] Z80 is reading port $07FF. ");
        const size_t read_hit =
            FirstLineStarting(lines, "PC:$07, mem/port address:$07FF, R/W value:");
        EXPECT_LT(write_hit, lines.size()) << result.out;
        EXPECT_LT(written, write_hit) << result.out;
        EXPECT_LT(read_hit, lines.size()) << result.out;
        EXPECT_LT(read, read_hit) << result.out;
    }
}

} // namespace
