#pragma once

// Statements of every encoded form, written out from the operand tables: every register, (HL),
// (IX+d) and (IY+d) with d of -128, -1, 0 and 127, immediate bytes -128, -1, 0 and 255, words 0,
// $1234 and $FFFF, and every condition. Each statement carries the text each peer assembler
// takes for it (empty where the peer refuses or mis-encodes the form) and where the program
// counter goes when the CPU runs it at $8000 with F = 0 (NZ, NC, PO and P hold).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace asmtest
{

// Where a statement run at $8000 leaves PC. The runner's registers: SP $9000 (the word there is
// $1234), HL $4000, IX $5000, IY $6000, BC $0201, A $55, F 0.
enum class Flow
{
    next,   // the statement's own end
    target, // the target given
    repeat, // a block instruction starting again at its own address
    halt,   // HALT: the CPU halts on its own opcode
};

struct GeneratedStatement
{
    std::string text;   // ours
    std::string pasmo;  // empty: pasmo refuses it, or encodes it otherwise
    std::string z80asm; // empty: z80asm refuses it, or encodes it otherwise
    Flow flow = Flow::next;
    uint16_t target = 0;
    int instructions = 1; // a PUSH or POP list is several
};

inline constexpr uint16_t kRunAddress = 0x8000;
inline constexpr uint16_t kRunReturnAddress = 0x1234;
inline constexpr uint16_t kRunHL = 0x4000;
inline constexpr uint16_t kRunIX = 0x5000;
inline constexpr uint16_t kRunIY = 0x6000;

std::vector<GeneratedStatement> GenerateStatements();

} // namespace asmtest
