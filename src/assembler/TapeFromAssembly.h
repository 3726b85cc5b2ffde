#pragma once

#include "foundation/NameTables.h"
#include "foundation/TQError.h"

namespace tolz80
{
class Z80Assembler;
}

// The tape an assembly's SAVETAPE asks for, written to the path it names in the form the ROM of
// the model loads: the model is the one whose BASIC the machine runs (a ZX80 on the 8K ROM writes
// ZX81 files). not_supported for a model without such a tape.
TQError CreateTapeFromAssembly(const tolz80::Z80Assembler& assembler, MachineModel basic_model);

// A self-loading Spectrum tape (.tap, .tzx or .pzx) of the assembled pages, its BASIC loader
// tokenised for the model (SpeccyTapeFromAssembly.cpp).
TQError CreateSpectrumTapeFromAssembly(const tolz80::Z80Assembler& assembler, MachineModel model);
// A program file of the assembly (.80 or .o for the ZX80, .81, .p or .p81 for the ZX81) holding a
// loader whose REM line carries the code (ZX81TapeFromAssembly.cpp).
TQError CreateZX8xTapeFromAssembly(const tolz80::Z80Assembler& assembler, MachineModel model);
