#include <string>
#include <string_view>
#include <vector>

#include "FuzzEntries.h"
#include "foundation/NameTables.h"
#include "tools/BASICLister.h"
#include "tools/BASICTokeniser.h"

void fuzzentry::BASICTokeniser(Bytes bytes)
{
    if (bytes.empty())
        return;
    // Bit 0: the 128's map or the 48K one; bits 1-4: the model, "none" and beyond included.
    const uint8_t choice = bytes.front();
    const BASICCharacterMap& map =
        (choice & 1) != 0 ? utils::GetBASIC128CharacterMap() : utils::GetBASICCharacterMap();
    const auto model = static_cast<MachineModel>((choice >> 1) % (kMachineModelCount + 2));
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + 1, bytes.size() - 1);

    std::vector<uint8_t> codes;
    if (utils::TokeniseBASIC(map, text, codes, model) == TQError::ok)
        static_cast<void>(utils::DetokeniseBASIC(map, codes.data(), codes.size()));
    std::string expanded;
    static_cast<void>(utils::ExpandBASICText(map, text, expanded, model));
}
