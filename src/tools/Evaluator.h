#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utils
{

// The integer expression engine behind breakpoint conditions and addresses, script evaluations
// and assembler operands: one line of text to one signed 64-bit value.
//
// An operator-precedence (shunting-yard) parse with an operator stack and a value stack, applying
// operators while it reads. The base knows numbers (decimal; hexadecimal as $FF, #FF, 0xFF or 0FFh;
// binary as %101, 0b101 or 101b; octal after a leading 0; ' as a digit separator), character
// constants ('AB' is 16706, each character a signed byte), brackets and the symbol operators.
// A derived evaluator adds the word operators (AND OR XOR NOT, which need a delimiter after them:
// ANDY is a name), operators of its own, and gives names their values.
//
// Precedence, tightest first: prefix operators; ** * / %; binary + -; << >>; < <= > >=; == !=;
// & AND; ^ XOR; | OR; &&; ||. Binary operators are left-associative (2 ** 3 ** 2 is 64) and
// prefix operators bind tighter than every binary one (-2 ** 2 is 4).
//
// Arithmetic wraps modulo 2^64. Where the 64-bit range cannot hold a result: the smallest value
// divided by -1 stays the smallest value, and its remainder by -1 is 0; a power that is not finite
// or lies outside 64 bits saturates to the nearest end of the range, and one that is not a number
// gives 0. Shift counts are taken modulo 64 and a negative count shifts the other way.
//
// A successful parse leaves its steps on a tape (numbers pushed, names resolved, operators
// applied, each with the position the parse had reached). Evaluating the same text again replays
// the tape: names are resolved and operators applied anew, in the same order and at the same
// positions, so the outcome, failures included, is what a new parse gives, without reading the
// text again. A breakpoint condition is evaluated on every access it watches.
//
// Failures are raised inside the evaluation and caught by Evaluate, which keeps the Result and
// the position in the text where it arose. No exception leaves the evaluator. One thread at a
// time; ResolveName and ApplyUserOperator must not start another evaluation on the same object.
class Evaluator
{
public:
    enum class Result : int32_t
    {
        OK = 0,
        StackEmpty = 1,
        MismatchedBrackets = 2,
        SyntaxError = 3,
        UnknownSymbol = 4,
        Overflow = 5,
        DivisionByZero = 6,
        ModuloByZero = 7,
        UnhandledUserOperator = 8,
        NoNumber = 9,
    };

    // One operator. A case-insensitive text matches ASCII letters in either case.
    struct OperatorDefinition
    {
        std::string text;
        uint32_t id = 0;
        bool prefix = false;
        bool caseSensitive = true;
    };

    // Ids of the standard operators; user operators get the ids after kLastStandardId.
    enum OperatorId : uint32_t
    {
        kBracket = 0,
        kNegate = 1,
        kPower = 2,
        kShiftLeft = 3,
        kShiftRight = 4,
        kLogicalAnd = 5,
        kLogicalOr = 6,
        kUnaryPlus = 7,
        kAdd = 8,
        kSubtract = 9,
        kMultiply = 10,
        kDivide = 11,
        kRemainder = 12,
        kGreaterOrEqual = 13,
        kLessOrEqual = 14,
        kNotEqual = 15,
        kGreater = 16,
        kLess = 17,
        kEqual = 18,
        kBitAnd = 19,
        kBitOr = 20,
        kBitXor = 21,
        kComplement = 22,
        kLastStandardId = 22,
    };

    Evaluator();
    virtual ~Evaluator();
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // True with the value on success; false with value untouched and the Result kept.
    bool Evaluate(std::string_view text, int64_t& value);
    Result GetLastResult() const { return m_lastResult; }
    // Where the last failure arose: an unknown name's first character, a place inside a malformed
    // number, or the place the parse had reached.
    size_t GetErrorPosition() const { return m_position; }
    // After an UnknownSymbol failure: the length of the name no one knew, or 0 when the parse
    // stopped at a character that starts neither a number, an operator nor a name.
    size_t GetUnknownNameLength() const { return m_unknownNameLength; }

    static std::string_view ResultText(Result result);

protected:
    // The value of a name; the base knows none.
    virtual bool ResolveName(std::string_view name, int64_t& value);
    // Applies an operator with an id above kLastStandardId: pops its operands, pushes the result
    // and returns true, or returns false for an id it does not own.
    virtual bool ApplyUserOperator(uint32_t id);

    // Adds an operator with the caller's text, prefix and caseSensitive, writing its new id into
    // the definition. Refused (false) for a text of 0 or more than 8 characters, one holding a
    // digit or a byte below 33, exactly "$" or "#", or the text of an existing operator of the
    // same kind (prefix or binary), compared ignoring ASCII case.
    bool AddUserOperator(OperatorDefinition& definition);
    // Enters the definition under its id; a non-zero precedence is appended for a new id.
    void AddOperator(const OperatorDefinition& definition, uint8_t precedence);
    // Back to the standard symbol operators only.
    void AddStandardOperators();
    // AND, OR, XOR and NOT (bitwise complement) under the ids of their symbol twins.
    void AddWordOperators();
    // HIGH (bits 8-15), LOW (bits 0-7) and WORD (bits 0-15) as prefix user operators;
    // ApplyByteSelectOperator applies them.
    void AddByteSelectOperators();
    bool ApplyByteSelectOperator(uint32_t id);

    // While ResolveName runs: the name's place among the names of the text (0 for the first),
    // and a number that stays the same for as long as the same reading of the text is replayed.
    // Together they identify a name across evaluations of one text, so that a derived evaluator
    // may keep what it worked out about it.
    uint32_t GetNameIndex() const { return m_nameIndex; }
    uint64_t GetReadingNumber() const { return m_readingNumber; }

    int64_t PopValue();
    void PushValue(int64_t value);
    [[noreturn]] void Raise(Result result);

private:
    struct Failure
    {
        Result result;
    };

    struct Step
    {
        enum class Kind : uint8_t
        {
            constant,
            name,
            apply,
        };
        Kind kind;
        uint32_t id;     // apply
        size_t position; // where the parse was
        size_t length;   // name: its characters from the position
        int64_t value;   // constant
    };

    void Prepare();
    void Parse();
    void Replay();
    bool ReadNumber();
    bool ReadCharacterConstant(char quote);
    bool MatchOperator();
    void ReadName();
    void PushOperand(int64_t value);
    void PopOperatorsToBracket();
    void ApplyAndRecord(uint32_t id);
    void ApplyOperator(uint32_t id);
    bool MatchesAt(const OperatorDefinition& definition) const;
    char CharAt(size_t position) const;
    char Current() const { return CharAt(m_position); }
    bool IsDelimiter(char c) const { return m_delimiters[static_cast<unsigned char>(c)]; }

    std::array<std::vector<OperatorDefinition>, 256> m_groups;
    std::array<bool, 256> m_delimiters{};
    std::vector<uint8_t> m_rightAssociative;
    std::vector<uint8_t> m_precedence;
    bool m_dirty = true;
    Result m_lastResult = Result::OK;
    size_t m_position = 0;
    size_t m_unknownNameLength = 0;

    std::string_view m_text;
    int32_t m_depth = 0;
    bool m_afterOperator = false;
    bool m_haveOperand = false;
    std::vector<uint32_t> m_operators;
    std::vector<int64_t> m_values;

    std::vector<Step> m_tape;
    std::string m_tapeText;
    size_t m_tapeEnd = 0;
    bool m_tapeValid = false;
    uint64_t m_readingNumber = 0;
    uint32_t m_nameIndex = 0;

    uint32_t m_highId = 0;
    uint32_t m_lowId = 0;
    uint32_t m_wordId = 0;
};

} // namespace utils
