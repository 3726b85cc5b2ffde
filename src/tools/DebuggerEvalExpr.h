#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/PageDescriptor.h"
#include "machine/BreakpointEvaluator.h"
#include "tools/DebuggerRegisters.h"
#include "tools/Evaluator.h"

class DebuggerEvalHost;

// The debugger's evaluator, one per host for the whole run: breakpoint conditions and addresses,
// script evaluations and the expansion of snippet text.
//
// On top of the base evaluator it has the word operators, HIGH, LOW and WORD, and a prefix "*"
// that reads the little-endian word at an address through the machine's read map (after an
// operand "*" is still multiplication). Names written with "@" read the machine: the flag
// conditions first (@z, @nz, @c is carry, @pe ...), then @rw and @addr (the access the breakpoint
// check is testing) and @ts (the T-state in the frame), then the 42 register names (@pc, @a,
// @af', @ixh, @iff1 ...). All of these are lower case and exact: @PC is no name. Any other name is
// a symbol, looked up through the host while it has a machine.
//
// Without a machine the flag conditions, @rw, @addr, @ts and the registers all read 0 (an inverse
// flag condition too, so nothing claims a state that does not exist), and "*" reads 0xFFFF, the
// value of unmapped memory.
//
// While recording is on (one breakpoint condition at a time) every name that resolves is kept
// with its value, as written; a name read twice keeps its last value. They are reported sorted by
// name.
class DebuggerEvalExpr : public utils::Evaluator, public BreakpointEvaluator
{
public:
    explicit DebuggerEvalExpr(DebuggerEvalHost& host);

    // --- BreakpointEvaluator -----------------------------------------------------------------
    void ClearRecordedVariables() override { m_recordedCount = 0; }
    void SetRecording(bool on) override { m_recording = on; }
    bool Evaluate(std::string_view text, int64_t& value) override
    {
        return utils::Evaluator::Evaluate(text, value);
    }
    std::vector<std::pair<std::string, int64_t>> GetRecordedVariables() const override;
    // Replaces each "@" name outside Lua string literals and long brackets by its decimal value:
    // flag conditions, @rw @addr @ts and registers, then symbols. The name is the run of letters
    // and digits after "@" (so @af' gives @af and keeps the "'"); names that resolve to nothing
    // stay as written. A backslash inside a short string escapes the next character.
    void Expand(std::string& text) override;

    bool IsRecording() const { return m_recording; }

protected:
    bool ResolveName(std::string_view name, int64_t& value) override;
    bool ApplyUserOperator(uint32_t id) override;

private:
    // What a name of the text being evaluated stands for, worked out when the text is first
    // read and kept while the same reading is replayed (a condition is evaluated on every access
    // it watches).
    struct NameBinding
    {
        enum class Kind : uint8_t
        {
            flag,
            rw,
            addr,
            ts,
            reg,
            symbol,
        };
        uint64_t reading = 0;
        Kind kind = Kind::symbol;
        const DebuggerFlagCondition* flag = nullptr;
        const DebuggerRegister* reg = nullptr;
        uint32_t first = 0; // the first name of the reading written the same way
        std::string name;
    };

    struct RecordedName
    {
        std::string name;
        int64_t value = 0;
        uint64_t reading = 0;
        uint32_t first = 0;
    };

    // Null when the name can stand for nothing.
    const NameBinding* Bind(std::string_view name);
    bool ValueOf(const NameBinding& binding, std::string_view name, int64_t& value);
    // A name written after "@": a flag condition, @rw, @addr, @ts or a register.
    static bool ClassifyAtName(std::string_view name, NameBinding& binding);
    bool ResolveSymbol(std::string_view name, int64_t& value);
    // The "@" name at the position inside a text: its value and its length with the "@".
    bool ResolveAtName(std::string_view text, size_t at, int64_t& value, size_t& length);
    void Record(const NameBinding& binding, int64_t value);

    DebuggerEvalHost& m_host;
    uint32_t m_peekId = 0;
    PageDescriptor m_symbolPage;
    bool m_recording = false;
    std::vector<NameBinding> m_bindings;
    // Entries beyond the count are spare, kept to reuse their text's storage.
    std::vector<RecordedName> m_recorded;
    size_t m_recordedCount = 0;
};
