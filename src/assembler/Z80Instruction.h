#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assembler/Z80EncodingTables.h"

namespace utils
{
class Evaluator;
}

namespace tolz80
{

// Encodes one assembler statement (a Z80 mnemonic with its operands, or one of the data
// pseudo-instructions BYTE/DB/DEFB/DEFM, WORD/DW/DEFW, DS and POPAUTO) into machine-code bytes,
// documented and undocumented forms alike.
//
// Operands are tokens: blanks end a token outside brackets and quotes, a comma is a token of its
// own, and an apostrophe after a letter or digit is an ordinary character (AF', 1'000). A token
// starting with "(" is an indirect operand in a Z80 instruction ((HL), (IX+d), (C), (nn)) but an
// ordinary expression after a pseudo-instruction. Values come from the evaluator the owner gives:
// numbers -32768..65535, bracketed addresses -32767..65535, displacements -128..127.
//
// While unresolved symbols are allowed (the first pass), an unknown name stands for 0, so the
// statement still gets its final length, and IsUnresolved() says it must be encoded again.
//
// Every failure is a Result code; nothing is thrown out of Assemble. After a failure the output is
// empty, both flags are false and the address is unchanged. The error column is the start of the
// token being read for operand-syntax failures, the mnemonic for an unknown one, and the end of
// the statement for failures of the encoding itself.
//
// Where the register rules would give bytes of another or a broken instruction, the statement is
// refused instead: memory on both sides of LD, or H/L with an index half ("Invalid mix of HL, IX,
// or IY"); an index half under a shift, rotate, BIT, RES or SET, and a three- or four-operand
// form whose memory operand is not (IX+d) or (IY+d) ("Invalid register").
class Z80Instruction
{
public:
    enum Result : int32_t
    {
        kOK = 0,
        kUnknownInstruction = 1,
        kExpectedRegisterA = 2,
        kExpectedComma = 3,
        kExpected8BitRegisterOrIndirect = 4,
        kExpectedClosingBracket = 5,
        kSyntaxError = 6,
        kInvalidIndex = 7,
        kIndexOutOfRange = 8,
        kUndefinedSymbol = 9,
        kConstantOutOfRange = 10,
        kExpectedRegisterAHLIXIY = 11,
        kExpected8BitValue = 12,
        kExpectedConstant = 13,
        kNoIXIYVersion = 14,
        kInvalidMix = 15,
        kBitIndexOutOfRange = 16,
        kUnexpectedParameter = 17,
        kDisplacementOutOfRange = 18,
        kInsufficientOperands = 19,
        kExpectedRegister = 20,
        kInvalidRegister = 21,
        kInvalidCondition = 22,
        kNoPush = 23,
        kMissingQuote = 24,
        kMissingInstruction = 25,
    };

    enum OperandKind : int32_t
    {
        kRegister = 1,
        kCondition = 2,
        kComma = 3,
        kNumber = 4,
        kAddress = 5, // a bracketed expression
        kString = 6,
    };

    struct Operand
    {
        int8_t displacement = 0;
        bool hasDisplacement = false;
        std::string_view text; // a string's characters between its quotes
        OperandKind kind = kNumber;
        int32_t value = 0; // register id, condition code, or the low 16 bits of a value
    };

    // The failure signal inside the encoder; Assemble catches every one.
    class asm_exception : public std::runtime_error
    {
    public:
        explicit asm_exception(int32_t code) : std::runtime_error(""), m_code(code) {}
        int32_t GetCode() const { return m_code; }

    private:
        int32_t m_code;
    };

    // The evaluator is not owned and must outlive the encoder.
    explicit Z80Instruction(utils::Evaluator* evaluator);

    // Encodes the statement (from the mnemonic to the end, without label or comment). 0 on
    // success, with the bytes in GetOutput() and the address advanced past them.
    int32_t Assemble(std::string_view statement);

    static std::string ResultText(int32_t code);

    int32_t GetResult() const { return m_result; }
    // "Unknown instruction: " and the mnemonic after result 1; otherwise empty.
    const std::string& GetResultText() const { return m_resultText; }
    size_t GetColumn() const { return m_tokenStart; }
    const std::vector<uint8_t>& GetOutput() const { return m_output; }
    bool IsUndocumented() const { return m_undocumented; }
    bool IsUnresolved() const { return m_unresolved; }
    // True when the last statement was a Z80 instruction, false for a pseudo-instruction.
    bool AreBracketsIndirect() const { return m_bracketsAreIndirect; }

    uint16_t GetAddress() const { return m_address; }
    void SetAddress(uint16_t address) { m_address = address; }
    bool GetAllowUnresolved() const { return m_allowUnresolved; }
    void SetAllowUnresolved(bool allow) { m_allowUnresolved = allow; }

private:
    struct MnemonicEntry
    {
        void (Z80Instruction::*encode)(uint32_t row);
        uint32_t row; // the row of the encoding's table, where it has one
        bool bracketsAreIndirect;
    };

    void BuildTables();
    void Reset();
    [[noreturn]] void Fail(int32_t code) const;

    // Statement syntax (Z80Instruction.cpp).
    std::string_view NextToken();
    void ParseOperands();
    Operand ParseIndirectOperand(std::string_view token);
    Operand ParseExpressionOperand(size_t start);
    // The value of an expression; an unknown symbol stands for 0 while that is allowed.
    bool EvaluateOperandText(std::string_view text, int64_t& value, bool& unknown);

    // Operand access and bytes.
    const Operand* NextOperand();
    const Operand* PeekOperand() const;
    const Operand& RequireOperand();
    void RequireComma();
    void EmitByte(const Operand& operand);
    void EmitWord(const Operand& operand);
    void Emit(uint8_t byte) { m_output.push_back(byte); }
    void EmitPrefix(const Operand& operand);
    void EmitDisplacement(const Operand& operand);
    int32_t StringValue(const Operand& operand) const;

    // Encodings (Z80InstructionLoads.cpp).
    void EncodeFixed(uint32_t row);
    void EncodeALUOperation(uint32_t row);
    void EncodeALUSource(const Z80ALUOpcode& alu);
    void Encode16BitArithmetic(const Z80ALUOpcode& alu, const Operand& destination);
    void EncodeIncDec(uint32_t row);
    void EncodeLD(uint32_t row);
    void EncodeLDRegister(const Operand& destination, const Operand& source);
    void EncodeLDValue(const Operand& destination, const Operand& source);
    static const Z80WordTransfer* FindWordTransfer(const Operand& operand);
    void EmitWordTransfer(uint8_t prefix, uint8_t opcode, const Operand& address);
    void EncodeEX(uint32_t row);
    // Row 0 bytes (BYTE, DB, DEFB, DEFM), row 1 words (WORD, DW, DEFW).
    void EncodeData(uint32_t row);
    void EncodeDS(uint32_t row);

    // Encodings (Z80InstructionFlow.cpp).
    void EncodeJumpCall(uint32_t row);
    void EncodeRelativeJump(uint32_t row);
    void EmitRelativeTarget();
    void EncodeRET(uint32_t row);
    void EncodeRST(uint32_t row);
    void EncodeIM(uint32_t row);
    void EncodePushPop(uint32_t row);
    void EncodePopAuto(uint32_t row);
    void EncodeIN(uint32_t row);
    void EncodeOUT(uint32_t row);
    void EncodeShiftRotate(uint32_t row);
    void EncodeBitOperation(uint32_t row);
    // The operand of a CB-prefixed operation, then prefix, CB, displacement and base | r; where
    // the copying form is allowed, a comma and a register after (IX+d)/(IY+d) select it.
    void EncodeCBOperand(uint8_t base, bool copying_allowed);
    // The copying register of the undocumented (IX+d)/(IY+d) forms: B, C, D, E, H, L or A.
    uint8_t CopyRegisterField();

    utils::Evaluator* m_evaluator;
    size_t m_scanPosition = 0;
    size_t m_tokenStart = 0;
    size_t m_tokenScanStart = 0; // the scan position before the last token's leading blanks
    std::vector<uint8_t> m_output;
    int32_t m_result = kOK;
    std::string m_resultText;
    std::unordered_map<std::string, MnemonicEntry> m_mnemonics;
    std::unordered_map<std::string, int32_t> m_registers;
    std::unordered_map<std::string, int32_t> m_conditions;
    std::string m_upper; // scratch for upper-cased lookups
    std::string_view m_statement;
    std::string_view m_mnemonic;
    std::vector<Operand> m_operands;
    std::vector<Operand> m_savedPushList;
    size_t m_operandCursor = 0;
    uint16_t m_address = 0;
    bool m_allowUnresolved = false;
    bool m_undocumented = false;
    bool m_unresolved = false;
    bool m_tablesBuilt = false;
    bool m_bracketsAreIndirect = true;
};

} // namespace tolz80
