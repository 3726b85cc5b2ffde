#include "tools/DebuggerEvalExpr.h"

#include <algorithm>

#include "machine/BreakpointList.h"
#include "machine/Machine.h"
#include "tools/DebuggerEvalHost.h"
#include "tools/DebuggerRegisters.h"

namespace
{

constexpr uint32_t kRegisterAF = 2;
constexpr int64_t kUnmappedWord = 0xFFFF;

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiLetterOrDigit(char c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9');
}

} // namespace

DebuggerEvalExpr::DebuggerEvalExpr(DebuggerEvalHost& host) : m_host(host)
{
    AddWordOperators();
    AddByteSelectOperators();
    OperatorDefinition peek{"*", 0, true, false};
    if (AddUserOperator(peek))
        m_peekId = peek.id;
}

bool DebuggerEvalExpr::ApplyUserOperator(uint32_t id)
{
    if (ApplyByteSelectOperator(id))
        return true;
    if (id != m_peekId)
        return false;
    const auto address = static_cast<uint16_t>(PopValue() & 0xFFFF);
    const Machine* machine = m_host.GetMachine();
    PushValue(machine != nullptr ? machine->PeekWord(address) : kUnmappedWord);
    return true;
}

bool DebuggerEvalExpr::ResolveName(std::string_view name, int64_t& value)
{
    if (!name.empty() && name.front() == '@')
    {
        if (name.size() < 2)
            return false;
        const std::string_view rest = name.substr(1);
        if (!ResolveFlagCondition(rest, value) &&
            !(IsAsciiLetter(rest.front()) && ResolveSpecialName(rest, value)))
            return false;
    }
    else if (!ResolveSymbol(name, value))
    {
        return false;
    }
    if (m_recording)
        Record(name, value);
    return true;
}

bool DebuggerEvalExpr::ResolveFlagCondition(std::string_view name, int64_t& value) const
{
    const DebuggerFlagCondition* condition = FindDebuggerFlagCondition(name);
    if (condition == nullptr)
        return false;
    if (m_host.GetMachine() == nullptr)
        value = 0;
    else
        value = condition->ValueOf(static_cast<uint8_t>(m_host.GetZ80Register(kRegisterAF)));
    return true;
}

bool DebuggerEvalExpr::ResolveSpecialName(std::string_view name, int64_t& value) const
{
    const Machine* machine = m_host.GetMachine();
    const BreakpointList* breakpoints = m_host.GetBreakpoints();
    if (name == "rw")
    {
        value = breakpoints != nullptr ? breakpoints->GetLastAccessValue() : 0;
        return true;
    }
    if (name == "addr")
    {
        value = breakpoints != nullptr ? breakpoints->GetLastAccessAddress() : 0;
        return true;
    }
    if (name == "ts")
    {
        value = machine != nullptr ? machine->GetFrameTStates() : 0;
        return true;
    }
    const DebuggerRegister* row = FindDebuggerRegister(name);
    if (row == nullptr)
        return false;
    value = row->ValueOf(m_host.GetZ80Register(row->index));
    return true;
}

bool DebuggerEvalExpr::ResolveSymbol(std::string_view name, int64_t& value)
{
    if (m_host.GetMachine() == nullptr || !m_host.FindSymbol(name, m_symbolPage))
        return false;
    value = m_symbolPage.address;
    return true;
}

void DebuggerEvalExpr::Record(std::string_view name, int64_t value)
{
    for (size_t i = 0; i < m_recordedCount; ++i)
    {
        if (m_recorded[i].first == name)
        {
            m_recorded[i].second = value;
            return;
        }
    }
    if (m_recordedCount < m_recorded.size())
    {
        m_recorded[m_recordedCount].first.assign(name);
        m_recorded[m_recordedCount].second = value;
    }
    else
    {
        m_recorded.emplace_back(std::string(name), value);
    }
    ++m_recordedCount;
}

std::vector<std::pair<std::string, int64_t>> DebuggerEvalExpr::GetRecordedVariables() const
{
    const auto count = static_cast<std::ptrdiff_t>(m_recordedCount);
    std::vector<std::pair<std::string, int64_t>> variables(m_recorded.begin(),
                                                           m_recorded.begin() + count);
    std::sort(variables.begin(), variables.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return variables;
}

bool DebuggerEvalExpr::ResolveAtName(std::string_view text, size_t at, int64_t& value,
                                     size_t& length)
{
    size_t end = at + 1;
    while (end < text.size() && IsAsciiLetterOrDigit(text[end]))
        ++end;
    if (end == at + 1)
        return false;
    const std::string_view name = text.substr(at + 1, end - at - 1);
    length = end - at;
    return ResolveFlagCondition(name, value) ||
           (IsAsciiLetter(name.front()) && ResolveSpecialName(name, value)) ||
           ResolveSymbol(name, value);
}

void DebuggerEvalExpr::Expand(std::string& text)
{
    // Inside a short string (quote is its character) or a long bracket of a level; Lua's own
    // rules, so that "@" names in literal text stay as they are.
    char quote = '\0';
    bool in_long_bracket = false;
    size_t level = 0;
    size_t i = 0;
    while (i < text.size())
    {
        const char c = text[i];
        if (quote != '\0')
        {
            if (c == '\\')
                i += 2;
            else
            {
                if (c == quote)
                    quote = '\0';
                ++i;
            }
            continue;
        }
        if (in_long_bracket)
        {
            if (c == ']')
            {
                size_t j = i + 1;
                while (j < text.size() && j - i - 1 < level && text[j] == '=')
                    ++j;
                if (j - i - 1 == level && j < text.size() && text[j] == ']')
                {
                    in_long_bracket = false;
                    i = j + 1;
                    continue;
                }
            }
            ++i;
            continue;
        }
        if (c == '"' || c == '\'')
        {
            quote = c;
            ++i;
        }
        else if (c == '[')
        {
            size_t j = i + 1;
            while (j < text.size() && text[j] == '=')
                ++j;
            if (j >= text.size())
                return;
            if (text[j] == '[')
            {
                in_long_bracket = true;
                level = j - i - 1;
                i = j + 1;
            }
            else
            {
                ++i;
            }
        }
        else if (c == '@')
        {
            if (i + 1 == text.size())
                return;
            int64_t value = 0;
            size_t length = 0;
            if (ResolveAtName(text, i, value, length))
            {
                const std::string digits = std::to_string(value);
                text.replace(i, length, digits);
                i += digits.size();
            }
            else
            {
                ++i;
            }
        }
        else
        {
            ++i;
        }
    }
}
