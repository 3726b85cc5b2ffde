#pragma once

// What the encoder tests share: an evaluator that knows "$" (the statement's address) and a few
// names, as the assembler's own evaluator does, and an encoder wired to it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "assembler/Z80Instruction.h"
#include "tools/Evaluator.h"

namespace asmtest
{

class StandInEvaluator : public utils::Evaluator
{
public:
    StandInEvaluator()
    {
        AddWordOperators();
        AddByteSelectOperators();
    }

    uint16_t address = 0;
    std::map<std::string, int64_t, std::less<>> names = {{"ten", 10}, {"big", 0x12345}};

protected:
    bool ResolveName(std::string_view name, int64_t& value) override
    {
        if (name == "$")
        {
            value = address;
            return true;
        }
        const auto found = names.find(name);
        if (found == names.end())
            return false;
        value = found->second;
        return true;
    }
    bool ApplyUserOperator(uint32_t id) override { return ApplyByteSelectOperator(id); }
};

// An encoder with its evaluator; Encode sets the address for both first.
struct Encoder
{
    StandInEvaluator evaluator;
    tolz80::Z80Instruction instruction{&evaluator};

    int32_t Encode(std::string_view statement, uint16_t address)
    {
        evaluator.address = address;
        instruction.SetAddress(address);
        return instruction.Assemble(statement);
    }
};

} // namespace asmtest
