#include "tools/ZX81Loader.h"

#include <algorithm>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Version.h"
#include "tools/BASICTokeniser.h"
#include "tools/ZX81CharacterMaps.h"
#include "tools/ZX81ProgramLayout.h"

namespace
{

constexpr uint8_t kEndOfListing = 0x80;

// "REM MADE BY TOLQUIN 2.0.6 " and the build identifier, upper case, square brackets made round
// (the ZX80 and ZX81 have no square brackets).
std::string HeaderText()
{
    std::string text = ProductNameText() + " " + ProgramVersionText() + " " + BuildIdentifierText();
    const std::locale locale;
    for (char& c : text)
        c = std::toupper(c, locale);
    std::replace(text.begin(), text.end(), '[', '(');
    std::replace(text.begin(), text.end(), ']', ')');
    return "REM MADE BY " + text;
}

const char* CallText(zx81utils::LoaderType type, bool zx80)
{
    switch (type)
    {
    case zx81utils::LoaderType::print:
        return zx80 ? "PRINT USR(" : "PRINT USR VAL ";
    case zx81utils::LoaderType::rand:
        return zx80 ? "RANDOMISE USR(" : "RAND USR VAL ";
    default:
        return zx80 ? "LET R=USR(" : "LET R=USR VAL ";
    }
}

} // namespace

namespace zx81utils
{

uint16_t MakeZX80Loader(BASICGenerator& generator, memview code, LoaderType type)
{
    try
    {
        generator.AddLine(HeaderText());
        // Where the five X of the call line will be: after the line number, the keyword, USR
        // and the bracket (LET R= takes two more).
        const size_t placeholder =
            generator.GetProgram().size() + (type == LoaderType::let ? 9 : 7);
        generator.AddLine(std::string(CallText(type, true)) + "XXXXX)");
        generator.AddLine("STOP");
        const size_t length = generator.GetProgram().size();
        const auto address = static_cast<uint16_t>(kZX80ProgramStart + length + 5);
        if (code.Size() > 0)
        {
            generator.AddLine("REM " + std::string(code.Size() + 2, '.'));
            std::string digits = std::to_string(address);
            digits.resize(5, ' ');
            std::vector<uint8_t> codes;
            (void)utils::TokeniseBASIC(GetZX80CharacterMap(), digits, codes, MachineModel::zx80);
            generator.Patch(placeholder, codes);
            const uint8_t stop[] = {kNewLine, kEndOfListing};
            generator.Patch(length + 3, memview(stop, sizeof stop));
            generator.Patch(length + 5, code);
        }
        return address;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

uint16_t MakeZX81Loader(BASICGenerator& generator, memview code, LoaderType type)
{
    try
    {
        generator.AddLine(HeaderText());
        const size_t length = generator.GetProgram().size();
        const auto address = static_cast<uint16_t>(kZX81ProgramStart + length + 5);
        if (code.Size() > 0)
        {
            generator.AddLine("REM " + std::string(code.Size(), '.'));
            // A number inside a string carries no hidden five-byte value.
            generator.AddLine(std::string(CallText(type, false)) + "\"" + std::to_string(address) +
                              "\"");
            generator.Patch(length + 5, code);
        }
        return address;
    }
    catch (const std::exception&)
    {
        return kZX81ProgramStart;
    }
}

} // namespace zx81utils
