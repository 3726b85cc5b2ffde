#include "assembler/TapeFromAssembly.h"

#include "foundation/ModelTraits.h"

TQError CreateTapeFromAssembly(const tolz80::Z80Assembler& assembler, MachineModel basic_model)
{
    // The family decides the loader and the file form; a new model needs only its row.
    switch (Traits(basic_model).family)
    {
    case ModelFamily::spectrum:
        return CreateSpectrumTapeFromAssembly(assembler, basic_model);
    case ModelFamily::zx8x:
        return CreateZX8xTapeFromAssembly(assembler, basic_model);
    case ModelFamily::jupiter_ace:
    case ModelFamily::none:
        break;
    }
    return TQError::not_supported;
}
