#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the breakpoints need of the debugger's expression evaluator: evaluating a condition while
// recording the names it reads, and expanding the "@" names of a snippet. The tools layer's
// debugger evaluator implements it; tests use a small fake.
class BreakpointEvaluator
{
public:
    virtual ~BreakpointEvaluator() = default;

    // Forgets the variables recorded so far.
    virtual void ClearRecordedVariables() = 0;

    // While on, every register, flag, special name or symbol the evaluator resolves is recorded;
    // a later read of the same name overwrites the earlier value.
    virtual void SetRecording(bool on) = 0;

    // False on a syntax or evaluation error.
    virtual bool Evaluate(std::string_view expression, int64_t& value) = 0;

    // The recorded variables in the evaluator's order.
    virtual std::vector<std::pair<std::string, int64_t>> GetRecordedVariables() const = 0;

    // Rewrites the text in place: every "@" name outside the script language's string literals
    // and long brackets that resolves is replaced by its value in decimal.
    virtual void Expand(std::string& text) = 0;
};
