#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/MemView.h"
#include "foundation/NameTables.h"
#include "tools/BASICCharacterMap.h"

// The variables area of a BASIC program listed as (name, value) texts. Each variable starts with a
// header byte: bits 7-5 its type, bits 4-0 the first letter of its name; the area ends at 0x80.
// Spectrum and ZX81 types: 2 string, 3 number (one letter), 4 numeric array, 5 number (longer
// name), 6 character array, 7 FOR control variable; numbers in the five-byte form. The ZX80's own
// BASIC has 16-bit integers: 2 integer (longer name), 3 integer, 4 string, 5 integer array, 7 FOR.
//
// Every read is guarded by the bytes that remain: a variable that does not fit ends the listing,
// as does an array whose length does not agree with its dimensions.

using BASICVariableList = std::vector<std::pair<std::string, std::string>>;

namespace utils
{

// Spectrum (models 0-5) and ZX81 (model 7, the ZX81 map) format. Arrays are listed element by
// element, "a(1,2)" and "b$(2,3)", subscripts from 1.
void ListBASICVariables(memview area, BASICVariableList& variables, const BASICCharacterMap& map,
                        MachineModel model);

// The ZX80's 4K BASIC. Arrays are listed element by element, "A(0)", subscripts from 0.
void ListZX80Variables(memview area, BASICVariableList& variables, const BASICCharacterMap& map);

// The 16-bit two's complement integer at the view's start in decimal; the two bytes are consumed.
// Empty when fewer than two remain.
std::string ZX80IntegerToString(memview& view);

} // namespace utils
