#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NameTables.h"
#include "foundation/TQError.h"
#include "tools/BASICCharacterMap.h"

// Plain BASIC text to the codes a machine stores, in the character set of a map. Keywords are
// recognised in any letter case, never right after a letter nor ending inside a word, and may be
// shortened with a "." after their first letters; "`" switches recognition off and on; quotes and
// REM text (for the Spectrum models up to the next ":") are taken character by character. A
// character the map cannot spell becomes the map's "?".
namespace utils
{

// bad_param, with nothing produced, when the map has no single-space entry.
TQError TokeniseBASIC(const BASICCharacterMap& map, std::string_view text,
                      std::vector<uint8_t>& bytes, MachineModel model);

// Tokenises and lists the codes back, giving the text with its keywords written out in the
// machine's spelling. On failure the output is left alone.
TQError ExpandBASICText(const BASICCharacterMap& map, std::string_view text, std::string& expanded,
                        MachineModel model);

} // namespace utils
