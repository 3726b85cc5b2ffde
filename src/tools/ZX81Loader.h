#pragma once

#include <cstdint>
#include <vector>

#include "foundation/MemView.h"
#include "tools/BASICGenerator.h"

// The BASIC loaders that carry assembled code on a ZX80 or ZX81: a "REM MADE BY" line naming this
// program, the USR call and, when there is code, a REM line holding it. The generator must be a
// fresh one of the machine's type and map; the loader is added to its program.
namespace zx81utils
{

// How the loader calls the code (the assembler's TAPELOADEREXEC): PRINT USR, RAND(OMISE) USR or
// LET R=USR.
enum class LoaderType : int32_t
{
    print = 0,
    rand = 1,
    let = 2,
};

// ZX80: lines 10 (header), 20 (the call), 30 (STOP) and, with code, 40 (REM, a NEWLINE and 0x80
// so a listing stops there, then the code). Returns where the code sits (0x4028 + the program
// before line 40 + 5), also without code; 0 when a line cannot be built.
uint16_t MakeZX80Loader(BASICGenerator& generator, memview code, LoaderType type);

// ZX81: lines 10 (header) and, with code, 20 (REM and the code) and 30 (the call through VAL of
// the address in quotes). Returns where the code sits (16509 + the program before line 20 + 5),
// also without code; 16509 when a line cannot be built.
uint16_t MakeZX81Loader(BASICGenerator& generator, memview code, LoaderType type);

// The program file a ZX80 saves: its memory from 0x4000 to E_LINE - 1, the 40 bytes of system
// variables, the program and the end of the (empty) variables. Returns 0.
int32_t MakeZX80File(memview program, std::vector<uint8_t>& file);
// The program file a ZX81 saves: its memory from VERSN (0x4009) to E_LINE - 1, the system
// variables, the program, a collapsed display file (a NEWLINE, then 24 rows of 32 spaces and a
// NEWLINE) and the end of the variables. Returns 0.
int32_t MakeZX81File(memview program, std::vector<uint8_t>& file);

} // namespace zx81utils
