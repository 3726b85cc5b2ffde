// The listings of the run's state: the system-variable table of a machine in-process, and every
// listing option through the built program, with its output stream, texts and exit status.

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramFixture.h"
#include "cli/ListingCommands.h"
#include "config/Config.h"
#include "foundation/DataSource.h"
#include "foundation/FileIO.h"
#include "foundation/HexText.h"
#include "host/MachineHost.h"
#include "machine/FPNumber.h"
#include "machine/MachineTestKit.h"
#include "machine/SystemVariable.h"
#include "support/BuiltBASICSnapshot.h"
#include "support/ListbasicText.h"
#include "support/PeerTool.h"
#include "support/TestData.h"
#include "tape/CassetteDeck.h"

namespace
{

namespace fs = std::filesystem;
using clitest::Lines;
using clitest::ProgramResult;

constexpr PeripheralId kInterface1 = PeripheralId::interface1;

// The tab-separated columns of one listing line.
std::vector<std::string> Columns(const std::string& line)
{
    std::vector<std::string> columns;
    std::istringstream stream(line);
    std::string column;
    while (std::getline(stream, column, '\t'))
        columns.push_back(column);
    return columns;
}

class SystemVariableListingTest : public ::testing::Test
{
protected:
    std::vector<std::string> List(const Machine& machine, bool hex, bool values)
    {
        std::ostringstream out;
        ListSystemVariables(machine, values, hex, out);
        return Lines(out.str());
    }

    machinetest::FakeHost host;
};

TEST_F(SystemVariableListingTest, TablesInSearchOrderWithSizesInHexOrDecimal)
{
    machinetest::TestMachine machine(&host);
    ASSERT_TRUE(machine.SetPeripheral(kInterface1, true));
    const std::vector<std::string> hex = List(machine, true, false);
    ASSERT_EQ(hex.size(), 70u + 33u);
    EXPECT_EQ(hex[0], "KSTATE\t$5C00\t$0008\tUsed in reading the keyboard");
    EXPECT_EQ(Columns(hex[7]), (std::vector<std::string>{"STRMS", "$5C10", "$0026",
                                                         "Addresses of the channels attached to "
                                                         "the streams"}));
    EXPECT_EQ(Columns(hex[69])[0], "P_RAMT");
    EXPECT_EQ(Columns(hex[70])[0], "FLAGS3");
    EXPECT_EQ(Columns(hex[70])[1], "$5CB6");

    const std::vector<std::string> decimal = List(machine, false, false);
    ASSERT_EQ(decimal.size(), 103u);
    EXPECT_EQ(decimal[0], "KSTATE\t23552\t8\tUsed in reading the keyboard");
    EXPECT_EQ(Columns(decimal[66]),
              (std::vector<std::string>{"MEMBOT", "23698", "30", Columns(hex[66])[3]}));

    // The +3 never takes the Interface 1 table; its own table comes first.
    machinetest::TestMachine plus3(&host, 1000, 32, true, MachineModel::plus3);
    ASSERT_TRUE(plus3.SetPeripheral(kInterface1, true));
    const std::vector<std::string> plus3_rows = List(plus3, true, false);
    ASSERT_EQ(plus3_rows.size(), 34u + 70u);
    EXPECT_EQ(Columns(plus3_rows[0])[0], "SWAP");
    EXPECT_EQ(Columns(plus3_rows[34])[0], "KSTATE");
}

TEST_F(SystemVariableListingTest, ValuesComeBeforeTheDescription)
{
    machinetest::TestMachine machine(&host);
    // The machine formats the values with its own settings, which a host makes from the same
    // switch the listing reads.
    MachineSettings decimal;
    decimal.debugger.resolveInHex = false;
    machine.SetSettings(decimal);
    machine.WriteByte(0x5C3A, 0xFF);
    machine.WriteByte(0x5C49, 0x0A);
    machine.WriteByte(0x5C4A, 0x00);
    const std::vector<std::string> rows = List(machine, false, true);
    ASSERT_EQ(rows.size(), 70u);
    EXPECT_EQ(rows[11], "ERR_NR\t23610\t1\t255\tOne less than the report code");
    EXPECT_EQ(Columns(rows[22]), (std::vector<std::string>{"E_PPC", "23625", "2", "10",
                                                           "Number of the current line (with the "
                                                           "program cursor)"}));
    for (const std::string& row : rows)
        EXPECT_EQ(Columns(row).size(), 5u) << row;
}

using ListingProgramTest = clitest::ProgramFixture;

TEST_F(ListingProgramTest, SystemVariablesOfTheChosenMachine)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* first;
        size_t columns;
    };
    const Case cases[] = {
        {"factory settings show hex",
         {"--noloadconfig", "--machine", "48k", "--sysvars"},
         "KSTATE\t$5C00\t$0008\tUsed in reading the keyboard",
         4},
        {"--hex", {"--noloadconfig", "--sysvars", "--hex"}, "KSTATE\t$5C00\t$0008\t", 4},
        {"--hex=false",
         {"--noloadconfig", "--sysvars", "--hex=false"},
         "KSTATE\t23552\t8\tUsed in reading the keyboard",
         4},
        {"--sysvars=true adds the values", {"--noloadconfig", "--sysvars=true"}, "KSTATE\t", 5},
        {"the last listing option wins",
         {"--noloadconfig", "--sysvars", "--basiclist", "--quiet"},
         "KSTATE\t",
         4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProgramResult result = Run(c.arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::vector<std::string> rows;
        for (const std::string& line : Lines(result.out))
            if (line.find('\t') != std::string::npos)
                rows.push_back(line);
        ASSERT_EQ(rows.size(), 70u) << result.out;
        EXPECT_EQ(rows[0].rfind(c.first, 0), 0u) << rows[0];
        for (const std::string& row : rows)
            EXPECT_EQ(Columns(row).size(), c.columns) << row;
    }
}

// Every value the listing shows is what the snapshot holds at that address.
TEST_F(ListingProgramTest, SystemVariableValuesOfALoadedSnapshot)
{
    TOLCLI_REQUIRE_TESTDATA(snapshot, "formats/derived-fuse-utils/fuse-tape_48.sna");
    const std::string bytes = clitest::ReadWholeFile(snapshot);
    ASSERT_EQ(bytes.size(), 27u + 49152u);
    const auto ram = [&bytes](uint32_t address)
    { return static_cast<uint8_t>(bytes[27 + address - 0x4000]); };
    const auto little_endian = [&ram](uint32_t address, uint32_t width)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < width; ++i)
            value |= uint32_t{ram(address + i)} << (8 * i);
        return value;
    };

    const ProgramResult result = Run({"--noloadconfig", snapshot.string(), "--sysvars=true"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : Lines(result.out))
        if (Columns(line).size() == 5)
            rows.push_back(Columns(line));
    ASSERT_EQ(rows.size(), 70u) << result.out;

    const SystemVariable* variable = sysvars::Spectrum48Table();
    for (const std::vector<std::string>& row : rows)
    {
        SCOPED_TRACE(row[0]);
        ASSERT_EQ(row[0], variable->name);
        const uint32_t address = variable->address;
        std::string expected;
        const auto append = [&expected](const std::string& item)
        { expected += (expected.empty() ? "" : ", ") + item; };
        const uint32_t items = std::min<uint32_t>(variable->count, 8);
        switch (variable->kind)
        {
        case SystemVariableKind::byte:
            for (uint32_t i = 0; i < items; ++i)
                append(utils::HexByte(ram(address + i)));
            break;
        case SystemVariableKind::word:
            for (uint32_t i = 0; i < items; ++i)
                append(utils::HexWord(little_endian(address + 2 * i, 2)));
            break;
        case SystemVariableKind::int24:
            append(utils::HexDWord(little_endian(address, 3)));
            break;
        case SystemVariableKind::number:
            for (uint32_t i = 0; i < items; ++i)
            {
                std::array<uint8_t, 5> number{};
                for (uint32_t j = 0; j < 5; ++j)
                    number[j] = ram(address + 5 * i + j);
                append(utils::FPToString(number));
            }
            break;
        default:
        {
            // An address: the pointer, then the eight bytes it points to (those in RAM here).
            const uint32_t target = little_endian(address, 2);
            expected = utils::HexWord(target) + " -> ";
            if (target < 0x4000 || target > 0xFFF8)
            {
                EXPECT_EQ(row[3].rfind(expected, 0), 0u) << row[3];
                ++variable;
                continue;
            }
            for (uint32_t i = 0; i < 8; ++i)
                expected += (i == 0 ? "" : ", ") + utils::HexByte(ram(target + i));
        }
        }
        if (variable->count > 8 && variable->kind != SystemVariableKind::address)
            expected += "...";
        EXPECT_EQ(row[3], expected);
        ++variable;
    }
}

// The BASIC tools' fixture: a program tokenised by the other program and known variables.
TEST_F(ListingProgramTest, BASICProgramAndVariablesOfASnapshot)
{
    TOLCLI_REQUIRE_TESTDATA(source, "formats/derived-fuse-utils/fuse-tape_48.sna");
    if (!testsupport::HasTool("zmakebas") || !testsupport::HasTool("listbasic"))
        GTEST_SKIP() << "zmakebas or listbasic is not installed (Debian packages zmakebas and "
                        "fuse-emulator-utils)";
    std::vector<uint8_t> source_bytes;
    ASSERT_TRUE(utils::ReadFile(source, source_bytes));
    const std::optional<testsupport::BuiltBASICSnapshot> built =
        testsupport::BuildBASICSnapshot(source_bytes, m_root.Path());
    ASSERT_TRUE(built);
    const fs::path snapshot = m_work / "built.sna";
    ASSERT_TRUE(utils::WriteFile(snapshot, built->bytes));
    const std::optional<std::string> theirs =
        testsupport::RunCommand("listbasic " + testsupport::ShellQuoted(snapshot));
    ASSERT_TRUE(theirs);

    const ProgramResult program = Run({"--noloadconfig", "--quiet", "built.sna", "--basiclist"});
    EXPECT_EQ(program.status, 0) << program.err;
    EXPECT_EQ(Lines(program.out), testsupport::ListbasicLines(*theirs));
    const ProgramResult variables = Run({"--noloadconfig", "--quiet", "built.sna", "--basicvars"});
    EXPECT_EQ(variables.status, 0) << variables.err;
    EXPECT_EQ(Lines(variables.out), built->variables);

    // With a tape in the deck the variables listed stay memory's. The tape goes in without its
    // auto-load, which would start the machine afresh.
    TOLCLI_REQUIRE_TESTDATA(tape, "formats/spodula-same-4-files/testtape-tap.tap");
    Config config;
    MachineHost host{config, config.Stores()};
    ASSERT_EQ(host.GetMedia().LoadFile(snapshot.string(), false), TQError::ok);
    auto tape_source = std::make_shared<DataSource>();
    tape_source->SetPath(tape.string());
    ASSERT_EQ(host.GetMedia().GetCassetteDeck()->LoadTape(tape_source, false), TQError::ok);

    std::ostringstream out;
    std::ostringstream err;
    EXPECT_TRUE(ListBASICVariables(host, out, err)) << err.str();
    EXPECT_EQ(Lines(out.str()), built->variables);
    std::ostringstream tape_listing;
    EXPECT_TRUE(ListBASIC(host, tape_listing, err)) << err.str();
    EXPECT_EQ(Lines(tape_listing.str()).front(), "--- START OF TAPE ---");
}

// With a tape in the deck the program listing is the tape's.
TEST_F(ListingProgramTest, BASICOfALoadedTape)
{
    TOLCLI_REQUIRE_TESTDATA(tape, "formats/spodula-same-4-files/testtape-tap.tap");
    TOLCLI_REQUIRE_TESTDATA(oracle,
                            "oracles/listbasic/formats_spodula-same-4-files_testtape-tap.tap.txt");
    std::vector<uint8_t> oracle_bytes;
    ASSERT_TRUE(utils::ReadFile(oracle, oracle_bytes));
    std::vector<std::string> expected{"--- START OF TAPE ---", "--- TAPE BLOCKS 1, 2 ---"};
    for (const std::string& line :
         testsupport::ListbasicLines(std::string(oracle_bytes.begin(), oracle_bytes.end())))
        expected.push_back(line);
    expected.push_back("--- END OF TAPE ---");

    const ProgramResult result = Run({"--noloadconfig", "--quiet", tape.string(), "--basiclist"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Lines(result.out), expected);
}

// The variables are those in memory, also with a tape in the deck (whose program has not been
// loaded into the machine): the refusal says so rather than a bare number.
TEST_F(ListingProgramTest, BASICVariablesWithATapeSayWhereTheyAreRead)
{
    TOLCLI_REQUIRE_TESTDATA(tape, "formats/spodula-same-4-files/testtape-tap.tap");
    const ProgramResult result = Run({"--noloadconfig", "--quiet", tape.string(), "--basicvars"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Unable to list BASIC variables: 2 (the memory holds no BASIC variables; "
                          "they are read from memory, not from the tape in the deck)\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(ListingProgramTest, TheBlocksOfALoadedTape)
{
    TOLCLI_REQUIRE_TESTDATA(tape, "formats/spodula-same-4-files/testtape-tap.tap");
    const ProgramResult result = Run({"--noloadconfig", "--quiet", tape.string(), "--tapelist"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{
                  "The tape image contains 8 blocks", "  1: Program \"basic\" (line 300) ",
                  "  2: [418 bytes of data]", "  3: Bytes \"code\" (addr 30000) ",
                  "  4: [2002 bytes of data]", "  5: Character array \"cdata\" ",
                  "  6: [57 bytes of data]", "  7: Number array \"ndata\" ",
                  "  8: [37 bytes of data]", "End of tape"}));
}

TEST_F(ListingProgramTest, FailedListingsGoToTheErrorStreamWithStatusOne)
{
    TOLCLI_REQUIRE_TESTDATA(source, "formats/derived-fuse-utils/fuse-tape_48.sna");
    // Copies whose BASIC areas start below the system variables.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(utils::ReadFile(source, bytes));
    const auto damaged = [this, &bytes](const char* name, uint16_t pointer)
    {
        std::vector<uint8_t> copy = bytes;
        copy[27 + pointer - 0x4000 + 1] = 0x5A;
        EXPECT_TRUE(utils::WriteFile(m_work / name, copy));
        return std::string(name);
    };
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        {"tape blocks", {"--tapelist"}, "Unable to dump tape blocks - no tape loaded\n"},
        {"BASIC", {damaged("prog.sna", 0x5C53), "--basiclist"}, "Unable to dump BASIC area: 2\n"},
        {"BASIC variables",
         {damaged("vars.sna", 0x5C4B), "--basicvars"},
         "Unable to list BASIC variables: 2 (the memory holds no BASIC variables)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--noloadconfig", "--quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult result = Run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "");
    }
}

} // namespace

// A ZX81 program file makes a ZX81 and is listed as the tape's one ZX81 block: one line for each
// line the file holds between the program start and its display file.
TEST_F(ListingProgramTest, BASICOfAZX81ProgramFile)
{
    TOLCLI_REQUIRE_TESTDATA(file, "formats/zx80-zx81/sz81-games/tetris1k.p");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(utils::ReadFile(file, bytes));
    std::vector<std::string> numbers;
    const size_t end = (bytes[3] | (bytes[4] << 8)) - 0x4009;
    for (size_t line = 116; line + 4 <= end; line += 4 + (bytes[line + 2] | (bytes[line + 3] << 8)))
        numbers.push_back(std::to_string(bytes[line] << 8 | bytes[line + 1]));

    const ProgramResult result = Run({"--noloadconfig", "--quiet", file.string(), "--basiclist"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The listing, without the warning that the fixture's folder has no ZX81 ROM.
    std::vector<std::string> lines;
    for (const std::string& line : Lines(result.out))
        if (!line.starts_with("[ROMC] "))
            lines.push_back(line);
    ASSERT_EQ(lines.size(), numbers.size() + 3);
    EXPECT_EQ(lines.front(), "--- START OF TAPE ---");
    EXPECT_EQ(lines[1], "--- ZX81 TAPE BLOCK 1 ---");
    EXPECT_EQ(lines.back(), "--- END OF TAPE ---");
    for (size_t i = 0; i < numbers.size(); ++i)
    {
        const std::string& line = lines[i + 2];
        EXPECT_EQ(line.substr(0, 4), std::string(4 - numbers[i].size(), ' ') + numbers[i]);
    }
    EXPECT_EQ(lines[3], "  20 SAVE \"z\"");
    EXPECT_EQ(lines[4], "  30 RAND USR 16514");

    // Ten bytes are too few for a program.
    std::ofstream(m_work / "ten.p", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), 10);
    const ProgramResult refused = Run({"--noloadconfig", "ten.p"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE((refused.out + refused.err)
                  .find("The snapshot is smaller than expected at 10 bytes in size."),
              std::string::npos);
}
