#pragma once

#include "config/Config.h"

namespace testsupport
{

// Sets the three settings the disassembler front end reads, for the life of the object, and puts
// them back afterwards.
class DisassemblySettings
{
public:
    DisassemblySettings(bool hex, bool upper, bool blank_line)
        : m_hex(Config::Get().DebuggerResolveInHex),
          m_upper(Config::Get().DebuggerUppercaseDisassembly),
          m_blank(Config::Get().DebuggerBlankLineAfterBranch)
    {
        Config::Get().DebuggerResolveInHex = hex;
        Config::Get().DebuggerUppercaseDisassembly = upper;
        Config::Get().DebuggerBlankLineAfterBranch = blank_line;
    }
    ~DisassemblySettings()
    {
        Config::Get().DebuggerResolveInHex = m_hex;
        Config::Get().DebuggerUppercaseDisassembly = m_upper;
        Config::Get().DebuggerBlankLineAfterBranch = m_blank;
    }
    DisassemblySettings(const DisassemblySettings&) = delete;
    DisassemblySettings& operator=(const DisassemblySettings&) = delete;

private:
    bool m_hex;
    bool m_upper;
    bool m_blank;
};

} // namespace testsupport
