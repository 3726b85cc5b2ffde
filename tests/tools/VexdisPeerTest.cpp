// Every instruction of the unprefixed, CB, documented ED, DD/FD and DD CB (memory operand) pages,
// written into a small binary at test time, reads the same in this engine as in Debian's z80dasm
// (run as a black box) once both texts are brought to one notation: comments stripped, spaces
// merged, "03eh" / "01234h" written "$3e" / "$1234", "sli" as "sll", relative targets made
// absolute. Skips visibly when z80dasm is not installed.
//
// Left out:
// - prefix chains (DD DD, FD DD ...) and a prefix before an opcode without hl: the other program
//   writes them as data where this engine writes the instruction and consumes the prefix;
// - ED holes and the undocumented ED mirrors (neg, retn, im, ld hl,(nn) through ED): the other
//   program writes them as data, this engine as the instruction with a comment;
// - the DD CB forms that copy into a register: each program has its own notation for them.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "VexdisTestKit.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

using namespace vexdistest;

namespace
{

constexpr uint16_t kOrigin = 0x8000;
// Operand bytes after each opcode: a negative displacement and a word with letters in it.
constexpr uint8_t kOperands[] = {0x85, 0xA2, 0x3B};

struct Instruction
{
    uint16_t address;
    std::vector<uint8_t> bytes;
    std::string text; // this engine's, normalised
};

// Spaces merged and trimmed, the comment dropped.
std::string Plain(std::string text)
{
    const size_t comment = text.find(';');
    if (comment != std::string::npos)
        text.erase(comment);
    std::string out;
    for (const char c : text)
    {
        const bool space = c == ' ' || c == '\t';
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out.push_back(space ? ' ' : c);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string Hex(uint32_t value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof(text), "$%0*x", digits, value);
    return text;
}

// The other program's line in this engine's notation.
std::string Normalised(const std::string& line, uint16_t address)
{
    std::string text = Plain(line);
    // Relative targets: "$+n" and "$-n" from the instruction's own address, in decimal.
    static const std::regex relative(R"(\$([+-][0-9]+))");
    std::smatch match;
    if (std::regex_search(text, match, relative))
        text = match.prefix().str() +
               Hex(static_cast<uint16_t>(address + std::stoi(match[1].str())), 4) +
               match.suffix().str();
    // Hexadecimal numbers with a suffix: up to three digits are a byte, more a word.
    static const std::regex number(R"(\b([0-9][0-9a-f]*)h\b)");
    std::string out;
    auto begin = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
    {
        const std::string digits = (*it)[1].str();
        out.append(begin, text.cbegin() + it->position());
        out += Hex(std::stoul(digits, nullptr, 16), digits.size() <= 3 ? 2 : 4);
        begin = text.cbegin() + it->position() + it->length();
    }
    out.append(begin, text.cend());
    // rst 0 and rst 8 are written in decimal.
    static const std::regex restart(R"(^rst ([0-9]+)$)");
    if (std::regex_match(out, match, restart))
        out = "rst " + Hex(std::stoul(match[1].str()), 2);
    if (out.rfind("sli ", 0) == 0)
        out.replace(0, 3, "sll");
    return out;
}

// Whether an unprefixed opcode names hl, h, l or (hl), which a DD or FD prefix turns into an
// index register form (ex de,hl keeps hl).
bool UsesHL(int op)
{
    const int x = op >> 6;
    const int y = (op >> 3) & 7;
    const int z = op & 7;
    const auto hl_register = [](int r) { return r == 4 || r == 5 || r == 6; };
    switch (x)
    {
    case 0:
        return (z == 1 && (y == 4 || y & 1)) || op == 0x22 || op == 0x2A || op == 0x23 ||
               op == 0x2B || ((z == 4 || z == 5 || z == 6) && hl_register(y));
    case 1:
        return op != 0x76 && (hl_register(y) || hl_register(z));
    case 2:
        return hl_register(z);
    default:
        return op == 0xE1 || op == 0xE3 || op == 0xE5 || op == 0xE9 || op == 0xF9;
    }
}

// The opcodes of each page that both programs write as instructions.
std::vector<std::vector<uint8_t>> Openings()
{
    std::vector<std::vector<uint8_t>> openings;
    for (int op = 0; op < 256; ++op)
        if (op != 0xCB && op != 0xDD && op != 0xED && op != 0xFD)
            openings.push_back({static_cast<uint8_t>(op)});
    for (int op = 0; op < 256; ++op)
        openings.push_back({0xCB, static_cast<uint8_t>(op)});
    for (int op = 0x40; op < 0x80; ++op)
    {
        const int z = op & 7;
        const bool mirror = (z == 4 && op != 0x44) || (z == 5 && op != 0x45 && op != 0x4D) ||
                            (z == 6 && op != 0x46 && op != 0x56 && op != 0x5E) || op == 0x63 ||
                            op == 0x6B || op == 0x77 || op == 0x7F;
        if (!mirror)
            openings.push_back({0xED, static_cast<uint8_t>(op)});
    }
    for (int op = 0xA0; op < 0xC0; ++op)
        if ((op & 7) < 4)
            openings.push_back({0xED, static_cast<uint8_t>(op)});
    for (const uint8_t prefix : {0xDD, 0xFD})
    {
        for (int op = 0; op < 256; ++op)
            if (UsesHL(op))
                openings.push_back({prefix, static_cast<uint8_t>(op)});
        for (int op = 6; op < 256; op += 8)
            openings.push_back({prefix, 0xCB, kOperands[0], static_cast<uint8_t>(op)});
    }
    return openings;
}

TEST(VexdisPeerTest, EveryPageReadsAsZ80dasmReadsIt)
{
    if (!testsupport::HasTool("z80dasm"))
        GTEST_SKIP() << "z80dasm not installed (Debian package z80dasm)";

    Image image;
    auto context = MakeContext(image);
    std::vector<Instruction> instructions;
    uint16_t address = kOrigin;
    for (std::vector<uint8_t> bytes : Openings())
    {
        bytes.insert(bytes.end(), std::begin(kOperands), std::end(kOperands));
        image.Put(address, bytes);
        const Decoded decoded = DecodeAt(*context, address);
        bytes.resize(static_cast<size_t>(decoded.length));
        instructions.push_back({address, bytes, Plain(decoded.text)});
        address = static_cast<uint16_t>(address + decoded.length);
    }
    std::vector<uint8_t> binary;
    for (const Instruction& instruction : instructions)
        binary.insert(binary.end(), instruction.bytes.begin(), instruction.bytes.end());

    testsupport::TempDir dir;
    const std::filesystem::path path = dir.Path() / "pages.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(binary.data()), static_cast<long>(binary.size()));
    const auto listing = testsupport::RunCommand("z80dasm -u -g 0x8000 " +
                                                 testsupport::ShellQuoted(path) + " 2>/dev/null");
    ASSERT_TRUE(listing) << "z80dasm failed";

    std::vector<std::string> theirs;
    std::istringstream in(*listing);
    for (std::string line; std::getline(in, line);)
    {
        const std::string plain = Plain(line);
        if (!plain.empty() && plain.rfind("org ", 0) != 0)
            theirs.push_back(line);
    }
    ASSERT_EQ(theirs.size(), instructions.size());
    for (size_t i = 0; i < instructions.size(); ++i)
    {
        const Instruction& instruction = instructions[i];
        EXPECT_EQ(instruction.text, Normalised(theirs[i], instruction.address))
            << "at " << Hex(instruction.address, 4) << ", bytes " << Hex(instruction.bytes[0], 2)
            << " " << (instruction.bytes.size() > 1 ? Hex(instruction.bytes[1], 2) : "");
    }
}

} // namespace
