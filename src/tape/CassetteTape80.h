#pragma once

#include "tape/CassetteTape.h"

// The parser of ZX80 program files (.80, .o): the memory image a ZX80 SAVE writes, from the system
// variables at 0x4000 up to the end of the program area, E_LINE (the word at offsets 10-11). The
// file becomes one ZX80 program block; a ZX80 always loads it.
class CassetteTape80 : public CassetteTape
{
public:
    using CassetteTape::CassetteTape;

    // Refuses a file of 10 bytes or fewer, or of 32 KB or more (snapshot_bad_size); reports the
    // program size E_LINE gives and warns when the file is larger or smaller.
    [[nodiscard]] TQError Parse() override;
    MachineModel GetSuggestedModel() override { return MachineModel::zx80; }
};
