// The ZX80 and ZX81 tape: traps on the ROM's SAVE and LOAD routines that move whole programs
// between memory and the host's deck, and the listing of the programs a tape holds.

#include "models/ZX81.h"

void ZX81::TrapTape() {}
