#include "assembler/Z80Instruction.h"

#include <algorithm>

#include "tools/AsciiCharacters.h"
#include "tools/Evaluator.h"

namespace tolz80
{

namespace
{

// The texts of the result codes, by code.
constexpr std::array<std::string_view, 26> kResultTexts = {
    "OK",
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
    "Missing instruction",
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsOnlyBlanks(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsBlank);
}

// The register a name inside brackets stands for: (C), (BC), (DE), (HL), (IX), (IY), (SP).
int32_t IndirectRegister(int32_t id)
{
    switch (id)
    {
    case kRegC:
        return kRegIndC;
    case kRegBC:
        return kRegIndBC;
    case kRegDE:
        return kRegIndDE;
    case kRegHL:
        return kRegIndHL;
    case kRegIX:
        return kRegIndIX;
    case kRegIY:
        return kRegIndIY;
    case kRegSP:
        return kRegIndSP;
    default:
        return -1;
    }
}

// One word inside brackets: a "+", "," or "-" alone, else the run up to a blank or one of them.
std::string_view WordAt(std::string_view text, size_t& position)
{
    while (position < text.size() && IsBlank(text[position]))
        ++position;
    const size_t start = position;
    if (position < text.size() &&
        (text[position] == '+' || text[position] == ',' || text[position] == '-'))
        return text.substr(position++, 1);
    while (position < text.size() && !IsBlank(text[position]) && text[position] != '+' &&
           text[position] != ',' && text[position] != '-')
        ++position;
    return text.substr(start, position - start);
}

} // namespace

Z80Instruction::Z80Instruction(utils::Evaluator* evaluator) : m_evaluator(evaluator)
{
    Reset();
}

std::string Z80Instruction::ResultText(int32_t code)
{
    if (code >= 0 && static_cast<size_t>(code) < kResultTexts.size())
        return std::string(kResultTexts[static_cast<size_t>(code)]);
    return "Unknown result (" + std::to_string(code) + ")";
}

void Z80Instruction::BuildTables()
{
    for (const Z80RegisterName& row : kZ80RegisterNames)
        m_registers.emplace(row.name, row.id);
    for (const Z80ConditionName& row : kZ80ConditionNames)
        m_conditions.emplace(row.name, row.code);

    auto add = [this](std::string_view name, void (Z80Instruction::*encode)(uint32_t), uint32_t row,
                      bool indirect) {
        m_mnemonics.emplace(std::string(name), MnemonicEntry{encode, row, indirect});
    };
    for (uint32_t row = 0; row < kZ80FixedOpcodes.size(); ++row)
        add(kZ80FixedOpcodes[row].mnemonic, &Z80Instruction::EncodeFixed, row, true);
    for (uint32_t row = 0; row < kZ80ALUOpcodes.size(); ++row)
        add(kZ80ALUOpcodes[row].mnemonic, &Z80Instruction::EncodeALUOperation, row, true);
    for (uint32_t row = 0; row < kZ80ShiftOpcodes.size(); ++row)
        add(kZ80ShiftOpcodes[row].mnemonic, &Z80Instruction::EncodeShiftRotate, row, true);
    for (uint32_t row = 0; row < kZ80BitOpcodes.size(); ++row)
        add(kZ80BitOpcodes[row].mnemonic, &Z80Instruction::EncodeBitOperation, row, true);

    // The row picks the variant: INC/DEC, JP/CALL, JR/DJNZ, PUSH/POP.
    struct Single
    {
        std::string_view name;
        void (Z80Instruction::*encode)(uint32_t);
        uint32_t row;
        bool indirect;
    };
    // clang-format off
    const Single singles[] = {
        {"LD",      &Z80Instruction::EncodeLD,           0, true},
        {"EX",      &Z80Instruction::EncodeEX,           0, true},
        {"INC",     &Z80Instruction::EncodeIncDec,       0, true},
        {"DEC",     &Z80Instruction::EncodeIncDec,       1, true},
        {"JP",      &Z80Instruction::EncodeJumpCall,     0, true},
        {"CALL",    &Z80Instruction::EncodeJumpCall,     1, true},
        {"JR",      &Z80Instruction::EncodeRelativeJump, 0, true},
        {"DJNZ",    &Z80Instruction::EncodeRelativeJump, 1, true},
        {"RET",     &Z80Instruction::EncodeRET,          0, true},
        {"RST",     &Z80Instruction::EncodeRST,          0, true},
        {"IM",      &Z80Instruction::EncodeIM,           0, true},
        {"PUSH",    &Z80Instruction::EncodePushPop,      0, true},
        {"POP",     &Z80Instruction::EncodePushPop,      1, true},
        {"IN",      &Z80Instruction::EncodeIN,           0, true},
        {"OUT",     &Z80Instruction::EncodeOUT,          0, true},
        {"BYTE",    &Z80Instruction::EncodeData,         0, false},
        {"DB",      &Z80Instruction::EncodeData,         0, false},
        {"DEFB",    &Z80Instruction::EncodeData,         0, false},
        {"DEFM",    &Z80Instruction::EncodeData,         0, false},
        {"WORD",    &Z80Instruction::EncodeData,         1, false},
        {"DW",      &Z80Instruction::EncodeData,         1, false},
        {"DEFW",    &Z80Instruction::EncodeData,         1, false},
        {"DS",      &Z80Instruction::EncodeDS,           0, false},
        {"POPAUTO", &Z80Instruction::EncodePopAuto,      0, false},
    };
    // clang-format on
    for (const Single& single : singles)
        add(single.name, single.encode, single.row, single.indirect);
    m_tablesBuilt = true;
}

void Z80Instruction::Reset()
{
    m_result = kOK;
    m_resultText.clear();
    m_mnemonic = {};
    m_operands.clear();
    m_operandCursor = 0;
    m_output.clear();
    m_undocumented = false;
    m_unresolved = false;
    m_bracketsAreIndirect = true;
}

void Z80Instruction::Fail(int32_t code) const
{
    throw asm_exception(code);
}

int32_t Z80Instruction::Assemble(std::string_view statement)
{
    m_scanPosition = 0;
    m_tokenStart = 0;
    m_statement = statement;
    if (!m_tablesBuilt)
        BuildTables();
    Reset();

    m_mnemonic = NextToken();
    if (m_mnemonic.empty())
    {
        m_result = kMissingInstruction;
        return m_result;
    }
    m_upper.assign(m_mnemonic);
    std::transform(m_upper.begin(), m_upper.end(), m_upper.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    const auto found = m_mnemonics.find(m_upper);
    if (found == m_mnemonics.end())
    {
        m_result = kUnknownInstruction;
        m_resultText = "Unknown instruction: " + std::string(m_mnemonic);
        return m_result;
    }

    try
    {
        m_bracketsAreIndirect = found->second.bracketsAreIndirect;
        ParseOperands();
        (this->*found->second.encode)(found->second.row);
        if (m_operandCursor < m_operands.size())
            Fail(kUnexpectedParameter);
    }
    catch (const asm_exception& failure)
    {
        Reset();
        m_result = failure.GetCode();
        m_resultText = failure.what();
        return m_result;
    }
    m_address = static_cast<uint16_t>(m_address + m_output.size());
    return kOK;
}

// --- Statement syntax ----------------------------------------------------------------------------

std::string_view Z80Instruction::NextToken()
{
    const std::string_view text = m_statement;
    m_tokenScanStart = m_scanPosition;
    size_t position = m_scanPosition;
    while (position < text.size() && IsBlank(text[position]))
        ++position;
    m_tokenStart = position;
    const size_t start = position;

    char quote = '\0';
    int64_t brackets = 0;
    for (; position < text.size(); ++position)
    {
        const char c = text[position];
        if (quote != '\0')
        {
            // The closing quote stays in the token; an odd count keeps blanks inside it.
            if (c == quote)
            {
                quote = '\0';
                // Held within the statement's length + 1 either way (stray closing brackets
                // make it negative): a count past the characters left can never come back to
                // 0, so the token ends where it would, and no run of quotes overflows it.
                const int64_t limit = static_cast<int64_t>(text.size()) + 1;
                brackets = std::clamp(brackets * 2 + 1, -limit, limit);
            }
            continue;
        }
        if (c == '"' || c == '\'')
        {
            const bool ordinary =
                c == '\'' && position != start && utils::IsAsciiLetterOrDigit(text[position - 1]);
            if (!ordinary)
                quote = c;
            continue;
        }
        if (c == ',')
        {
            if (position == start)
            {
                m_scanPosition = position + 1;
                return text.substr(start, 1);
            }
            break;
        }
        if (c == '(')
        {
            ++brackets;
        }
        else if (c == ')')
        {
            if (--brackets == 0)
            {
                m_scanPosition = position + 1;
                return text.substr(start, position + 1 - start);
            }
        }
        else if (IsBlank(c) && brackets == 0)
        {
            m_scanPosition = position;
            return text.substr(start, position - start);
        }
    }
    m_scanPosition = position;
    size_t end = position;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

void Z80Instruction::ParseOperands()
{
    bool bracket_seen = false;
    for (std::string_view token = NextToken(); !token.empty(); token = NextToken())
    {
        if (token == ",")
        {
            Operand comma;
            comma.kind = kComma;
            m_operands.push_back(comma);
            bracket_seen = false;
            continue;
        }
        const char first = token.front();
        if (first == '"' || first == '\'')
        {
            const size_t closing = token.size() < 3 ? std::string_view::npos : token.find(first, 1);
            if (closing == std::string_view::npos)
                Fail(kMissingQuote);
            Operand operand;
            if (closing == token.size() - 1)
            {
                operand.kind = kString;
                operand.text = token.substr(1, token.size() - 2);
            }
            else
            {
                // A character constant inside arithmetic.
                int64_t value = 0;
                bool unknown = false;
                if (!EvaluateOperandText(token, value, unknown) || unknown)
                    Fail(kSyntaxError);
                if (value < 0 || value > 0xFFFF)
                    Fail(kConstantOutOfRange);
                operand.value = static_cast<int32_t>(value);
            }
            m_operands.push_back(operand);
            continue;
        }
        if (first == '(' && m_bracketsAreIndirect && !bracket_seen)
        {
            m_operands.push_back(ParseIndirectOperand(token));
            bracket_seen = true;
            continue;
        }
        m_upper.assign(token);
        std::transform(m_upper.begin(), m_upper.end(), m_upper.begin(),
                       [](char c)
                       { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
        Operand operand;
        if (const auto reg = m_registers.find(m_upper); reg != m_registers.end())
        {
            operand.kind = kRegister;
            operand.value = reg->second;
            if (reg->second >= kRegIXL && reg->second <= kRegIYH)
                m_undocumented = true;
        }
        else if (const auto cond = m_conditions.find(m_upper); cond != m_conditions.end())
        {
            operand.kind = kCondition;
            operand.value = cond->second;
        }
        else
        {
            operand = ParseExpressionOperand(m_tokenScanStart);
        }
        m_operands.push_back(operand);
    }
}

Z80Instruction::Operand Z80Instruction::ParseExpressionOperand(size_t start)
{
    // To the first comma outside brackets or a ")" that closes nothing opened here.
    const std::string_view text = m_statement;
    size_t end = start;
    int64_t depth = 0;
    for (; end < text.size(); ++end)
    {
        const char c = text[end];
        if (c == ',' && depth == 0)
            break;
        if (c == '(')
            ++depth;
        else if (c == ')' && depth-- == 0)
            break;
    }
    m_scanPosition = end;
    const std::string_view expression = text.substr(start, end - start);
    if (IsOnlyBlanks(expression))
        Fail(kSyntaxError);

    int64_t value = 0;
    bool unknown = false;
    if (!EvaluateOperandText(expression, value, unknown))
        Fail(kExpectedConstant);
    if (unknown && !m_allowUnresolved)
        Fail(kUndefinedSymbol);
    if (value < -32768 || value > 0xFFFF)
        Fail(kConstantOutOfRange);
    Operand operand;
    operand.value = static_cast<int32_t>(value & 0xFFFF);
    return operand;
}

bool Z80Instruction::EvaluateOperandText(std::string_view text, int64_t& value, bool& unknown)
{
    unknown = false;
    if (m_evaluator->Evaluate(text, value))
        return true;
    // A name no one defined; a character that starts no name at all is no symbol.
    if (m_evaluator->GetLastResult() != utils::Evaluator::Result::UnknownSymbol ||
        m_evaluator->GetUnknownNameLength() == 0)
        return false;
    unknown = true;
    value = 0;
    if (m_allowUnresolved)
        m_unresolved = true;
    return true;
}

Z80Instruction::Operand Z80Instruction::ParseIndirectOperand(std::string_view token)
{
    if (token.size() < 3)
        Fail(kSyntaxError);
    if (token.back() != ')')
        Fail(kExpectedClosingBracket);
    const std::string_view inner = token.substr(1, token.size() - 2);

    size_t position = 0;
    const std::string_view word = WordAt(inner, position);
    m_upper.assign(word);
    std::transform(m_upper.begin(), m_upper.end(), m_upper.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    Operand operand;
    int64_t value = 0;
    bool unknown = false;
    if (const auto reg = m_registers.find(m_upper); reg != m_registers.end())
    {
        const int32_t id = IndirectRegister(reg->second);
        if (id < 0)
            Fail(kInvalidRegister);
        operand.kind = kRegister;
        operand.value = id;
        const size_t after_name = position;
        if (IsOnlyBlanks(inner.substr(after_name)))
            return operand;
        const std::string_view sign = WordAt(inner, position);
        if (sign != "+" && sign != "-")
            Fail(kSyntaxError);
        if (id != kRegIndIX && id != kRegIndIY)
            Fail(kInvalidRegister);
        if (!EvaluateOperandText(inner.substr(after_name), value, unknown))
            Fail(kInvalidIndex);
        if (unknown && !m_allowUnresolved)
            Fail(kUndefinedSymbol);
        if (value < -128 || value > 127)
            Fail(kIndexOutOfRange);
        operand.displacement = static_cast<int8_t>(value);
        operand.hasDisplacement = true;
        return operand;
    }

    if (!EvaluateOperandText(inner, value, unknown))
        Fail(kExpectedConstant);
    if (unknown && !m_allowUnresolved)
        Fail(kUndefinedSymbol);
    if (value < -32767 || value > 0xFFFF)
        Fail(kConstantOutOfRange);
    operand.kind = kAddress;
    operand.value = static_cast<int32_t>(value & 0xFFFF);
    return operand;
}

// --- Operands and bytes --------------------------------------------------------------------------

const Z80Instruction::Operand* Z80Instruction::NextOperand()
{
    if (m_operandCursor >= m_operands.size())
        return nullptr;
    return &m_operands[m_operandCursor++];
}

const Z80Instruction::Operand* Z80Instruction::PeekOperand() const
{
    return m_operandCursor < m_operands.size() ? &m_operands[m_operandCursor] : nullptr;
}

const Z80Instruction::Operand& Z80Instruction::RequireOperand()
{
    const Operand* operand = NextOperand();
    if (operand == nullptr)
        Fail(kInsufficientOperands);
    return *operand;
}

void Z80Instruction::RequireComma()
{
    const Operand* comma = NextOperand();
    if (comma == nullptr || comma->kind != kComma)
        Fail(kExpectedComma);
}

int32_t Z80Instruction::StringValue(const Operand& operand) const
{
    const std::string_view text = operand.text;
    if (text.empty())
        Fail(kExpectedConstant);
    if (text.size() > 2)
        Fail(kConstantOutOfRange);
    const auto first = static_cast<int32_t>(static_cast<int8_t>(text[0]));
    if (text.size() == 1)
        return first & 0xFFFF;
    const auto second = static_cast<int32_t>(static_cast<int8_t>(text[1]));
    return (first * 256 + second) & 0xFFFF;
}

void Z80Instruction::EmitByte(const Operand& operand)
{
    int32_t value = 0;
    if (operand.kind == kNumber)
        value = operand.value & 0xFFFF;
    else if (operand.kind == kString)
        value = StringValue(operand);
    else
        Fail(kExpectedConstant);
    if (value > 0xFF && value < 0xFF80)
        Fail(kExpected8BitValue);
    Emit(static_cast<uint8_t>(value));
}

void Z80Instruction::EmitWord(const Operand& operand)
{
    const int32_t value = operand.kind == kString ? StringValue(operand) : operand.value & 0xFFFF;
    Emit(static_cast<uint8_t>(value));
    Emit(static_cast<uint8_t>(value >> 8));
}

} // namespace tolz80
