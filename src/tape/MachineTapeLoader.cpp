#include "tape/MachineTapeLoader.h"

#include "machine/Machine.h"

MachineTapeLoader* GetTapeLoader(Machine& machine)
{
    return dynamic_cast<MachineTapeLoader*>(&machine);
}

const MachineTapeLoader* GetTapeLoader(const Machine& machine)
{
    return dynamic_cast<const MachineTapeLoader*>(&machine);
}
