// Disassembly of a host's 48K machine: the host's own disassembler, no machine, and the real 48K
// ROM disassembled and assembled again by another program (Debian's pasmo, run as a black box)
// back into the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HostTestKit.h"
#include "config/Config.h"
#include "machine/Machine.h"
#include "support/PeerTool.h"
#include "support/TestData.h"
#include "tools/Disassembler.h"

namespace
{

// A configuration with the three switches the disassembler front end reads.
struct DisassemblyConfig : Config
{
    DisassemblyConfig(bool hex, bool upper, bool blank_line)
    {
        // These are members of the base, which a constructor's initializer list cannot name, so
        // they are assigned after Config has set its defaults.
        DebuggerResolveInHex = hex;
        DebuggerUppercaseDisassembly = upper;
        DebuggerBlankLineAfterBranch = blank_line;
    }
};

// A file that is missing or empty gives an empty string and no error, so callers first assert that
// the disassembly was written.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final line end adds no extra entry, but an empty line before it is kept: "ret\n\n" gives "ret"
// and "". The tests rely on this to see the blank line after a branch.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

using testsupport::ReadBytes;

// Sets just the address and leaves the rest of the descriptor at its defaults.
PageDescriptor At(uint16_t address)
{
    PageDescriptor start;
    start.address = address;
    return start;
}

TEST(HostDisassemblerTest, TheHostsDisassemblerReadsItsMachine)
{
    // Three instructions in seven bytes: 3E 3E, where the same value is opcode and then operand,
    // DD 21 00 40 with the word low byte first, and C9. They start at 0, 2 and 6.
    hosttest::ROMFolder roms(hosttest::MakeROM({0x3E, 0x3E, 0xDD, 0x21, 0x00, 0x40, 0xC9}));
    DisassemblyConfig config(true, false, true);
    MachineHost host{config, config.Stores()};
    host.SetROMCache(roms.Cache());
    ASSERT_NE(host.CreateMachine(MachineModel::spectrum48), nullptr);
    testsupport::TempDir dir;
    const std::filesystem::path path = dir.Path() / "rom.asm";
    Disassembler& disassembler = host.GetDebugger().GetDisassembler();
    // Asking twice must give the same object, not a new disassembler per call.
    EXPECT_EQ(&disassembler, &host.GetDebugger().GetDisassembler());
    // The end address is inclusive: 0x0006 is where ret lies, and it is still listed.
    ASSERT_EQ(disassembler.Disassemble(path.string(), At(0x0000), 0x0006, true, false),
              TQError::ok);
    std::vector<std::string> lines = Lines(ReadText(path));
    // Eight header lines, three instructions and the blank line after ret. The assertion also
    // guards the index used next.
    ASSERT_EQ(lines.size(), 12u);
    // The seventh line carries the date, which changes from run to run, so it is overwritten
    // before the whole list is compared.
    lines[6] = "; (date)";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "; Disassembly of the file \"Memory\"", "; ", "; CPU Type: Z80", "; ",
                         "; Created with Vexdis 2.01", "; ", "; (date)", "; ", "0000 ld      a,$3e",
                         "0002 ld      ix,$4000", "0006 ret     ", ""}));
}

TEST(HostDisassemblerTest, WithoutAMachineEveryByteReadsFF)
{
    DisassemblyConfig config(true, false, true);
    MachineHost host{config, config.Stores()};
    testsupport::TempDir dir;
    const std::filesystem::path path = dir.Path() / "none.asm";
    ASSERT_EQ(host.GetDebugger().GetDisassembler().Disassemble(path.string(), At(0x8000), 0x8001,
                                                               false, false),
              TQError::ok);
    const std::vector<std::string> lines = Lines(ReadText(path));
    // Skips the eight header lines. $FF is the opcode of rst $38, and two bytes give two lines. No
    // blank line follows either of them although the switch is on, so rst does not count as a
    // branch.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()),
              (std::vector<std::string>{"        rst     $38", "        rst     $38"}));
}

// A line of the disassembly that the other assembler cannot give back byte for byte: an index
// prefix the line does not show, the undocumented DD CB forms that copy into a register (written
// in this program's own notation), and in f,(c) / out (c),0, which it refuses.
bool IsOwnNotation(const std::vector<uint8_t>& bytes, const std::string& text)
{
    // Lower case lets one search serve both styles of listing. The cast to unsigned char matters
    // because tolower is undefined for negative values.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool indexed = bytes[0] == 0xDD || bytes[0] == 0xFD;
    // When the text names neither ix nor iy, assembling it would drop the prefix byte and move
    // everything behind it.
    if (indexed && lower.find("ix") == std::string::npos && lower.find("iy") == std::string::npos)
        return true;
    // The fourth byte is the operation, after the displacement. Low bits other than 6 name a
    // register, and top bits 01 are BIT, which copies nothing: DD CB 05 C7 is caught, DD CB 05 C6
    // and DD CB 05 47 are not. The size is tested first so that the index is valid.
    if (indexed && bytes.size() == 4 && bytes[1] == 0xCB && (bytes[3] & 7) != 6 &&
        (bytes[3] & 0xC0) != 0x40)
        return true;
    return bytes.size() == 2 && bytes[0] == 0xED && (bytes[1] == 0x70 || bytes[1] == 0x71);
}

TEST(HostDisassemblerTest, The48KROMAssemblesBackIntoItself)
{
    TOLCLI_REQUIRE_TESTDATA(rom_path, "roms/48.rom");
    if (!testsupport::HasTool("pasmo"))
        GTEST_SKIP() << "pasmo not installed (Debian package pasmo)";
    const std::vector<uint8_t> rom = ReadBytes(rom_path);
    // Must hold before the slices below, which reach up to rom.begin() + 0x4000.
    ASSERT_EQ(rom.size(), 0x4000u);
    hosttest::ROMFolder roms(rom);
    Config config;
    MachineHost host{config, config.Stores()};
    host.SetROMCache(roms.Cache());
    ASSERT_NE(host.CreateMachine(MachineModel::spectrum48), nullptr);
    testsupport::TempDir dir;

    // Each instruction's address, from a listing with the address column.
    std::vector<uint16_t> addresses;
    {
        Disassembler disassembler(host.GetDebugger(), {});
        const std::filesystem::path path = dir.Path() / "addresses.asm";
        ASSERT_EQ(disassembler.Disassemble(path.string(), At(0x0000), 0x3FFF, true, false),
                  TQError::ok);
        const std::vector<std::string> lines = Lines(ReadText(path));
        // Starts behind the eight header lines and passes over the blank ones; the first four
        // characters of each other line are the address in hexadecimal.
        for (size_t i = 8; i < lines.size(); ++i)
            if (!lines[i].empty())
                addresses.push_back(
                    static_cast<uint16_t>(std::stoul(lines[i].substr(0, 4), nullptr, 16)));
    }
    ASSERT_GT(addresses.size(), 1000u);

    struct Style
    {
        const char* name;
        bool hex;
        bool upper;
    };
    // The two styles between them use both values of each switch.
    for (const Style style :
         {Style{"hexadecimal", true, false}, Style{"decimal, upper case", false, true}})
    {
        SCOPED_TRACE(style.name);
        Disassembler disassembler(
            host.GetDebugger(),
            {.hex = style.hex, .upperCase = style.upper, .blankLineAfterBranch = true});
        const std::filesystem::path source = dir.Path() / "rom.asm";
        // This listing has no address column, which the assembler could not read, but does have
        // the origin line, so two more lines stand ahead of the first instruction.
        ASSERT_EQ(disassembler.Disassemble(source.string(), At(0x0000), 0x3FFF, false, true),
                  TQError::ok);
        const std::vector<std::string> lines = Lines(ReadText(source));
        // The header, the origin line and an empty line, then one line per instruction and an
        // empty line after each branch.
        std::vector<std::string> assembled(lines.begin(), lines.begin() + 10);
        // Counts instructions, not lines, and so keeps step with addresses, which came from the
        // other listing.
        size_t index = 0;
        size_t replaced = 0;
        for (size_t i = 10; i < lines.size(); ++i)
        {
            // A blank line has no address, so it must not advance index.
            if (lines[i].empty())
                continue;
            ASSERT_LT(index, addresses.size());
            const uint32_t from = addresses[index];
            // Only the ROM's bytes count, though the last instruction may reach past it.
            const uint32_t to = index + 1 < addresses.size() ? addresses[index + 1] : 0x4000;
            // The instruction's bytes run up to the next one's address: with addresses 5 and 8
            // they are those at 5, 6 and 7.
            const std::vector<uint8_t> bytes(rom.begin() + from,
                                             rom.begin() + std::min<uint32_t>(to, 0x4000));
            ++index;
            std::string line = lines[i];
            if (!bytes.empty() && IsOwnNotation(bytes, line.substr(8)))
            {
                // Keeps the eight-column indent and writes the bytes in decimal: ED 70 becomes "db
                // 237, 112", which any style of listing can hold.
                std::string data = line.substr(0, 8) + "db      ";
                for (size_t b = 0; b < bytes.size(); ++b)
                    data += (b > 0 ? ", " : "") + std::to_string(bytes[b]);
                line = data;
                ++replaced;
            }
            // Blank lines were left out, so instruction k stands at assembled[10 + k]; the failure
            // message below depends on it.
            assembled.push_back(line);
        }
        EXPECT_EQ(index, addresses.size());
        // At least one line must have gone through the replacement, or that path would not have
        // been exercised.
        EXPECT_GT(replaced, 0u);

        const std::filesystem::path edited = dir.Path() / "edited.asm";
        const std::filesystem::path binary = dir.Path() / "rom.bin";
        std::ofstream out(edited);
        for (const std::string& line : assembled)
            out << line << "\n";
        // Closed before the command runs, so that the assembler finds the whole text on disk.
        out.close();
        // 2>&1 sends the assembler's error messages into the captured output.
        const auto result =
            testsupport::RunCommand("pasmo --bin " + testsupport::ShellQuoted(edited) + " " +
                                    testsupport::ShellQuoted(binary) + " 2>&1");
        ASSERT_TRUE(result) << "pasmo refused the disassembly";
        std::vector<uint8_t> bytes = ReadBytes(binary);
        // A short output compares as zeros, so the first line that assembled short is named.
        bytes.resize(rom.size());
        // This form of mismatch reads as many bytes from the output as the ROM has, so it needs
        // the resize above.
        const auto mismatch = std::mismatch(rom.begin(), rom.end(), bytes.begin());
        if (mismatch.first != rom.end())
        {
            const size_t offset = static_cast<size_t>(mismatch.first - rom.begin());
            // Finds the instruction that holds the offset: with addresses 0, 1, 2 and 5, offset 3
            // gives 5 and, one step back, 2. The step back is valid because the listing starts at
            // address 0.
            const auto line = std::upper_bound(addresses.begin(), addresses.end(), offset) - 1;
            ADD_FAILURE() << "first difference at " << offset << ", in the line of instruction "
                          << *line << ": " << assembled[10 + (line - addresses.begin())];
        }
    }
}

} // namespace
