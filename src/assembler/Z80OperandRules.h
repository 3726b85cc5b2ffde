#pragma once

#include <cstdint>

#include "assembler/Z80Instruction.h"

// The register rules every encoding shares: the 8-bit operand set and its r field, the register
// pairs' rp field, and which index register (if any) puts its prefix before the opcode.
namespace tolz80::operandrules
{

inline bool IsRegister(const Z80Instruction::Operand& operand, int32_t id)
{
    return operand.kind == Z80Instruction::kRegister && operand.value == id;
}

inline bool IsIndexHalf(const Z80Instruction::Operand& operand)
{
    return operand.kind == Z80Instruction::kRegister && operand.value >= kRegIXL &&
           operand.value <= kRegIYH;
}

// (HL), (IX+d) or (IY+d).
inline bool IsMemory(const Z80Instruction::Operand& operand)
{
    return operand.kind == Z80Instruction::kRegister &&
           (operand.value == kRegIndHL || operand.value == kRegIndIX || operand.value == kRegIndIY);
}

inline bool IsIndexedMemory(const Z80Instruction::Operand& operand)
{
    return IsRegister(operand, kRegIndIX) || IsRegister(operand, kRegIndIY);
}

// B, C, D, E, H, L, A.
inline bool IsPlain8Bit(const Z80Instruction::Operand& operand)
{
    return operand.kind == Z80Instruction::kRegister &&
           ((operand.value >= kRegB && operand.value <= kRegL) || operand.value == kRegA);
}

// B, C, D, E, H, L, A, the index halves and the memory operands.
inline bool Is8Bit(const Z80Instruction::Operand& operand)
{
    return IsPlain8Bit(operand) || IsIndexHalf(operand) || IsMemory(operand);
}

// The r field of an operand of the 8-bit set.
inline uint8_t RegisterField(const Z80Instruction::Operand& operand)
{
    switch (operand.value)
    {
    case kRegB:
        return 0;
    case kRegC:
        return 1;
    case kRegD:
        return 2;
    case kRegE:
        return 3;
    case kRegH:
    case kRegIXH:
    case kRegIYH:
        return 4;
    case kRegL:
    case kRegIXL:
    case kRegIYL:
        return 5;
    case kRegA:
        return 7;
    default:
        return 6; // (HL), (IX+d), (IY+d)
    }
}

// BC, DE, HL, SP, IX, IY.
inline bool IsPair(const Z80Instruction::Operand& operand)
{
    return operand.kind == Z80Instruction::kRegister &&
           (operand.value == kRegBC || operand.value == kRegDE || operand.value == kRegHL ||
            operand.value == kRegSP || operand.value == kRegIX || operand.value == kRegIY);
}

// HL, IX, IY.
inline bool IsHLFamily(const Z80Instruction::Operand& operand)
{
    return IsRegister(operand, kRegHL) || IsRegister(operand, kRegIX) ||
           IsRegister(operand, kRegIY);
}

// The rp field of BC, DE, HL (IX, IY), SP.
inline uint8_t PairField(const Z80Instruction::Operand& operand)
{
    switch (operand.value)
    {
    case kRegBC:
        return 0x00;
    case kRegDE:
        return 0x10;
    case kRegSP:
        return 0x30;
    default:
        return 0x20;
    }
}

// 0xDD for the IX family, 0xFD for the IY family, 0 otherwise.
inline uint8_t IndexPrefix(const Z80Instruction::Operand& operand)
{
    if (operand.kind != Z80Instruction::kRegister)
        return 0;
    switch (operand.value)
    {
    case kRegIX:
    case kRegIXH:
    case kRegIXL:
    case kRegIndIX:
        return 0xDD;
    case kRegIY:
    case kRegIYH:
    case kRegIYL:
    case kRegIndIY:
        return 0xFD;
    default:
        return 0;
    }
}

// A register written where a condition is expected: C is the carry condition.
inline bool IsCondition(const Z80Instruction::Operand& operand)
{
    return operand.kind == Z80Instruction::kCondition || IsRegister(operand, kRegC);
}

inline int32_t ConditionCode(const Z80Instruction::Operand& operand)
{
    return operand.kind == Z80Instruction::kCondition ? operand.value : kCondC;
}

} // namespace tolz80::operandrules
