/*
 * Builds a table in which codes 32-127 each appear twice, plain and 128 higher, and hands out one
 * shared read-only instance. Asking for the map also builds it, so calling the initialiser first
 * is optional.
 */
#include "tools/JupiterCharacterMap.h"

#include <mutex>
#include <string>

namespace
{

// Every character stands for itself; its inverse copy 128 above is never produced from text.
BASICCharacterMap MakeJupiterMap()
{
    BASICCharacterMap map;
    for (uint32_t code = 32; code <= 127; ++code)
    {
        BASICCharacter character;
        character.text = std::string(1, static_cast<char>(code));
        character.printable = true;
        map.try_emplace(static_cast<uint8_t>(code), character);
        // Set only after the plain entry is stored, so the flag marks just the copy: 65 is
        // tokenised, 193 is not.
        character.skipWhenTokenising = true;
        map.try_emplace(static_cast<uint8_t>(code + 128), character);
    }
    return map;
}

std::once_flag s_once;
const BASICCharacterMap* s_map = nullptr;

} // namespace

namespace jupiterutils
{

void InitialiseCharacterMap()
{
    std::call_once(s_once,
                   []
                   {
                       static const BASICCharacterMap map = MakeJupiterMap();
                       s_map = &map;
                   });
}

const BASICCharacterMap& GetCharacterMap()
{
    InitialiseCharacterMap();
    return *s_map;
}

} // namespace jupiterutils
