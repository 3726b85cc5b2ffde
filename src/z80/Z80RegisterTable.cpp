/*
 * Maps each Z80 register to a row holding its id, its text name, a bit width and a pair of
 * functions that read and write it on a Z80 object. Callers get a row by number or by name, or
 * take the whole table, then pass their own CPU to the row's functions; the table holds no CPU
 * state. Values travel as uint32_t both ways, and each setter narrows or rejects them itself,
 * without reporting which it did. Row order matters, since a register number is used directly as
 * an array index.
 */
#include "z80/Z80RegisterTable.h"

#include <algorithm>

#include "foundation/KeyedTable.h"
#include "z80/Z80.h"

namespace tolz80
{

namespace
{

// A register pair by its place in the register file.
template <int Pair> constexpr Z80RegisterRow PairRow(Z80Register id, std::string_view name)
{
    // Pair is a template argument, so the lambdas need no capture. Writes keep the low 16 bits:
    // 0x12345 is stored as 0x2345.
    return {id,
            name,
            16,
            [](const Z80& cpu) -> uint32_t { return cpu.Pair(Pair); },
            [](Z80& cpu, uint32_t value) { cpu.SetPair(Pair, static_cast<uint16_t>(value)); },
            true};
}

// A flip-flop: only 0 and 1 are taken.
template <bool Z80Registers::*Flag>
constexpr Z80RegisterRow FlipFlopRow(Z80Register id, std::string_view name)
{
    return {id,
            name,
            1,
            [](const Z80& cpu) -> uint32_t { return cpu.*Flag ? 1 : 0; },
            [](Z80& cpu, uint32_t value)
            {
                // The range test sees only the low byte, so 2 leaves the flag unchanged, while 256
                // narrows to 0 and clears it.
                const auto byte = static_cast<uint8_t>(value);
                if (byte <= 1)
                    cpu.*Flag = byte == 1;
            },
            true};
}

// A status flag: any value with a non-zero low word sets it.
template <bool Z80Registers::*Flag>
constexpr Z80RegisterRow StatusRow(Z80Register id, std::string_view name)
{
    // Unlike a flip-flop row, 2 sets the flag here instead of being ignored; 0x10000 has a zero
    // low word and clears it.
    return {id,
            name,
            1,
            [](const Z80& cpu) -> uint32_t { return cpu.*Flag ? 1 : 0; },
            [](Z80& cpu, uint32_t value) { cpu.*Flag = static_cast<uint16_t>(value) != 0; },
            true};
}

// Setter for rows computed from other state on reading. With IM 2, I = 0x12 and a bus byte of
// 0x34, intvec reads 0x1234, so there is no single field to write back.
void IgnoreWrite(Z80& /*cpu*/, uint32_t /*value*/) {}

// clang-format off
constexpr std::array<Z80RegisterRow, kZ80RegisterCount> kRegisters = {{
    {Z80Register::pc, "pc", 16,
     [](const Z80& cpu) -> uint32_t { return cpu.PC; },
     [](Z80& cpu, uint32_t value) { cpu.PC = static_cast<uint16_t>(value); }, true},
    PairRow<PairSP>(Z80Register::sp, "sp"),
    PairRow<PairAF>(Z80Register::af, "af"),
    PairRow<PairBC>(Z80Register::bc, "bc"),
    PairRow<PairDE>(Z80Register::de, "de"),
    PairRow<PairHL>(Z80Register::hl, "hl"),
    PairRow<PairAF2>(Z80Register::af2, "af'"),
    PairRow<PairBC2>(Z80Register::bc2, "bc'"),
    PairRow<PairDE2>(Z80Register::de2, "de'"),
    PairRow<PairHL2>(Z80Register::hl2, "hl'"),
    PairRow<PairIX>(Z80Register::ix, "ix"),
    PairRow<PairIY>(Z80Register::iy, "iy"),
    {Z80Register::i, "i", 8,
     [](const Z80& cpu) -> uint32_t { return cpu.I; },
     [](Z80& cpu, uint32_t value) { cpu.I = static_cast<uint8_t>(value); }, true},
    // Bit 7 of what a program sees is kept apart from the counting bits, as LD R,A keeps it.
    {Z80Register::r, "r", 8,
     [](const Z80& cpu) -> uint32_t { return cpu.VisibleR(); },
     [](Z80& cpu, uint32_t value) { cpu.SetVisibleR(static_cast<uint8_t>(value)); }, true},
    {Z80Register::im, "im", 2,
     [](const Z80& cpu) -> uint32_t { return cpu.IM; },
     [](Z80& cpu, uint32_t value)
     {
         // Narrowing comes first, so 258 selects mode 2, whereas 3 leaves the current mode in
         // place.
         const auto mode = static_cast<uint8_t>(value);
         if (mode <= 2)
             cpu.IM = mode;
     }, true},
    PairRow<PairWZ>(Z80Register::wz, "wz"),
    {Z80Register::intvec, "intvec", 16,
     [](const Z80& cpu) -> uint32_t
     { return cpu.IM == 2 ? (uint32_t{cpu.I} << 8) | cpu.interruptBusByte : 0x38; },
     IgnoreWrite, false},
    {Z80Register::affectedflags, "affectedflags", 8,
     [](const Z80& cpu) -> uint32_t { return cpu.lastInstructionSetFlags ? cpu.F() : 0; },
     IgnoreWrite, false},
    FlipFlopRow<&Z80Registers::IFF1>(Z80Register::iff1, "iff1"),
    FlipFlopRow<&Z80Registers::IFF2>(Z80Register::iff2, "iff2"),
    StatusRow<&Z80Registers::halted>(Z80Register::halted, "halted"),
    StatusRow<&Z80Registers::postEI>(Z80Register::postei, "postei"),
}};
// clang-format on

static_assert(IsKeyedByPosition(kRegisters), "row n must describe register n");

} // namespace

const std::array<Z80RegisterRow, kZ80RegisterCount>& GetZ80RegisterTable()
{
    return kRegisters;
}

// Yields nullptr for an index past the last row. The rows are static constants, so a returned
// pointer stays valid for the whole run.
const Z80RegisterRow* FindZ80Register(uint32_t index)
{
    return index < kRegisters.size() ? &kRegisters[index] : nullptr;
}

// Matches the exact, case-sensitive spelling: "af'" finds the alternate pair, "AF" finds nothing
// and gives nullptr.
const Z80RegisterRow* FindZ80Register(std::string_view name)
{
    const auto found = std::find_if(kRegisters.begin(), kRegisters.end(),
                                    [name](const Z80RegisterRow& row) { return row.name == name; });
    return found != kRegisters.end() ? &*found : nullptr;
}

} // namespace tolz80
