#include "assembler/TapeFromAssembly.h"

TQError CreateTapeFromAssembly(const tolz80::Z80Assembler& assembler, MachineModel basic_model)
{
    switch (basic_model)
    {
    case MachineModel::spectrum16:
    case MachineModel::spectrum48:
    case MachineModel::spectrum128:
    case MachineModel::plus2:
    case MachineModel::plus2a:
    case MachineModel::plus3:
        return CreateSpectrumTapeFromAssembly(assembler, basic_model);
    case MachineModel::zx80:
    case MachineModel::zx81:
        return CreateZX8xTapeFromAssembly(assembler, basic_model);
    case MachineModel::jupiter_ace:
    case MachineModel::none:
        break;
    }
    return TQError::not_supported;
}
