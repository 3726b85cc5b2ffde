#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolz80
{

class Z80;

// The registers that the debugger, the state dump and scripts reach by number. The numbers are
// fixed: scripts and the debugger's names refer to them.
enum class Z80Register : uint32_t
{
    pc = 0,
    sp = 1,
    af = 2,
    bc = 3,
    de = 4,
    hl = 5,
    af2 = 6,
    bc2 = 7,
    de2 = 8,
    hl2 = 9,
    ix = 10,
    iy = 11,
    i = 12,
    r = 13,
    im = 14,
    wz = 15,
    intvec = 16,        // where an interrupt would go: I * 256 + the bus byte in IM 2, else 0x38
    affectedflags = 17, // F when the last instruction set the flags, else 0
    iff1 = 18,
    iff2 = 19,
    halted = 20,
    postei = 21,
};

inline constexpr size_t kZ80RegisterCount = 22;

// One register: its lower-case name, its width in bits, how it is read, and how a written value
// is taken (only the low bits of the width; a value a register cannot hold, such as IM 3 or
// IFF1 2, leaves it as it was). Rows that cannot be written ignore set.
struct Z80RegisterRow
{
    Z80Register id;
    std::string_view name;
    uint32_t width;
    uint32_t (*get)(const Z80& cpu);
    void (*set)(Z80& cpu, uint32_t value);
    bool writable;
};

// The rows in number order: row n is register n.
const std::array<Z80RegisterRow, kZ80RegisterCount>& GetZ80RegisterTable();

// The row of a register number; null for a number of kZ80RegisterCount or more.
const Z80RegisterRow* FindZ80Register(uint32_t index);
// The row of a name, matched exactly; null when no row has it.
const Z80RegisterRow* FindZ80Register(std::string_view name);

} // namespace tolz80
