#include <cstdint>
#include <string_view>

#include "FuzzEntries.h"
#include "assembler/Z80Instruction.h"
#include "tools/Evaluator.h"

namespace
{

// Operands as the assembler evaluates them: "$" is the statement's address, "label" a known
// name, every other name unknown.
class StatementEvaluator : public utils::Evaluator
{
public:
    StatementEvaluator()
    {
        AddWordOperators();
        AddByteSelectOperators();
    }

    uint16_t address = 0;

protected:
    bool ResolveName(std::string_view name, int64_t& value) override
    {
        if (name == "$")
            value = address;
        else if (name == "label")
            value = 0x8000;
        else
            return false;
        return true;
    }
    bool ApplyUserOperator(uint32_t id) override { return ApplyByteSelectOperator(id); }
};

} // namespace

void fuzzentry::Z80Statements(Bytes bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    StatementEvaluator evaluator;
    tolz80::Z80Instruction instruction(&evaluator);
    uint16_t address = 0x8000;
    while (!text.empty())
    {
        const size_t end = text.find('\n');
        const std::string_view statement = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Once as the first pass sees it (names may be unknown yet) and once as the last.
        for (const bool allow_unresolved : {true, false})
        {
            evaluator.address = address;
            instruction.SetAddress(address);
            instruction.SetAllowUnresolved(allow_unresolved);
            static_cast<void>(instruction.Assemble(statement));
        }
        address = instruction.GetAddress();
    }
}
