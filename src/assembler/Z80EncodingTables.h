#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The Z80 encoder's tables: the names it knows and the opcodes of the instruction families that
// differ only in one byte. The encoder builds its lookups from these rows and nothing else, so
// they are the one place to read which mnemonic gives which opcode.
namespace tolz80
{

// Operand registers as the encoder numbers them. The bracketed ones come only from an indirect
// operand: (C), (BC), (DE), (HL), (IX+d), (IY+d), (SP).
enum Z80RegisterId : int32_t
{
    kRegF = 0,
    kRegB = 1,
    kRegC = 2,
    kRegD = 3,
    kRegE = 4,
    kRegH = 5,
    kRegL = 6,
    kRegIndBC = 7,
    kRegIndDE = 8,
    kRegIndHL = 9,
    kRegIndIX = 10,
    kRegIndIY = 11,
    kRegIndSP = 12,
    kRegA = 13,
    kRegIXL = 14,
    kRegIXH = 15,
    kRegIYL = 16,
    kRegIYH = 17,
    kRegAF = 18,
    kRegAF2 = 19,
    kRegBC = 20,
    kRegDE = 21,
    kRegHL = 22,
    kRegIX = 23,
    kRegIY = 24,
    kRegSP = 25,
    kRegI = 26,
    kRegR = 27,
    kRegIndC = 28,
};

// The cc field of conditional jumps, calls and returns.
enum Z80Condition : int32_t
{
    kCondNZ = 0,
    kCondZ = 1,
    kCondNC = 2,
    kCondC = 3,
    kCondPO = 4,
    kCondPE = 5,
    kCondP = 6,
    kCondM = 7,
};

struct Z80RegisterName
{
    std::string_view name; // upper case; the encoder upper-cases what it reads
    Z80RegisterId id;
};

struct Z80ConditionName
{
    std::string_view name;
    Z80Condition code;
};

// An instruction without operands: its bytes, one or two.
struct Z80FixedOpcode
{
    std::string_view mnemonic;
    uint8_t prefix; // 0 none, else 0xED
    uint8_t opcode;
};

// The 8-bit arithmetic and logic group: base | r for a register source, the immediate opcode
// followed by the byte for a value. ADD, ADC and SBC write "A," first; their 16-bit forms add the
// HL-family base (with 0xED for ADC and SBC).
struct Z80ALUOpcode
{
    std::string_view mnemonic;
    uint8_t registerBase;
    uint8_t immediateOpcode;
    bool aFirst;
    uint8_t wideBase; // 0: no 16-bit form
    bool wideED;
};

// CB-prefixed families: shifts and rotates (base | r), bit operations (base | bit << 3 | r).
struct Z80CBOpcode
{
    std::string_view mnemonic;
    uint8_t base;
    bool undocumented;
};

// LD between a register and a word of memory: ld (nn),r stores, ld r,(nn) loads; both take the
// address word after the opcode.
struct Z80WordTransfer
{
    Z80RegisterId id;
    uint8_t prefix; // 0 none, 0xED, or the index prefix
    uint8_t store;
    uint8_t load;
};

// clang-format off
inline constexpr std::array<Z80RegisterName, 22> kZ80RegisterNames = {{
    {"F", kRegF},     {"B", kRegB},     {"C", kRegC},     {"D", kRegD},     {"E", kRegE},
    {"H", kRegH},     {"L", kRegL},     {"A", kRegA},
    {"IXL", kRegIXL}, {"IXH", kRegIXH}, {"IYL", kRegIYL}, {"IYH", kRegIYH},
    {"AF", kRegAF},   {"AF'", kRegAF2}, {"BC", kRegBC},   {"DE", kRegDE},   {"HL", kRegHL},
    {"IX", kRegIX},   {"IY", kRegIY},   {"SP", kRegSP},   {"I", kRegI},     {"R", kRegR},
}};

inline constexpr std::array<Z80ConditionName, 8> kZ80ConditionNames = {{
    {"NZ", kCondNZ}, {"Z", kCondZ}, {"NC", kCondNC}, {"C", kCondC},
    {"PO", kCondPO}, {"PE", kCondPE}, {"P", kCondP}, {"M", kCondM},
}};

inline constexpr std::array<Z80FixedOpcode, 34> kZ80FixedOpcodes = {{
    {"CCF",  0x00, 0x3F}, {"CPD",  0xED, 0xA9}, {"CPDR", 0xED, 0xB9}, {"CPI",  0xED, 0xA1},
    {"CPIR", 0xED, 0xB1}, {"CPL",  0x00, 0x2F}, {"DAA",  0x00, 0x27}, {"DI",   0x00, 0xF3},
    {"EI",   0x00, 0xFB}, {"EXX",  0x00, 0xD9}, {"HALT", 0x00, 0x76}, {"IND",  0xED, 0xAA},
    {"INDR", 0xED, 0xBA}, {"INI",  0xED, 0xA2}, {"INIR", 0xED, 0xB2}, {"LDD",  0xED, 0xA8},
    {"LDDR", 0xED, 0xB8}, {"LDI",  0xED, 0xA0}, {"LDIR", 0xED, 0xB0}, {"NEG",  0xED, 0x44},
    {"NOP",  0x00, 0x00}, {"OTDR", 0xED, 0xBB}, {"OTIR", 0xED, 0xB3}, {"OUTD", 0xED, 0xAB},
    {"OUTI", 0xED, 0xA3}, {"RETI", 0xED, 0x4D}, {"RETN", 0xED, 0x45}, {"RLA",  0x00, 0x17},
    {"RLCA", 0x00, 0x07}, {"RLD",  0xED, 0x6F}, {"RRA",  0x00, 0x1F}, {"RRCA", 0x00, 0x0F},
    {"RRD",  0xED, 0x67}, {"SCF",  0x00, 0x37},
}};

inline constexpr std::array<Z80ALUOpcode, 8> kZ80ALUOpcodes = {{
    {"ADD", 0x80, 0xC6, true,  0x09, false},
    {"ADC", 0x88, 0xCE, true,  0x4A, true},
    {"SUB", 0x90, 0xD6, false, 0x00, false},
    {"SBC", 0x98, 0xDE, true,  0x42, true},
    {"AND", 0xA0, 0xE6, false, 0x00, false},
    {"XOR", 0xA8, 0xEE, false, 0x00, false},
    {"OR",  0xB0, 0xF6, false, 0x00, false},
    {"CP",  0xB8, 0xFE, false, 0x00, false},
}};

inline constexpr std::array<Z80CBOpcode, 8> kZ80ShiftOpcodes = {{
    {"RLC", 0x00, false}, {"RRC", 0x08, false}, {"RL",  0x10, false}, {"RR",  0x18, false},
    {"SLA", 0x20, false}, {"SRA", 0x28, false}, {"SLL", 0x30, true},  {"SRL", 0x38, false},
}};

inline constexpr std::array<Z80CBOpcode, 3> kZ80BitOpcodes = {{
    {"BIT", 0x40, false}, {"RES", 0x80, false}, {"SET", 0xC0, false},
}};

inline constexpr std::array<Z80WordTransfer, 7> kZ80WordTransfers = {{
    {kRegA,  0x00, 0x32, 0x3A}, {kRegBC, 0xED, 0x43, 0x4B}, {kRegDE, 0xED, 0x53, 0x5B},
    {kRegHL, 0x00, 0x22, 0x2A}, {kRegIX, 0xDD, 0x22, 0x2A}, {kRegIY, 0xFD, 0x22, 0x2A},
    {kRegSP, 0xED, 0x73, 0x7B},
}};
// clang-format on

} // namespace tolz80
