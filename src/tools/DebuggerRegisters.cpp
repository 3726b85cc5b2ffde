#include "tools/DebuggerRegisters.h"

#include <algorithm>

const DebuggerRegister* FindDebuggerRegister(std::string_view name)
{
    const auto found =
        std::find_if(kDebuggerRegisters.begin(), kDebuggerRegisters.end(),
                     [name](const DebuggerRegister& row) { return row.name == name; });
    return found != kDebuggerRegisters.end() ? &*found : nullptr;
}

const DebuggerFlagCondition* FindDebuggerFlagCondition(std::string_view name)
{
    // Every condition name has one or two characters; most names asked for are longer.
    if (name.empty() || name.size() > 2)
        return nullptr;
    const auto found =
        std::find_if(kDebuggerFlagConditions.begin(), kDebuggerFlagConditions.end(),
                     [name](const DebuggerFlagCondition& row) { return row.name == name; });
    return found != kDebuggerFlagConditions.end() ? &*found : nullptr;
}
