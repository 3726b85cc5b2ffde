#pragma once

#include <cstdint>
#include <string_view>

#include "tools/Evaluator.h"

namespace tolz80
{

class Z80Assembler;

// The assembler's expressions: the integer evaluator with the word operators (AND OR XOR NOT),
// HIGH, LOW and WORD (prefix, any letter case; HIGHWAY stays a name), "$" for the program counter
// and every other name looked up in the assembler's labels, STRUCTs and numeric identifiers. Each
// name found there counts a reference on its record.
class Z80AsmExpressionEvaluator : public utils::Evaluator
{
public:
    explicit Z80AsmExpressionEvaluator(Z80Assembler& assembler);

protected:
    bool ResolveName(std::string_view name, int64_t& value) override;
    bool ApplyUserOperator(uint32_t id) override;

private:
    Z80Assembler& m_assembler;
};

} // namespace tolz80
