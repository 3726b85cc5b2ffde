// Jumps, calls and returns, the stack, input and output, the interrupt mode, and the CB-prefixed
// shifts, rotates and bit operations.
//
// |  jp/call nn      C3/CD nn            |  jp/call cc,nn    11ccc010/11ccc100 nn  |
// |  jp (hl)         E9 (DD/FD E9)       |  ret / ret cc     C9 / 11ccc000         |
// |  jr e / djnz e   18 e / 10 e         |  jr cc,e          001cc000 e (NZ Z NC C)|
// |  rst p           11ppp111            |  im 0/1/2         ED 46/56/5E           |
// |  push/pop qq     11qq0101/11qq0001   |  in a,(n) DB n    |  out (n),a D3 n      |
// |  in r,(c)        ED 01rrr000         |  out (c),r        ED 01rrr001           |
// |  rot r           CB 00ooorrr         |  bit/res/set b,r  CB 01/10/11 bbb rrr   |
// |  rot (ix+d)      DD CB d 00ooo110    |  rot (ix+d),r     DD CB d 00ooorrr      |
//
// The relative distance e is target - (address + 2) taken modulo 65536 as a signed 16-bit value;
// it must fit a signed byte.

#include "assembler/Z80Instruction.h"

#include "assembler/Z80OperandRules.h"

namespace tolz80
{

using namespace operandrules;

namespace
{

constexpr uint8_t kUndocumentedIn = 0x70;  // ED 70: in (c) / in f,(c)
constexpr uint8_t kUndocumentedOut = 0x71; // ED 71: out (c),0
constexpr int32_t kRestartMask = 0x38;

} // namespace

// --- Jumps, calls and returns --------------------------------------------------------------------

void Z80Instruction::EncodeJumpCall(uint32_t row)
{
    const bool call = row != 0;
    const Operand& target = RequireOperand();
    if (IsCondition(target))
    {
        RequireComma();
        const Operand& address = RequireOperand();
        if (address.kind != kNumber)
            Fail(kExpectedConstant);
        Emit(static_cast<uint8_t>((call ? 0xC4 : 0xC2) | ConditionCode(target) << 3));
        EmitWord(address);
        return;
    }
    if (!call && target.kind == kRegister)
    {
        if (!IsRegister(target, kRegIndHL) && !IsIndexedMemory(target))
            Fail(kInvalidRegister);
        if (target.hasDisplacement)
            Fail(kUnexpectedParameter);
        EmitPrefix(target);
        Emit(0xE9);
        return;
    }
    if (target.kind != kNumber)
        Fail(kSyntaxError);
    Emit(call ? 0xCD : 0xC3);
    EmitWord(target);
}

void Z80Instruction::EncodeRelativeJump(uint32_t row)
{
    const bool djnz = row != 0;
    if (PeekOperand() == nullptr)
        Fail(kInsufficientOperands);
    const Operand& first = *PeekOperand();
    if (djnz)
    {
        Emit(0x10);
        EmitRelativeTarget();
        return;
    }
    if (first.kind == kNumber)
    {
        Emit(0x18);
        EmitRelativeTarget();
        return;
    }
    if (!IsCondition(first))
        Fail(kSyntaxError);
    NextOperand();
    RequireComma();
    const int32_t code = ConditionCode(first);
    if (code > kCondC)
        Fail(kInvalidCondition);
    Emit(static_cast<uint8_t>(0x20 | code << 3));
    EmitRelativeTarget();
}

void Z80Instruction::EmitRelativeTarget()
{
    const Operand& target = RequireOperand();
    if (target.kind != kNumber)
        Fail(kExpectedConstant);
    if (m_unresolved)
    {
        Emit(0x00);
        return;
    }
    const auto distance =
        static_cast<int16_t>(static_cast<uint16_t>(target.value - (m_address + 2)));
    if (distance < -128 || distance > 127)
        Fail(kDisplacementOutOfRange);
    Emit(static_cast<uint8_t>(distance));
}

void Z80Instruction::EncodeRET(uint32_t /*row*/)
{
    const Operand* condition = NextOperand();
    if (condition == nullptr)
    {
        Emit(0xC9);
        return;
    }
    if (!IsCondition(*condition))
        Fail(kSyntaxError);
    Emit(static_cast<uint8_t>(0xC0 | ConditionCode(*condition) << 3));
}

void Z80Instruction::EncodeRST(uint32_t /*row*/)
{
    const Operand& target = RequireOperand();
    if (target.kind != kNumber)
        Fail(kExpectedConstant);
    if ((target.value & ~kRestartMask) != 0)
        Fail(kConstantOutOfRange);
    Emit(static_cast<uint8_t>(0xC7 | target.value));
}

void Z80Instruction::EncodeIM(uint32_t /*row*/)
{
    static constexpr uint8_t kModes[] = {0x46, 0x56, 0x5E};
    const Operand& mode = RequireOperand();
    if (mode.kind != kNumber)
        Fail(kExpectedConstant);
    if (mode.value > 2)
        Fail(kConstantOutOfRange);
    Emit(0xED);
    Emit(kModes[mode.value]);
}

// --- Stack ---------------------------------------------------------------------------------------

void Z80Instruction::EncodePushPop(uint32_t row)
{
    const uint8_t base = row == 0 ? 0xC5 : 0xC1;
    if (PeekOperand() == nullptr)
        Fail(kInsufficientOperands);
    while (const Operand* operand = NextOperand())
    {
        if (operand->kind != kRegister)
            Fail(kExpectedRegister);
        uint8_t field = 0;
        if (IsRegister(*operand, kRegAF))
            field = 0x30;
        else if (IsPair(*operand) && !IsRegister(*operand, kRegSP))
            field = PairField(*operand);
        else
            Fail(kInvalidRegister);
        EmitPrefix(*operand);
        Emit(static_cast<uint8_t>(base | field));
    }
    if (row == 0)
        m_savedPushList = m_operands;
}

void Z80Instruction::EncodePopAuto(uint32_t /*row*/)
{
    if (m_savedPushList.empty())
        Fail(kNoPush);
    m_operands.assign(m_savedPushList.rbegin(), m_savedPushList.rend());
    m_savedPushList.clear();
    m_operandCursor = 0;
    EncodePushPop(1);
}

// --- Input and output ----------------------------------------------------------------------------

void Z80Instruction::EncodeIN(uint32_t /*row*/)
{
    const Operand& destination = RequireOperand();
    if (m_operands.size() == 1 && IsRegister(destination, kRegIndC))
    {
        Emit(0xED);
        Emit(kUndocumentedIn);
        m_undocumented = true;
        return;
    }
    if (destination.kind != kRegister)
        Fail(kExpectedRegister);
    RequireComma();
    const Operand& source = RequireOperand();
    if (IsRegister(destination, kRegA) && source.kind == kAddress)
    {
        if (source.value > 0xFF)
            Fail(kConstantOutOfRange);
        Emit(0xDB);
        Emit(static_cast<uint8_t>(source.value));
        return;
    }
    const bool flags = IsRegister(destination, kRegF);
    if (!IsPlain8Bit(destination) && !flags)
        Fail(kExpectedRegister);
    if (!IsRegister(source, kRegIndC))
        Fail(kSyntaxError);
    Emit(0xED);
    if (flags)
    {
        Emit(kUndocumentedIn);
        m_undocumented = true;
        return;
    }
    Emit(static_cast<uint8_t>(0x40 | RegisterField(destination) << 3));
}

void Z80Instruction::EncodeOUT(uint32_t /*row*/)
{
    const Operand& port = RequireOperand();
    RequireComma();
    const Operand& source = RequireOperand();
    if (port.kind == kAddress && IsRegister(source, kRegA))
    {
        if (port.value > 0xFF)
            Fail(kConstantOutOfRange);
        Emit(0xD3);
        Emit(static_cast<uint8_t>(port.value));
        return;
    }
    if (!IsRegister(port, kRegIndC))
        Fail(kSyntaxError);
    if (IsPlain8Bit(source))
    {
        Emit(0xED);
        Emit(static_cast<uint8_t>(0x41 | RegisterField(source) << 3));
        return;
    }
    if (IsRegister(source, kRegF))
        Fail(kInvalidRegister);
    if (source.kind != kNumber)
        Fail(kSyntaxError);
    if (source.value != 0)
        Fail(kConstantOutOfRange);
    Emit(0xED);
    Emit(kUndocumentedOut);
    m_undocumented = true;
}

// --- CB-prefixed ---------------------------------------------------------------------------------

uint8_t Z80Instruction::CopyRegisterField()
{
    const Operand& copy = RequireOperand();
    if (IsRegister(copy, kRegF))
        Fail(kInvalidRegister);
    if (!IsPlain8Bit(copy))
        Fail(kSyntaxError);
    return RegisterField(copy);
}

void Z80Instruction::EncodeShiftRotate(uint32_t row)
{
    const Z80CBOpcode& shift = kZ80ShiftOpcodes[row];
    if (shift.undocumented)
        m_undocumented = true;
    EncodeCBOperand(shift.base, true);
}

void Z80Instruction::EncodeBitOperation(uint32_t row)
{
    const Z80CBOpcode& operation = kZ80BitOpcodes[row];
    const Operand& bit = RequireOperand();
    if (bit.kind != kNumber)
        Fail(kExpectedConstant);
    if (bit.value > 7)
        Fail(kBitIndexOutOfRange);
    RequireComma();
    // BIT only reads, so it has no form that copies a result.
    const bool is_bit = &operation == &kZ80BitOpcodes[0];
    EncodeCBOperand(static_cast<uint8_t>(operation.base | bit.value << 3), !is_bit);
}

void Z80Instruction::EncodeCBOperand(uint8_t base, bool copying_allowed)
{
    const Operand& operand = RequireOperand();
    if (operand.kind != kRegister)
        Fail(kExpected8BitRegisterOrIndirect);
    // An index half here would be read as a displacement: DD CB takes (IX+d) only.
    if (!Is8Bit(operand) || IsIndexHalf(operand))
        Fail(kInvalidRegister);
    uint8_t field = RegisterField(operand);
    const Operand* next = PeekOperand();
    if (copying_allowed && next != nullptr && next->kind == kComma)
    {
        NextOperand();
        // The form that also copies the result into a register exists for (IX+d), (IY+d) only.
        if (!IsIndexedMemory(operand))
            Fail(kInvalidRegister);
        field = CopyRegisterField();
        m_undocumented = true;
    }
    EmitPrefix(operand);
    Emit(0xCB);
    EmitDisplacement(operand);
    Emit(static_cast<uint8_t>(base | field));
}

} // namespace tolz80
