#include "cli/ListingCommands.h"

#include <iomanip>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "assembler/Z80Assembler.h"
#include "cli/ConsoleOutput.h"
#include "config/Config.h"
#include "foundation/ControlChars.h"
#include "foundation/HexText.h"
#include "foundation/TQError.h"
#include "host/MachineHost.h"
#include "lua/LuaConstants.h"
#include "lua/TolqLibrary.h"
#include "machine/Machine.h"
#include "machine/MachineBASIC.h"
#include "machine/SystemVariable.h"
#include "tape/CassetteDeck.h"
#include "tape/MachineTapeLoader.h"

void ListAssemblerDirectives(std::ostream& out)
{
    // The directives are the assembler's own: a host with factory settings lists them.
    Config factory;
    MachineHost host(factory, factory.Stores());
    tolz80::Z80Assembler& assembler = host.CreateAssembler();
    if (assembler.IsDirectiveTableEmpty())
        assembler.BuildDirectiveTable();
    ShowHeading(assembler.GetDirectiveNames(), GetConsoleWidth(), "Assembler Directives:", out);
}

bool ListTapeBlocks(MachineHost& host, std::ostream& out, std::ostream& err)
{
    CassetteDeck* deck = host.GetMedia().GetCassetteDeck();
    if (deck == nullptr || !deck->IsLoaded())
    {
        err << "Unable to dump tape blocks - no tape loaded\n";
        return false;
    }
    out << "The tape image contains " << deck->GetBlockCount() << " blocks\n";
    uint64_t number = 1;
    for (TapeBlock& block : deck->GetBlocks())
    {
        // Descriptions carry names and texts from the tape file.
        out << std::setw(3) << number << ": " << utils::DefuseControlChars(block.GetDescription())
            << "\n";
        for (const std::string& line : block.GetExtraDescriptionLines())
            out << std::setw(3) << number << ":   " << utils::DefuseControlChars(line) << "\n";
        ++number;
    }
    out << "End of tape\n";
    return true;
}

bool ListBASIC(MachineHost& host, std::ostream& out, std::ostream& err)
{
    std::vector<std::pair<uint32_t, std::string>> lines;
    // A tape in the deck is listed rather than the memory.
    const CassetteDeck* deck = host.GetMedia().GetCassetteDeck();
    const MachineTapeLoader* loader = host.GetMachine()->GetTapeLoader();
    const MachineBASIC* basic = host.GetMachine()->GetBASIC();
    TQError result = TQError::not_supported;
    if (deck != nullptr && deck->IsLoaded())
    {
        if (loader != nullptr)
            result = loader->DumpBASICFromTape(*deck, lines);
    }
    else if (basic != nullptr)
    {
        result = basic->DumpBASICArea(lines);
    }
    if (!IsOk(result))
    {
        err << "Unable to dump BASIC area: " << static_cast<int>(result) << "\n";
        return false;
    }
    for (const auto& line : lines)
        out << line.second << "\n";
    return true;
}

bool ListBASICVariables(MachineHost& host, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> lines;
    const MachineBASIC* basic = host.GetMachine()->GetBASIC();
    const TQError result =
        basic != nullptr ? basic->DumpUserVariables(lines) : TQError::not_supported;
    if (!IsOk(result))
    {
        // The variables always come from memory, also with a tape in the deck: a tape that has
        // not been loaded into the machine has put none there, and the number alone says nothing.
        const CassetteDeck* deck = host.GetMedia().GetCassetteDeck();
        err << "Unable to list BASIC variables: " << static_cast<int>(result) << " ("
            << (result == TQError::bad_param ? "the memory holds no BASIC variables"
                                             : TQErrorToString(result))
            << (deck != nullptr && deck->IsLoaded()
                    ? "; they are read from memory, not from the tape in the deck"
                    : "")
            << ")\n";
        return false;
    }
    for (const std::string& line : lines)
        out << line << "\n";
    return true;
}

void ListSystemVariables(const Machine& machine, bool show_values, bool hex, std::ostream& out)
{
    const auto number = [hex](uint32_t value)
    { return hex ? utils::HexWord(value) : std::to_string(value); };

    const SystemVariable* tables[3] = {};
    machine.GetSystemVariables(tables[0], tables[1], tables[2]);
    for (const SystemVariable* row : tables)
    {
        for (; row != nullptr && row->address != 0; ++row)
        {
            out << row->name << '\t' << number(row->address) << '\t' << number(row->SizeInBytes())
                << '\t';
            if (show_values)
                out << machine.FormatSystemVariable(*row) << '\t';
            out << row->description << '\n';
        }
    }
}

void ListLuaFunctions(int width, std::ostream& out)
{
    out << "Lua extension functions supplied by Tolquin:\n\n";
    ShowHeading(GetTolqFunctionNames(), width, "Functions in the tolq table:", out);
}

void ListLuaConstants(int width, std::ostream& out)
{
    out << "Lua extension constants supplied by Tolquin:\n\n";
    for (auto& [table, names] : BuildLuaConstantTables())
        ShowHeading(std::move(names), width, "tolq." + table + ":", out);
}
