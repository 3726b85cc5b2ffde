// Loads, exchanges, arithmetic, the instructions without operands and the data
// pseudo-instructions.
//
// |  ld r,r'           01rrrsss             |  ld r,n              00rrr110 n        |
// |  ld r,(ix+d)       DD 01rrr110 d        |  ld (ix+d),n         DD 36 d n         |
// |  ld rr,nn          00pp0001 nn          |  ld rr,(nn)  HL: 2A, others ED 01pp1011|
// |  ld (nn),rr  HL: 22, others ED 01pp0011 |  ld a,(nn) 3A; ld (nn),a 32          |
// |  alu a,r           10aaarrr             |  alu a,n             11aaa110 n        |
// |  add hl,rr         00pp1001             |  adc/sbc hl,rr       ED 01pp1010/0010  |
// |  inc/dec r         00rrr100/101         |  inc/dec rr          00pp0011/1011     |
//
// With an index register the prefix (DD for IX, FD for IY) comes first; a displacement byte
// follows the opcode, and an immediate byte follows the displacement.

#include "assembler/Z80Instruction.h"

#include "assembler/Z80OperandRules.h"

namespace tolz80
{

using namespace operandrules;

// Adds DD or FD when the operand involves IX or IY and nothing otherwise, so callers invoke it
// unconditionally before the opcode.
void Z80Instruction::EmitPrefix(const Operand& operand)
{
    if (const uint8_t prefix = IndexPrefix(operand); prefix != 0)
        Emit(prefix);
}

// Only (IX+d) and (IY+d) produce a byte here; index halves and plain IX or IY carry a prefix but
// no displacement. A negative distance is stored in two's complement, so -1 becomes FF.
void Z80Instruction::EmitDisplacement(const Operand& operand)
{
    if (IsIndexedMemory(operand))
        Emit(static_cast<uint8_t>(operand.displacement));
}

// Reads no operands: the table row alone determines the bytes, and a zero prefix means a
// single-byte instruction.
void Z80Instruction::EncodeFixed(uint32_t row)
{
    const Z80FixedOpcode& fixed = kZ80FixedOpcodes[row];
    if (fixed.prefix != 0)
        Emit(fixed.prefix);
    Emit(fixed.opcode);
}

// --- Arithmetic ----------------------------------------------------------------------------------

void Z80Instruction::EncodeALUOperation(uint32_t row)
{
    const Z80ALUOpcode& alu = kZ80ALUOpcodes[row];
    // Rows with aFirst spell out the destination, as in ADD A,B; the others go straight to their
    // source operand.
    if (alu.aFirst)
    {
        const Operand& first = RequireOperand();
        if (IsRegister(first, kRegA))
        {
            RequireComma();
        }
        else if (alu.wideBase != 0 && IsHLFamily(first))
        {
            // A nonzero wideBase marks an operation with a 16-bit form. The destination has
            // already been consumed, so it is handed over and the callee continues at the comma.
            Encode16BitArithmetic(alu, first);
            return;
        }
        else
        {
            Fail(kExpectedRegisterAHLIXIY);
        }
    }
    EncodeALUSource(alu);
}

// Expects the cursor on the source operand. The register code sits in the low three bits and the
// displacement follows the opcode, so SUB (IX+5) becomes DD 96 05.
void Z80Instruction::EncodeALUSource(const Z80ALUOpcode& alu)
{
    const Operand& source = RequireOperand();
    if (Is8Bit(source))
    {
        EmitPrefix(source);
        Emit(static_cast<uint8_t>(alu.registerBase | RegisterField(source)));
        EmitDisplacement(source);
        return;
    }
    Emit(alu.immediateOpcode);
    EmitByte(source);
}

// Called with the destination already read; takes the comma and the source pair itself.
void Z80Instruction::Encode16BitArithmetic(const Z80ALUOpcode& alu, const Operand& destination)
{
    // ADC and SBC are already ED-prefixed and exist for HL only, whereas ADD reaches IX and IY
    // through DD or FD.
    if (alu.wideED && !IsRegister(destination, kRegHL))
        Fail(kNoIXIYVersion);
    RequireComma();
    const Operand& source = RequireOperand();
    if (source.kind != kRegister)
        Fail(kExpectedRegister);
    if (!IsPair(source))
        Fail(kInvalidRegister);
    // HL, IX and IY share one pair code, and the prefix decides which of them it means for both
    // operands. ADD IX,HL would therefore come out as ADD IX,IX, so the source must be the
    // destination itself or a pair outside this family.
    if (IsHLFamily(source) && source.value != destination.value)
        Fail(kInvalidMix);
    // For the ED forms the destination is HL by now, so this adds nothing and ED is never preceded
    // by an index prefix.
    EmitPrefix(destination);
    if (alu.wideED)
        Emit(0xED);
    // With DE the pair bits are 0x10: ADD HL,DE gives 19, SBC HL,DE gives ED 52.
    Emit(static_cast<uint8_t>(alu.wideBase | PairField(source)));
}

void Z80Instruction::EncodeIncDec(uint32_t row)
{
    const bool dec = row != 0;
    const Operand& operand = RequireOperand();
    if (Is8Bit(operand))
    {
        EmitPrefix(operand);
        // The register code goes into bits 3 to 5 here, not the low bits: DEC A is 0x05 | 7 << 3 =
        // 3D.
        Emit(static_cast<uint8_t>((dec ? 0x05 : 0x04) | RegisterField(operand) << 3));
        EmitDisplacement(operand);
        return;
    }
    if (!IsPair(operand))
        Fail(kExpectedRegisterAHLIXIY);
    EmitPrefix(operand);
    // PairField comes already shifted into bits 4 and 5, unlike RegisterField: DEC DE is 0x0B |
    // 0x10 = 1B.
    Emit(static_cast<uint8_t>((dec ? 0x0B : 0x03) | PairField(operand)));
}

// --- LD ------------------------------------------------------------------------------------------

void Z80Instruction::EncodeLD(uint32_t /*row*/)
{
    const Operand& destination = RequireOperand();
    if (destination.kind != kAddress && destination.kind != kRegister)
        Fail(kSyntaxError);
    RequireComma();
    const Operand& source = RequireOperand();

    if (destination.kind == kAddress)
    {
        // ld (nn),r: A and the register pairs.
        const Z80WordTransfer* store = FindWordTransfer(source);
        // Null also covers a source that is no register at all, so storing a constant directly to
        // an address is refused here.
        if (store == nullptr)
            Fail(kInvalidRegister);
        EmitWordTransfer(store->prefix, store->store, destination);
        return;
    }

    switch (source.kind)
    {
    case kRegister:
        EncodeLDRegister(destination, source);
        return;
    case kNumber:
    case kString:
        EncodeLDValue(destination, source);
        return;
    case kAddress:
    {
        // ld r,(nn): A and the register pairs.
        const Z80WordTransfer* load = FindWordTransfer(destination);
        if (load == nullptr)
            Fail(kSyntaxError);
        EmitWordTransfer(load->prefix, load->load, source);
        return;
    }
    default:
        Fail(kSyntaxError);
    }
}

const Z80WordTransfer* Z80Instruction::FindWordTransfer(const Operand& operand)
{
    // The kind must be checked first, because value holds a register id only for registers; a
    // plain number could equal one by chance.
    if (operand.kind != kRegister)
        return nullptr;
    for (const Z80WordTransfer& row : kZ80WordTransfers)
    {
        if (row.id == operand.value)
            return &row;
    }
    return nullptr;
}

// The prefix comes from the table rather than EmitPrefix, since BC, DE and SP need ED here: LD
// BC,(1234h) is ED 4B 34 12, while LD HL,(1234h) is 2A 34 12.
void Z80Instruction::EmitWordTransfer(uint8_t prefix, uint8_t opcode, const Operand& address)
{
    if (prefix != 0)
        Emit(prefix);
    Emit(opcode);
    EmitWord(address);
}

// The special pairings are tried around the general 01rrrsss form, because I, R, (BC), (DE) and SP
// have no three-bit register code.
void Z80Instruction::EncodeLDRegister(const Operand& destination, const Operand& source)
{
    if (IsRegister(source, kRegA) &&
        (IsRegister(destination, kRegI) || IsRegister(destination, kRegR)))
    {
        Emit(0xED);
        Emit(IsRegister(destination, kRegI) ? 0x47 : 0x4F);
        return;
    }
    if (Is8Bit(destination))
    {
        if (IsRegister(destination, kRegA))
        {
            // These A-only sources must be caught before the general form below.
            if (IsRegister(source, kRegI) || IsRegister(source, kRegR))
            {
                Emit(0xED);
                Emit(IsRegister(source, kRegI) ? 0x57 : 0x5F);
                return;
            }
            if (IsRegister(source, kRegIndBC) || IsRegister(source, kRegIndDE))
            {
                Emit(IsRegister(source, kRegIndBC) ? 0x0A : 0x1A);
                return;
            }
        }
        if (!Is8Bit(source))
            Fail(kSyntaxError);
        const uint8_t destination_prefix = IndexPrefix(destination);
        const uint8_t source_prefix = IndexPrefix(source);
        const bool index_half = IsIndexHalf(destination) || IsIndexHalf(source);
        // Two index families, an index half beside memory, memory on both sides (the HALT
        // opcode), or H/L beside an index half (which would name the half itself): no Z80
        // instruction says any of these.
        const bool plain_h_or_l = IsRegister(destination, kRegH) ||
                                  IsRegister(destination, kRegL) || IsRegister(source, kRegH) ||
                                  IsRegister(source, kRegL);
        // One prefix governs the whole instruction. LD H,IXL would become DD 65, which the
        // processor reads as LD IXH,IXL. LD H,(IX+1) passes, because beside indexed memory H keeps
        // its plain meaning.
        if ((destination_prefix != 0 && source_prefix != 0 &&
             destination_prefix != source_prefix) ||
            (index_half && (IsMemory(destination) || IsMemory(source))) ||
            (IsMemory(destination) && IsMemory(source)) || (index_half && plain_h_or_l))
            Fail(kInvalidMix);
        // After the check above at most one index family is left. If neither operand is indexed,
        // the source is chosen and neither helper emits anything.
        const Operand& indexed = destination_prefix != 0 ? destination : source;
        EmitPrefix(indexed);
        // LD B,(IX+3) gives 0x40 | 0 << 3 | 6 = 46, so the bytes are DD 46 03.
        Emit(static_cast<uint8_t>(0x40 | RegisterField(destination) << 3 | RegisterField(source)));
        EmitDisplacement(indexed);
        return;
    }
    if ((IsRegister(destination, kRegIndBC) || IsRegister(destination, kRegIndDE)) &&
        IsRegister(source, kRegA))
    {
        Emit(IsRegister(destination, kRegIndBC) ? 0x02 : 0x12);
        return;
    }
    if (IsRegister(destination, kRegSP) && IsHLFamily(source))
    {
        EmitPrefix(source);
        Emit(0xF9);
        return;
    }
    // Pair-to-pair loads such as LD BC,DE end here, as the Z80 has none apart from those into SP.
    Fail(kSyntaxError);
}

void Z80Instruction::EncodeLDValue(const Operand& destination, const Operand& source)
{
    // Memory has its own branch because the displacement must precede the immediate: LD (IX+5),7
    // is DD 36 05 07.
    if (IsMemory(destination))
    {
        EmitPrefix(destination);
        Emit(0x36);
        EmitDisplacement(destination);
        EmitByte(source);
        return;
    }
    if (IsPlain8Bit(destination) || IsIndexHalf(destination))
    {
        EmitPrefix(destination);
        // LD C,n is 0x06 | 1 << 3 = 0E, followed by the value.
        Emit(static_cast<uint8_t>(0x06 | RegisterField(destination) << 3));
        EmitByte(source);
        return;
    }
    if (IsPair(destination))
    {
        EmitPrefix(destination);
        Emit(static_cast<uint8_t>(0x01 | PairField(destination)));
        EmitWord(source);
        return;
    }
    Fail(kSyntaxError);
}

// --- EX ------------------------------------------------------------------------------------------

void Z80Instruction::EncodeEX(uint32_t /*row*/)
{
    const Operand& first = RequireOperand();
    RequireComma();
    const Operand& second = RequireOperand();
    if (IsRegister(first, kRegIndSP) && IsHLFamily(second))
    {
        EmitPrefix(second);
        Emit(0xE3);
        return;
    }
    // Both spellings of the second operand, AF and AF', select the same exchange.
    if (IsRegister(first, kRegAF) && (IsRegister(second, kRegAF) || IsRegister(second, kRegAF2)))
    {
        Emit(0x08);
        return;
    }
    // The order is fixed: EX HL,DE is refused, and so is EX DE,IX, since an index prefix does not
    // change what EB exchanges.
    if (IsRegister(first, kRegDE) && IsRegister(second, kRegHL))
    {
        Emit(0xEB);
        return;
    }
    Fail(kExpectedRegister);
}

// --- Data ----------------------------------------------------------------------------------------

void Z80Instruction::EncodeData(uint32_t row)
{
    const bool words = row != 0;
    // A bare pseudo-instruction still reserves one zeroed element: one byte, or two for words.
    if (m_operands.empty())
    {
        m_output.assign(words ? 2 : 1, 0x00);
        return;
    }
    while (const Operand* operand = NextOperand())
    {
        // Commas are only skipped; this loop does not check that they separate the values.
        if (operand->kind == kComma)
            continue;
        if (operand->kind == kNumber)
        {
            if (words)
                EmitWord(*operand);
            else
                EmitByte(*operand);
        }
        else if (operand->kind == kString)
        {
            // Each character as written; as words, the high byte is the character's sign.
            for (const char c : operand->text)
            {
                // The character is the low byte, so as words 41 becomes 41 00 and E9 becomes E9
                // FF.
                Emit(static_cast<uint8_t>(c));
                if (words)
                    Emit(static_cast<uint8_t>(c) >= 0x80 ? 0xFF : 0x00);
            }
        }
        else
        {
            Fail(kExpectedConstant);
        }
    }
}

void Z80Instruction::EncodeDS(uint32_t /*row*/)
{
    const Operand& size = RequireOperand();
    if (size.kind != kNumber)
        Fail(kExpectedConstant);
    // A block's size must be known in the first pass already.
    if (m_unresolved)
        Fail(kUndefinedSymbol);
    uint8_t fill = 0;
    // The fill value is optional and defaults to zero.
    if (PeekOperand() != nullptr)
    {
        RequireComma();
        const Operand& value = RequireOperand();
        if (value.kind != kNumber)
            Fail(kExpectedConstant);
        // Values are kept as their low 16 bits, so a fill of -1 arrives as 65535 and is refused;
        // 0xFF has to be written instead.
        if (value.value > 0xFF)
            Fail(kExpected8BitValue);
        fill = static_cast<uint8_t>(value.value);
    }
    // Replaces the whole output instead of appending: DS 3,0xFF yields FF FF FF, and a size of 0
    // yields no bytes.
    m_output.assign(static_cast<size_t>(size.value & 0xFFFF), fill);
}

} // namespace tolz80
