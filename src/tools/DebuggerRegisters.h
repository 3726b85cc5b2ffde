#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The register names of the debugger: what "@name" reads in an expression, and the names the
// register functions of scripts and the assembler's SETREGISTER accept. Each row reads one of the
// host's 22 register indices (0 pc, 1 sp, 2 af, 3 bc, 4 de, 5 hl, 6-9 af' bc' de' hl', 10 ix,
// 11 iy, 12 i, 13 r, 14 im, 15 wz, 16 intvec, 17 affectedflags, 18 iff1, 19 iff2, 20 halted,
// 21 postei), masked to 16 bits and to the row's mask, then shifted right by the row's shift.
struct DebuggerRegister
{
    std::string_view name; // lower case, without "@"
    uint32_t index;
    uint16_t mask;
    uint8_t shift;

    int64_t ValueOf(int32_t register_value) const
    {
        return static_cast<int64_t>((static_cast<uint32_t>(register_value) & 0xFFFFu & mask) >>
                                    shift);
    }
};

// A condition on F: 1 when F AND mask is non-zero (0 for an inverse row), else the reverse.
struct DebuggerFlagCondition
{
    std::string_view name; // lower case, without "@"
    uint8_t mask;
    bool inverse;

    int64_t ValueOf(uint8_t f) const { return ((f & mask) != 0) != inverse ? 1 : 0; }
};

// clang-format off
inline constexpr std::array<DebuggerRegister, 42> kDebuggerRegisters = {{
    {"pc",  0, 0xFFFF, 0}, {"sp",  1, 0xFFFF, 0},
    {"af",  2, 0xFFFF, 0}, {"a",   2, 0xFF00, 8}, {"f",   2, 0x00FF, 0},
    {"bc",  3, 0xFFFF, 0}, {"b",   3, 0xFF00, 8}, {"c",   3, 0x00FF, 0},
    {"de",  4, 0xFFFF, 0}, {"d",   4, 0xFF00, 8}, {"e",   4, 0x00FF, 0},
    {"hl",  5, 0xFFFF, 0}, {"h",   5, 0xFF00, 8}, {"l",   5, 0x00FF, 0},
    {"af'", 6, 0xFFFF, 0}, {"a'",  6, 0xFF00, 8}, {"f'",  6, 0x00FF, 0},
    {"bc'", 7, 0xFFFF, 0}, {"b'",  7, 0xFF00, 8}, {"c'",  7, 0x00FF, 0},
    {"de'", 8, 0xFFFF, 0}, {"d'",  8, 0xFF00, 8}, {"e'",  8, 0x00FF, 0},
    {"hl'", 9, 0xFFFF, 0}, {"h'",  9, 0xFF00, 8}, {"l'",  9, 0x00FF, 0},
    {"ix", 10, 0xFFFF, 0}, {"ixh", 10, 0xFF00, 8}, {"ixl", 10, 0x00FF, 0},
    {"iy", 11, 0xFFFF, 0}, {"iyh", 11, 0xFF00, 8}, {"iyl", 11, 0x00FF, 0},
    {"i",  12, 0xFFFF, 0},
    {"r",  13, 0xFFFF, 0},
    {"im", 14, 0xFFFF, 0},
    {"wz", 15, 0xFFFF, 0},
    {"intvec",        16, 0xFFFF, 0},
    {"affectedflags", 17, 0xFFFF, 0},
    {"iff1",          18, 0xFFFF, 0},
    {"iff2",          19, 0xFFFF, 0},
    {"halted",        20, 0xFFFF, 0},
    {"postei",        21, 0xFFFF, 0},
}};

inline constexpr std::array<DebuggerFlagCondition, 16> kDebuggerFlagConditions = {{
    {"m",  0x80, false}, {"p",  0x80, true},
    {"z",  0x40, false}, {"nz", 0x40, true},
    {"5",  0x20, false}, {"n5", 0x20, true},
    {"h",  0x10, false}, {"nh", 0x10, true},
    {"3",  0x08, false}, {"n3", 0x08, true},
    {"pe", 0x04, false}, {"po", 0x04, true},
    {"n",  0x02, false}, {"nn", 0x02, true},
    {"c",  0x01, false}, {"nc", 0x01, true},
}};
// clang-format on

// Exact matches (case and length); null when the name is not in the table.
const DebuggerRegister* FindDebuggerRegister(std::string_view name);
const DebuggerFlagCondition* FindDebuggerFlagCondition(std::string_view name);
