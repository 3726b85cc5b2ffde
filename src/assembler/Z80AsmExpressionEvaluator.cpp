#include "assembler/Z80AsmExpressionEvaluator.h"

#include "assembler/Z80Assembler.h"

namespace tolz80
{

Z80AsmExpressionEvaluator::Z80AsmExpressionEvaluator(Z80Assembler& assembler)
    : m_assembler(assembler)
{
    AddWordOperators();
    AddByteSelectOperators();
}

bool Z80AsmExpressionEvaluator::ResolveName(std::string_view name, int64_t& value)
{
    // "$" is the address alone: the page takes no part.
    if (name == "$")
    {
        value = m_assembler.GetProgramCounter().address;
        return true;
    }
    return m_assembler.ResolveSymbol(name, value);
}

bool Z80AsmExpressionEvaluator::ApplyUserOperator(uint32_t id)
{
    return ApplyByteSelectOperator(id);
}

} // namespace tolz80
