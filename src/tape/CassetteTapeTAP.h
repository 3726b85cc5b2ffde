#pragma once

#include "tape/CassetteTape.h"

// The parser of .tap files, which come in two kinds: ZX Spectrum tapes and Jupiter ACE tapes. Both
// are a plain sequence of blocks, each a little-endian 16-bit length followed by that many bytes.
// A Spectrum block holds its flag byte, contents and XOR checksum; an ACE block has no flag byte,
// and header and data blocks alternate. The very first byte of the file decides the kind once:
// 0x1A (26, the length of an ACE header block) is an ACE tape, anything else a Spectrum tape, which
// normally starts with 0x13 (19, the length of a Spectrum header block).
class CassetteTapeTAP : public CassetteTape
{
public:
    using CassetteTape::CassetteTape;

    [[nodiscard]] TQError Parse() override;
    // The Jupiter ACE for an ACE tape, else the base's answer; reports what it recognised.
    MachineModel GetSuggestedModel() override;
};
