#include "assembler/Z80Instruction.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AssemblerTestKit.h"

namespace
{

using tolz80::Z80Instruction;
using Bytes = std::vector<uint8_t>;

constexpr int kAnyColumn = -1;

struct Case
{
    const char* statement;
    int32_t result;
    Bytes bytes;
    bool undocumented = false;
    uint16_t address = 0x8000;
    int column = kAnyColumn;
};

void Check(const Case& c, bool allow_unresolved = false)
{
    SCOPED_TRACE(c.statement);
    asmtest::Encoder encoder;
    encoder.instruction.SetAllowUnresolved(allow_unresolved);
    const int32_t result = encoder.Encode(c.statement, c.address);
    const Z80Instruction& instruction = encoder.instruction;
    EXPECT_EQ(result, c.result) << Z80Instruction::ResultText(result);
    EXPECT_EQ(instruction.GetResult(), c.result);
    EXPECT_EQ(instruction.GetOutput(), c.bytes);
    EXPECT_EQ(instruction.IsUndocumented(), c.undocumented);
    if (c.column != kAnyColumn)
    {
        EXPECT_EQ(instruction.GetColumn(), static_cast<size_t>(c.column));
    }
    // A success moves the address past the bytes; a failure leaves it.
    const auto expected_address =
        static_cast<uint16_t>(c.address + (result == Z80Instruction::kOK ? c.bytes.size() : 0));
    EXPECT_EQ(instruction.GetAddress(), expected_address);
    if (result != Z80Instruction::kOK)
    {
        EXPECT_FALSE(instruction.IsUnresolved());
    }
}

void CheckAll(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        Check(c);
}

using R = Z80Instruction::Result;

TEST(Z80InstructionTest, StatementSyntaxOperandsAndErrors)
{
    // clang-format off
    CheckAll({
        {"ld a , ( ix + 3 )", R::kOK, {0xDD, 0x7E, 0x03}},
        {"LD A,(IX+3)", R::kOK, {0xDD, 0x7E, 0x03}},
        {"Ld\tA,\t(iX+3)", R::kOK, {0xDD, 0x7E, 0x03}},
        {"", R::kMissingInstruction, {}, false, 0x8000, 0},
        {"   ", R::kMissingInstruction, {}, false, 0x8000, 3},
        {"LDX A,B", R::kUnknownInstruction, {}, false, 0x8000, 0},
        {"  sli b", R::kUnknownInstruction, {}, false, 0x8000, 2},
        {"EX AF,AF'", R::kOK, {0x08}},
        {"LD A,(1+2)*3", R::kExpectedConstant, {}},
        {"LD A,3*(1+2)", R::kOK, {0x3E, 0x09}},
        {"DB (1+2)*3", R::kOK, {0x09}},
        {"DB (1+2)*3, 4", R::kOK, {0x09, 0x04}},
        {"LD BC,-32768", R::kOK, {0x01, 0x00, 0x80}},
        {"LD BC,65535", R::kOK, {0x01, 0xFF, 0xFF}},
        {"LD BC,65536", R::kConstantOutOfRange, {}, false, 0x8000, 6},
        {"LD BC,-32769", R::kConstantOutOfRange, {}},
        {"LD HL,(-32768)", R::kConstantOutOfRange, {}, false, 0x8000, 6},
        {"LD HL,(-32767)", R::kOK, {0x2A, 0x01, 0x80}},
        {"LD HL,(65535)", R::kOK, {0x2A, 0xFF, 0xFF}},
        {"LD HL,(65536)", R::kConstantOutOfRange, {}},
        {"LD A,(IX+127)", R::kOK, {0xDD, 0x7E, 0x7F}},
        {"LD A,(IX-128)", R::kOK, {0xDD, 0x7E, 0x80}},
        {"LD A,(IY+ten*2)", R::kOK, {0xFD, 0x7E, 0x14}},
        {"LD A,(IX+128)", R::kIndexOutOfRange, {}, false, 0x8000, 5},
        {"LD A,(HL+1)", R::kInvalidRegister, {}},
        {"LD A,(IX 5)", R::kSyntaxError, {}, false, 0x8000, 5},
        {"LD A,(A)", R::kInvalidRegister, {}},
        {"LD A,(IX", R::kExpectedClosingBracket, {}, false, 0x8000, 5},
        {"LD A,()", R::kSyntaxError, {}},
        {"LD A,(IX+)", R::kInvalidIndex, {}},
        {"LD A,(IX+nosuch)", R::kUndefinedSymbol, {}},
        {"LD A,(1+)", R::kExpectedConstant, {}},
        {"LD A,nosuch", R::kUndefinedSymbol, {}, false, 0x8000, 5},
        {"LD A,1+", R::kExpectedConstant, {}},
        {"LD A,big", R::kConstantOutOfRange, {}},
        // Strings and character constants.
        {"DB ''", R::kMissingQuote, {}, false, 0x8000, 3},
        {"DB 'abc", R::kMissingQuote, {}},
        {"LD A,'a'+1", R::kOK, {0x3E, 0x62}},
        {"LD A,'a'", R::kOK, {0x3E, 0x61}},
        {"LD HL,'a'", R::kOK, {0x21, 0x61, 0x00}},
        {"LD HL,'ab'", R::kOK, {0x21, 0x62, 0x61}},
        {"LD HL,\"a\x80\"", R::kOK, {0x21, 0x80, 0x60}},
        {"LD HL,'\xE9'", R::kOK, {0x21, 0xE9, 0xFF}},
        {"LD A,'abc'", R::kConstantOutOfRange, {}},
        {"LD A,'ab'", R::kExpected8BitValue, {}},
        {"LD A,'a'+nosuch", R::kSyntaxError, {}},
        {"DB 'a b', 1", R::kOK, {0x61, 0x20, 0x62, 0x01}},
        {"DB \"it's\"", R::kOK, {0x69, 0x74, 0x27, 0x73}},
        {"LD A,1'0", R::kOK, {0x3E, 0x0A}},
        // Leftovers and missing parts.
        {"NOP 1", R::kUnexpectedParameter, {}, false, 0x8000, 5},
        {"LD A,B,C", R::kUnexpectedParameter, {}, false, 0x8000, 8},
    });
    // clang-format on
}

// Every closed character constant keeps the blanks after it inside the operand; a hundred of them
// (past the 63 where the count kept for that used to overflow) still make one operand.
TEST(Z80InstructionTest, ALongRunOfCharacterConstantsIsOneOperand)
{
    std::string sum = "'a'";
    for (int i = 1; i < 100; ++i)
        sum += i % 2 == 0 ? "+'a'" : " + 'a'";
    const std::string statement = "LD HL," + sum;
    // 100 * 0x61
    Check({statement.c_str(), R::kOK, {0x21, 0xE4, 0x25}});
    const std::string wrapped = "LD HL,(" + sum + ")";
    Check({wrapped.c_str(), R::kOK, {0x2A, 0xE4, 0x25}});
}

TEST(Z80InstructionTest, UnresolvedSymbolsKeepTheLength)
{
    // clang-format off
    const std::vector<Case> allowed = {
        {"LD A,(IX+FWD)", R::kOK, {0xDD, 0x7E, 0x00}},
        {"JP FWD", R::kOK, {0xC3, 0x00, 0x00}},
        {"JR FWD", R::kOK, {0x18, 0x00}},
        {"DJNZ FWD+200", R::kOK, {0x10, 0x00}},
        {"LD HL,(FWD)", R::kOK, {0x2A, 0x00, 0x00}},
        {"DS FWD", R::kUndefinedSymbol, {}},
        {"DS 2,FWD", R::kUndefinedSymbol, {}},
    };
    const std::vector<Case> refused = {
        {"LD A,(IX+FWD)", R::kUndefinedSymbol, {}},
        {"JP FWD", R::kUndefinedSymbol, {}, false, 0x8000, 3},
        {"JR FWD", R::kUndefinedSymbol, {}},
        {"LD HL,(FWD)", R::kUndefinedSymbol, {}},
        {"DS FWD", R::kUndefinedSymbol, {}},
    };
    // clang-format on
    for (const Case& c : allowed)
    {
        Check(c, true);
        asmtest::Encoder encoder;
        encoder.instruction.SetAllowUnresolved(true);
        encoder.Encode(c.statement, 0x8000);
        EXPECT_EQ(encoder.instruction.IsUnresolved(), c.result == R::kOK) << c.statement;
    }
    for (const Case& c : refused)
        Check(c, false);
}

TEST(Z80InstructionTest, LoadsArithmeticAndData)
{
    // clang-format off
    CheckAll({
        {"LD A,(IX-2)", R::kOK, {0xDD, 0x7E, 0xFE}},
        {"LD (IX+5),7", R::kOK, {0xDD, 0x36, 0x05, 0x07}},
        {"LD (IX),7", R::kOK, {0xDD, 0x36, 0x00, 0x07}},
        {"LD (HL),-128", R::kOK, {0x36, 0x80}},
        {"LD B,(IY)", R::kOK, {0xFD, 0x46, 0x00}},
        {"LD (IY-1),H", R::kOK, {0xFD, 0x74, 0xFF}},
        {"LD IXH,5", R::kOK, {0xDD, 0x26, 0x05}, true},
        {"LD IYL,A", R::kOK, {0xFD, 0x6F}, true},
        {"LD A,IXH", R::kOK, {0xDD, 0x7C}, true},
        {"LD IXH,IXL", R::kOK, {0xDD, 0x65}, true},
        {"LD IXH,IYL", R::kInvalidMix, {}},
        {"LD IXL,(HL)", R::kInvalidMix, {}},
        {"LD (IX+1),IXH", R::kInvalidMix, {}},
        {"LD A,I", R::kOK, {0xED, 0x57}},
        {"LD A,R", R::kOK, {0xED, 0x5F}},
        {"LD I,A", R::kOK, {0xED, 0x47}},
        {"LD R,A", R::kOK, {0xED, 0x4F}},
        {"LD B,I", R::kSyntaxError, {}},
        {"LD A,(BC)", R::kOK, {0x0A}},
        {"LD A,(DE)", R::kOK, {0x1A}},
        {"LD (BC),A", R::kOK, {0x02}},
        {"LD (DE),A", R::kOK, {0x12}},
        {"LD (DE),B", R::kSyntaxError, {}},
        {"LD SP,IY", R::kOK, {0xFD, 0xF9}},
        {"LD SP,HL", R::kOK, {0xF9}},
        {"LD HL,(1234h)", R::kOK, {0x2A, 0x34, 0x12}},
        {"LD IX,(1234h)", R::kOK, {0xDD, 0x2A, 0x34, 0x12}},
        {"LD DE,(1234h)", R::kOK, {0xED, 0x5B, 0x34, 0x12}},
        {"LD A,(1234h)", R::kOK, {0x3A, 0x34, 0x12}},
        {"LD B,(1234h)", R::kSyntaxError, {}},
        {"LD (1234h),A", R::kOK, {0x32, 0x34, 0x12}},
        {"LD (1234h),HL", R::kOK, {0x22, 0x34, 0x12}},
        {"LD (1234h),IY", R::kOK, {0xFD, 0x22, 0x34, 0x12}},
        {"LD (1234h),SP", R::kOK, {0xED, 0x73, 0x34, 0x12}},
        {"LD (1234h),B", R::kInvalidRegister, {}},
        {"LD (1234h),5", R::kInvalidRegister, {}},
        {"LD HL,BC", R::kSyntaxError, {}},
        {"LD A,-1", R::kOK, {0x3E, 0xFF}},
        {"LD A,-128", R::kOK, {0x3E, 0x80}},
        {"LD A,255", R::kOK, {0x3E, 0xFF}},
        {"LD A,-129", R::kExpected8BitValue, {}},
        {"LD A,256", R::kExpected8BitValue, {}},
        {"LD BC,-1", R::kOK, {0x01, 0xFF, 0xFF}},
        {"LD IY,1234h", R::kOK, {0xFD, 0x21, 0x34, 0x12}},
        {"LD 5,A", R::kSyntaxError, {}},
        {"LD", R::kInsufficientOperands, {}},
        {"LD A", R::kExpectedComma, {}},
        {"LD A,", R::kInsufficientOperands, {}},
        {"LD A,NZ", R::kSyntaxError, {}},
        {"LD F,5", R::kSyntaxError, {}},
        // No Z80 instruction says these; the register rules alone would give other bytes.
        {"LD (HL),(HL)", R::kInvalidMix, {}},
        {"LD (IX+1),(HL)", R::kInvalidMix, {}},
        {"LD (HL),(IY+2)", R::kInvalidMix, {}},
        {"LD H,IXL", R::kInvalidMix, {}},
        {"LD IXH,L", R::kInvalidMix, {}},
        {"LD L,IYH", R::kInvalidMix, {}},
        // Arithmetic.
        {"ADD A,B", R::kOK, {0x80}},
        {"ADD B", R::kExpectedRegisterAHLIXIY, {}},
        {"ADD A", R::kExpectedComma, {}},
        {"ADD", R::kInsufficientOperands, {}},
        {"SUB B", R::kOK, {0x90}},
        {"SUB A,B", R::kUnexpectedParameter, {}},
        {"CP 'a'", R::kOK, {0xFE, 0x61}},
        {"AND (IX+1)", R::kOK, {0xDD, 0xA6, 0x01}},
        {"XOR IYL", R::kOK, {0xFD, 0xAD}, true},
        {"ADC A,-1", R::kOK, {0xCE, 0xFF}},
        {"OR BC", R::kExpectedConstant, {}},
        {"ADD IX,IX", R::kOK, {0xDD, 0x29}},
        {"ADD IY,SP", R::kOK, {0xFD, 0x39}},
        {"ADD IX,HL", R::kInvalidMix, {}},
        {"ADD HL,IY", R::kInvalidMix, {}},
        {"ADC IX,BC", R::kNoIXIYVersion, {}},
        {"ADC HL,SP", R::kOK, {0xED, 0x7A}},
        {"SBC HL,DE", R::kOK, {0xED, 0x52}},
        {"ADD HL,5", R::kExpectedRegister, {}},
        {"ADD HL,AF", R::kInvalidRegister, {}},
        {"ADD HL", R::kExpectedComma, {}},
        {"INC (IY+1)", R::kOK, {0xFD, 0x34, 0x01}},
        {"DEC SP", R::kOK, {0x3B}},
        {"INC IXL", R::kOK, {0xDD, 0x2C}, true},
        {"DEC A", R::kOK, {0x3D}},
        {"INC IY", R::kOK, {0xFD, 0x23}},
        {"INC AF", R::kExpectedRegisterAHLIXIY, {}},
        {"INC 5", R::kExpectedRegisterAHLIXIY, {}},
        {"INC (BC)", R::kExpectedRegisterAHLIXIY, {}},
        {"EX AF,AF", R::kOK, {0x08}},
        {"EX DE,HL", R::kOK, {0xEB}},
        {"EX HL,DE", R::kExpectedRegister, {}},
        {"EX (SP),IX", R::kOK, {0xDD, 0xE3}},
        {"EX (SP),HL", R::kOK, {0xE3}},
        {"EX AF", R::kExpectedComma, {}},
        {"EX", R::kInsufficientOperands, {}},
        {"NOP", R::kOK, {0x00}},
        {"ldir", R::kOK, {0xED, 0xB0}},
        {"Halt", R::kOK, {0x76}},
        // Data.
        {"DB \"AB\",0", R::kOK, {0x41, 0x42, 0x00}},
        {"DEFM 'hi',-1", R::kOK, {0x68, 0x69, 0xFF}},
        {"DB", R::kOK, {0x00}},
        {"DB 256", R::kExpected8BitValue, {}},
        {"DB A", R::kExpectedConstant, {}},
        {"DW 1234h", R::kOK, {0x34, 0x12}},
        {"DW \"AB\"", R::kOK, {0x41, 0x00, 0x42, 0x00}},
        {"DEFW '\xC1', -2", R::kOK, {0xC1, 0xFF, 0xFE, 0xFF}},
        {"DW", R::kOK, {0x00, 0x00}},
        {"DS 3,0FFh", R::kOK, {0xFF, 0xFF, 0xFF}},
        {"DS 2", R::kOK, {0x00, 0x00}},
        {"DS 0", R::kOK, {}},
        {"DS 2,256", R::kExpected8BitValue, {}},
        {"DS 2,-1", R::kExpected8BitValue, {}},
        {"DS 2 3", R::kExpectedConstant, {}},  // one expression up to the comma
        {"DS 2,", R::kInsufficientOperands, {}},
        {"DS", R::kInsufficientOperands, {}},
        {"DS 'ab'", R::kExpectedConstant, {}},
    });
    // clang-format on
}

TEST(Z80InstructionTest, JumpsStackInputOutputAndBits)
{
    // clang-format off
    CheckAll({
        {"JP C,1234h", R::kOK, {0xDA, 0x34, 0x12}},
        {"JP PE,0", R::kOK, {0xEA, 0x00, 0x00}},
        {"CALL NZ,1", R::kOK, {0xC4, 0x01, 0x00}},
        {"JP (IX)", R::kOK, {0xDD, 0xE9}},
        {"JP (HL)", R::kOK, {0xE9}},
        {"JP (IX+1)", R::kUnexpectedParameter, {}},
        {"JP HL", R::kInvalidRegister, {}},
        {"JP (1234h)", R::kSyntaxError, {}},
        {"CALL (HL)", R::kSyntaxError, {}},
        {"JP C", R::kExpectedComma, {}},
        {"JP C,", R::kInsufficientOperands, {}},
        {"JP C,(HL)", R::kExpectedConstant, {}},
        {"JP", R::kInsufficientOperands, {}},
        {"JR 8000h", R::kOK, {0x18, 0xFE}},
        {"JR $+2", R::kOK, {0x18, 0x00}},
        {"JR 8081h", R::kOK, {0x18, 0x7F}},
        {"JR 8082h", R::kDisplacementOutOfRange, {}},
        {"JR 7F81h", R::kDisplacementOutOfRange, {}},
        {"JR 7F82h", R::kOK, {0x18, 0x80}},
        {"JR 0005h", R::kOK, {0x18, 0x13}, false, 0xFFF0},
        {"JR C,8000h", R::kOK, {0x38, 0xFE}},
        {"JR NC,8000h", R::kOK, {0x30, 0xFE}},
        {"JR PO,8000h", R::kInvalidCondition, {}},
        {"JR (HL)", R::kSyntaxError, {}},
        {"JR Z", R::kExpectedComma, {}},
        {"JR", R::kInsufficientOperands, {}},
        {"DJNZ 8000h", R::kOK, {0x10, 0xFE}},
        {"DJNZ NZ,8000h", R::kExpectedConstant, {}},
        {"RET", R::kOK, {0xC9}},
        {"RET C", R::kOK, {0xD8}},
        {"RET Z", R::kOK, {0xC8}},
        {"RET M", R::kOK, {0xF8}},
        {"RET 5", R::kSyntaxError, {}},
        {"RST 38h", R::kOK, {0xFF}},
        {"RST 0", R::kOK, {0xC7}},
        {"RST 8", R::kOK, {0xCF}},
        {"RST 7", R::kConstantOutOfRange, {}},
        {"RST 40h", R::kConstantOutOfRange, {}},
        {"RST A", R::kExpectedConstant, {}},
        {"IM 2", R::kOK, {0xED, 0x5E}},
        {"IM 0", R::kOK, {0xED, 0x46}},
        {"IM 3", R::kConstantOutOfRange, {}},
        {"IM -1", R::kConstantOutOfRange, {}},
        {"IM", R::kInsufficientOperands, {}},
        {"IN A,(0FEh)", R::kOK, {0xDB, 0xFE}},
        {"IN A,(100h)", R::kConstantOutOfRange, {}},
        {"IN A,(C)", R::kOK, {0xED, 0x78}},
        {"IN L,(C)", R::kOK, {0xED, 0x68}},
        {"IN F,(C)", R::kOK, {0xED, 0x70}, true},
        {"IN (C)", R::kOK, {0xED, 0x70}, true},
        {"IN B,(5)", R::kSyntaxError, {}},
        {"IN IXH,(C)", R::kExpectedRegister, {}},
        {"IN 5,(C)", R::kExpectedRegister, {}},
        {"IN A", R::kExpectedComma, {}},
        {"OUT (0FEh),A", R::kOK, {0xD3, 0xFE}},
        {"OUT (100h),A", R::kConstantOutOfRange, {}},
        {"OUT (C),A", R::kOK, {0xED, 0x79}},
        {"OUT (C),0", R::kOK, {0xED, 0x71}, true},
        {"OUT (C),1", R::kConstantOutOfRange, {}},
        {"OUT (C),F", R::kInvalidRegister, {}},
        {"OUT (5),B", R::kSyntaxError, {}},
        {"OUT (C)", R::kExpectedComma, {}},
        {"PUSH AF BC IX", R::kOK, {0xF5, 0xC5, 0xDD, 0xE5}},
        {"POP IY", R::kOK, {0xFD, 0xE1}},
        {"PUSH AF, BC", R::kExpectedRegister, {}},
        {"PUSH SP", R::kInvalidRegister, {}},
        {"PUSH AF'", R::kInvalidRegister, {}},
        {"PUSH", R::kInsufficientOperands, {}},
        {"POPAUTO", R::kNoPush, {}},
        {"SLL B", R::kOK, {0xCB, 0x30}, true},
        {"SLL (IX+1),C", R::kOK, {0xDD, 0xCB, 0x01, 0x31}, true},
        {"RL (IX+2)", R::kOK, {0xDD, 0xCB, 0x02, 0x16}},
        {"SRL (HL)", R::kOK, {0xCB, 0x3E}},
        {"RLC (IX+2),B", R::kOK, {0xDD, 0xCB, 0x02, 0x00}, true},
        {"RLC (IX+2),F", R::kInvalidRegister, {}},
        {"RLC (IX+2),IXH", R::kSyntaxError, {}},
        {"RLC (IX+2),", R::kInsufficientOperands, {}},
        {"RLC 5", R::kExpected8BitRegisterOrIndirect, {}},
        {"RLC BC", R::kInvalidRegister, {}},
        {"RLC", R::kInsufficientOperands, {}},
        {"BIT 8,A", R::kBitIndexOutOfRange, {}},
        {"BIT -1,A", R::kBitIndexOutOfRange, {}},
        {"BIT 7,(HL)", R::kOK, {0xCB, 0x7E}},
        {"BIT 0,(IX)", R::kOK, {0xDD, 0xCB, 0x00, 0x46}},
        {"RES 3,E", R::kOK, {0xCB, 0x9B}},
        {"SET 1,(IY+4),A", R::kOK, {0xFD, 0xCB, 0x04, 0xCF}, true},
        {"RES 7,(IX-1),L", R::kOK, {0xDD, 0xCB, 0xFF, 0xBD}, true},
        {"SET 1,(IY+4),F", R::kInvalidRegister, {}},
        {"SET 1,(IY+4),5", R::kSyntaxError, {}},
        {"BIT 1,(IX+2),B", R::kUnexpectedParameter, {}},
        {"BIT 3,5", R::kExpected8BitRegisterOrIndirect, {}},
        {"BIT 3,SP", R::kInvalidRegister, {}},
        {"BIT A,B", R::kExpectedConstant, {}},
        {"BIT 3", R::kExpectedComma, {}},
        // An index half under DD CB would be read as a displacement; the copying forms exist for
        // (IX+d) and (IY+d) only.
        {"RLC IXH", R::kInvalidRegister, {}},
        {"BIT 0,IXL", R::kInvalidRegister, {}},
        {"SET 1,IYH", R::kInvalidRegister, {}},
        {"RLC (HL),B", R::kInvalidRegister, {}},
        {"RLC B,C", R::kInvalidRegister, {}},
        {"SET 1,(HL),A", R::kInvalidRegister, {}},
        {"RES 0,B,C", R::kInvalidRegister, {}},
    });
    // clang-format on
}

TEST(Z80InstructionTest, PopAutoPopsTheLastPushInReverse)
{
    asmtest::Encoder encoder;
    Z80Instruction& instruction = encoder.instruction;
    EXPECT_EQ(encoder.Encode("POPAUTO", 0x8000), R::kNoPush);
    EXPECT_EQ(encoder.Encode("PUSH AF BC IX", 0x8000), R::kOK);
    EXPECT_EQ(encoder.Encode("PUSH SP", 0x8000), R::kInvalidRegister) << "a failed PUSH keeps it";
    EXPECT_EQ(encoder.Encode("NOP", 0x8000), R::kOK);
    EXPECT_EQ(encoder.Encode("POPAUTO 1, 2", 0x8000), R::kOK);
    EXPECT_EQ(instruction.GetOutput(), (Bytes{0xDD, 0xE1, 0xC1, 0xF1}));
    EXPECT_FALSE(instruction.AreBracketsIndirect());
    EXPECT_EQ(encoder.Encode("POPAUTO", 0x8000), R::kNoPush);
}

TEST(Z80InstructionTest, StateAfterSuccessAndFailure)
{
    asmtest::Encoder encoder;
    Z80Instruction& instruction = encoder.instruction;
    EXPECT_EQ(encoder.Encode("LD BC,1", 0xFFFE), R::kOK);
    EXPECT_EQ(instruction.GetAddress(), 0x0001) << "the address wraps";
    EXPECT_TRUE(instruction.AreBracketsIndirect());

    // The index half sets the undocumented flag while the operands are read; the failure
    // clears it with the rest.
    instruction.SetAllowUnresolved(true);
    EXPECT_EQ(encoder.Encode("LD IXH,FWD,1", 0x4000), R::kUnexpectedParameter);
    EXPECT_TRUE(instruction.GetOutput().empty());
    EXPECT_FALSE(instruction.IsUndocumented());
    EXPECT_FALSE(instruction.IsUnresolved());
    EXPECT_EQ(instruction.GetAddress(), 0x4000);
    EXPECT_TRUE(instruction.GetResultText().empty());

    EXPECT_EQ(encoder.Encode("  frob 1", 0x4000), R::kUnknownInstruction);
    EXPECT_EQ(instruction.GetResultText(), "Unknown instruction: frob");
    EXPECT_EQ(encoder.Encode("DB 1", 0x4000), R::kOK);
    EXPECT_TRUE(instruction.GetResultText().empty());
    EXPECT_FALSE(instruction.AreBracketsIndirect());
}

TEST(Z80InstructionTest, TheMnemonicsInAnyLetterCase)
{
    const std::vector<std::string> mnemonics = {
        "ADC",  "ADD",  "AND",  "BIT",  "CALL", "CCF",  "CP",   "CPD",  "CPDR", "CPI",  "CPIR",
        "CPL",  "DAA",  "DEC",  "DI",   "DJNZ", "EI",   "EX",   "EXX",  "HALT", "IM",   "IN",
        "INC",  "IND",  "INDR", "INI",  "INIR", "JP",   "JR",   "LD",   "LDD",  "LDDR", "LDI",
        "LDIR", "NEG",  "NOP",  "OR",   "OTDR", "OTIR", "OUT",  "OUTD", "OUTI", "POP",  "PUSH",
        "RES",  "RET",  "RETI", "RETN", "RL",   "RLA",  "RLC",  "RLCA", "RLD",  "RR",   "RRA",
        "RRC",  "RRCA", "RRD",  "RST",  "SBC",  "SCF",  "SET",  "SLA",  "SLL",  "SRA",  "SRL",
        "SUB",  "XOR",  "BYTE", "DB",   "DEFB", "DEFM", "WORD", "DW",   "DEFW", "DS",   "POPAUTO"};
    ASSERT_EQ(mnemonics.size(), 77u);
    asmtest::Encoder encoder;
    for (const std::string& mnemonic : mnemonics)
    {
        std::string lower = mnemonic;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& text : {mnemonic, lower})
        {
            EXPECT_NE(encoder.Encode(text, 0x8000), R::kUnknownInstruction) << text;
        }
    }
}

TEST(Z80InstructionTest, ResultTexts)
{
    const char* const texts[] = {"OK",
                                 "Unknown instruction",
                                 "Expected register 'A'",
                                 "Expected a comma",
                                 "Expected 8-BitRegister or indirect address",
                                 "Expected closing bracket",
                                 "Syntax error",
                                 "Invalid index",
                                 "Index out of range",
                                 "Undefined symbol",
                                 "Constant out of range",
                                 "Expected register A, HL, IX or IY",
                                 "Expected 8-bit value",
                                 "Expected constant",
                                 "No IX IY version",
                                 "Invalid mix of HL, IX, or IY",
                                 "Bit index out of range",
                                 "Unexpected parameter",
                                 "Displacement out of range",
                                 "Insufficient operands",
                                 "Expected register",
                                 "Invalid register",
                                 "Invalid condition",
                                 "No push",
                                 "Missing quote",
                                 "Missing instruction"};
    for (int32_t code = 0; code < 26; ++code)
        EXPECT_EQ(Z80Instruction::ResultText(code), texts[code]);
    EXPECT_EQ(Z80Instruction::ResultText(26), "Unknown result (26)");
    EXPECT_EQ(Z80Instruction::ResultText(-1), "Unknown result (-1)");
}

} // namespace
