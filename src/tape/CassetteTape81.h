#pragma once

#include "tape/CassetteTape.h"

// The parser of ZX81 program files: .81 and .p hold the memory image a ZX81 SAVE writes, from
// VERSN at 0x4009 up to E_LINE (the word at offsets 11-12 of the image); a .p81 file puts the
// program's name in front, in the ZX81 character set with bit 7 set on its last character. The
// file becomes one ZX81 program block under that name; a ZX81 always loads it.
class CassetteTape81 : public CassetteTape
{
public:
    CassetteTape81(CassetteDeck& deck, std::shared_ptr<DataSource> source, FileType type)
        : CassetteTape(deck, std::move(source)), m_type(type)
    {
    }

    // Refuses a .p81 name of more than 128 characters, or one without an end (bad_snapshot), and
    // an image of 10 bytes or fewer, or of 32 KB or more (snapshot_bad_size); reports the program
    // size E_LINE gives.
    [[nodiscard]] TQError Parse() override;
    MachineModel GetSuggestedModel() override { return MachineModel::zx81; }

private:
    FileType m_type;
};
