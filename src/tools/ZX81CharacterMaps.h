#pragma once

#include "tools/BASICCharacterMap.h"

// The character sets of the ZX80 and the ZX81 as the BASIC tools see them. Each
// map is built once per process on first use (safe when several threads ask at once) and never
// changed afterwards.
namespace zx81utils
{

// ZX80: space 0, quote 1, pound 12, punctuation 13-27, digits 28-37, letters 38-63, their inverse
// copies 140-191 (not tokenised) and the keywords 212-254.
void InitialiseZX80CharacterMap();
const BASICCharacterMap& GetZX80CharacterMap();

// ZX81: space 0, quote 11, pound 12, punctuation 13-27, digits 28-37, letters 38-63, RND, INKEY$
// and PI at 64-66, inverse copies 139-191 (not tokenised) and the keywords 192-255.
void InitialiseZX81CharacterMap();
const BASICCharacterMap& GetZX81CharacterMap();

} // namespace zx81utils
