// The ZX80 and ZX81 BASIC seen from outside: tokenising, listings of the program and its
// variables, the system-variable tables and the error reports of the ROM's editor.

#include "models/ZX81.h"

#include "machine/SystemVariable.h"
#include "models/ZX81SystemVariables.h"
#include "tools/BASICTokeniser.h"
#include "tools/BASICVariables.h"
#include "tools/ZX81CharacterMaps.h"
#include "tools/ZX81Listing.h"
#include "tools/ZX81Reports.h"

namespace
{

using namespace zx81sysvar;

// PPC holds this value when no program line is running, as after a direct command; the report text
// then leaves out its line part.
constexpr uint16_t kNoLine = 0xFFFE;
// The ZX80's FLAGS bit that is set while a report is shown.
constexpr uint8_t kZX80ReportShown = 0x80;

} // namespace

// Typing, tokenising and listing all take their map from here, so codes made from text and text
// made from codes agree for the ROM in use.
const BASICCharacterMap& ZX81::GetCharacterMap() const
{
    return IsZX80Mode() ? zx81utils::GetZX80CharacterMap() : zx81utils::GetZX81CharacterMap();
}

// TranslateTextToKeys looks the resulting codes up in the typing table of the same mode, so map
// and model must both follow the ROM, not the machine's model number.
TQError ZX81::TokeniseIntoBASIC(const std::string& text, std::vector<uint8_t>& bytes) const
{
    return utils::TokeniseBASIC(GetCharacterMap(), text, bytes, GetBASICModel());
}

TQError ZX81::ExpandBASICCommand(const std::string& text, std::string& expanded) const
{
    return utils::ExpandBASICText(GetCharacterMap(), text, expanded, GetBASICModel());
}

std::optional<std::string> ZX81::GetBASICErrorReport() const
{
    // Leaving before m_lastErrorState is touched keeps a change that happens while the editor is
    // busy: the next ready call still compares with the state before it.
    if (!IsSystemReadyForKeyboardAssist())
        return std::nullopt;
    const MachineSettings::BASIC& basic = GetSettings().basic;
    const bool zx80 = IsZX80Mode();
    // With the setting off the remembered state is dropped. Once it is on again, the ZX81 branch
    // needs one call to record a state, while the ZX80 branch reports a report already on show.
    if (!(zx80 ? basic.zx80ShowErrors : basic.zx81ShowErrors))
    {
        m_lastErrorState.reset();
        return std::nullopt;
    }

    // ERR_NR holds the code less one: 3 gives report 4, and 0xFF wraps to 0, no error. The cast
    // makes the wrap happen.
    const auto report = static_cast<uint8_t>(ReadByte(kERRNR) + 1);
    bool entered = false;
    if (zx80)
    {
        // The ZX80 marks a shown report in FLAGS: a report is new when that bit comes on.
        const uint8_t flags = ReadByte(kFLAGS);
        entered = (flags & kZX80ReportShown) != 0 &&
                  (!m_lastErrorState || (*m_lastErrorState & kZX80ReportShown) == 0) && report != 0;
        m_lastErrorState = flags;
    }
    else
    {
        // Only a step from 0 to another code counts, so a change from 4 straight to 5 is not
        // reported.
        entered = report != 0 && m_lastErrorState && *m_lastErrorState == 0;
        m_lastErrorState = report;
    }
    if (!entered)
        return std::nullopt;

    std::string text =
        "BASIC error " + std::to_string(report) + " (" +
        (zx80 ? zx81utils::ZX80ErrorText(report) : zx81utils::ZX81ErrorText(report)) + ")";
    const uint16_t line = PeekWord(zx80 ? kZX80PPC : kZX81PPC);
    if (line != kNoLine)
        text += " at line " + std::to_string(line);
    return text;
}

TQError ZX81::DumpUserVariables(std::vector<std::string>& lines) const
{
    const bool zx80 = IsZX80Mode();
    const uint16_t vars = PeekWord(zx80 ? kZX80VARS : kZX81VARS);
    const uint16_t edit_line = PeekWord(zx80 ? kZX80ELine : kZX81ELine);
    // The area must lie in RAM and end with its marker just below the edit line. This also keeps
    // the size below positive: 0x4100 to 0x4105 gives five bytes, the marker last.
    if (vars <= 0x3FFF || vars >= edit_line ||
        ReadByte(static_cast<uint16_t>(edit_line - 1)) != kVariablesEnd)
        return TQError::bad_param;
    std::vector<uint8_t> area(edit_line - vars);
    for (size_t i = 0; i < area.size(); ++i)
        area[i] = ReadByte(static_cast<uint16_t>(vars + i));
    BASICVariableList variables;
    if (zx80)
        utils::ListZX80Variables(area, variables, GetCharacterMap());
    else
        utils::ListBASICVariables(area, variables, GetCharacterMap(), MachineModel::zx81);
    for (const auto& [name, value] : variables)
        lines.push_back(name + "=" + value);
    return TQError::ok;
}

TQError ZX81::DumpBASICArea(BASICListing& lines) const
{
    // The ZX81 area runs on into the display file, whose first NEWLINE ends the listing as a line
    // number above 0x3FFF would.
    const bool zx80 = IsZX80Mode();
    const uint16_t start = zx80 ? kZX80ProgramStart : kZX81ProgramStart;
    const uint16_t vars = PeekWord(zx80 ? kZX80VARS : kZX81VARS);
    // An empty program passes on the ZX80, but the ZX81 needs at least one byte; the subtraction
    // below cannot wrap.
    if (vars < (zx80 ? start : start + 1) || vars >= GetRAMTop())
        return TQError::bad_param;
    std::vector<uint8_t> program(vars - start);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = ReadByte(static_cast<uint16_t>(start + i));
    if (zx80)
        zx81utils::ListProgram(program, lines);
    else
        utils::ListBASICProgram(program, GetCharacterMap(), kNumberMarker,
                                GetSettings().basic.listing, lines, &zx81utils::FloatToText);
    return TQError::ok;
}

void ZX81::GetSystemVariables(const SystemVariable*& first, const SystemVariable*& second,
                              const SystemVariable*& third) const
{
    GetSystemVariableTables(IsZX80Mode() ? MachineModel::zx80 : MachineModel::zx81,
                            GetAttachedMask(), first, second, third);
}
