#pragma once

#include "tools/BASICCharacterMap.h"

// The Jupiter ACE's character set as the BASIC tools see it, built once per process on first use
// (safe when several threads ask at once) and never changed afterwards.
namespace jupiterutils
{

// Codes 32-127 as themselves and their inverse copies at 160-255 (not tokenised); no keywords.
void InitialiseCharacterMap();
const BASICCharacterMap& GetCharacterMap();

} // namespace jupiterutils
