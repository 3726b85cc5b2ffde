#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tools/AsciiCharacters.h"

// One code of a machine's character set as the BASIC tools see it: the text that stands for it
// (a character, a keyword or an escape) and how that text is spaced when listed.
struct BASICCharacter
{
    std::string text;
    // A keyword listed with a space in front unless the text before already ended in one.
    bool spaceBefore = false;
    // Listed with a space behind.
    bool spaceAfter = false;
    // Never produced by the tokeniser (a second code with the same text, such as inverse video).
    bool skipWhenTokenising = false;
    // Listed as its text; otherwise as a backslash and three decimal digits.
    bool printable = false;
};

// Code to character, iterated in ascending code order. Codes without an entry are allowed. The
// tokeniser relies on the order: among several entries that match, the lowest code wins.
using BASICCharacterMap = std::map<uint8_t, BASICCharacter>;

namespace utils
{

// The code of the 48K map's first keyword (RND); its keywords run from there to 255.
inline constexpr uint8_t kFirstSpectrumKeyword = 165;

// Builds the two Spectrum maps, the 48K one and the 128 one, once per process; safe when several
// threads ask at the same time. They are never changed afterwards.
void BuildBASICCharacterMap();

// The 48K map: control codes 1, 10 and 13 (not printable), ASCII 32-126 with the pound sign at 96
// and the copyright sign at 127, the graphics "\A" .. "\U" at 144-164 and the keywords 165-255.
const BASICCharacterMap& GetBASICCharacterMap();

// The 128's map: the 48K map with "SPECTRUM" and "PLAY" in place of the graphics at 163 and 164.
const BASICCharacterMap& GetBASIC128CharacterMap();

} // namespace utils
