#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the breakpoints need of the debugger's expression evaluator: evaluating a condition while
// recording the names it reads, and expanding the bracketed expressions of a snippet. The tools
// layer implements it over the host's debugger evaluator; tests use a small fake.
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
    virtual bool Evaluate(const std::string& expression, int64_t& value) = 0;

    // The recorded variables in the evaluator's order.
    virtual std::vector<std::pair<std::string, int64_t>> GetRecordedVariables() const = 0;

    // The text with every bracketed expression outside quotes replaced by its value.
    virtual std::string Expand(const std::string& text) = 0;
};
