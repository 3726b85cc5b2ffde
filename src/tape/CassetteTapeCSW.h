#pragma once

#include <string_view>

#include "tape/CassetteTape.h"

// The parser of .csw files ("Compressed Square Wave"): a recording of the tape signal as the
// lengths of its pulses, in samples at the file's sample rate. A file is one header and the pulse
// data to its end, and always becomes exactly one deck block; the deck decodes the data
// (CassetteDeck::DecodeCSW).
//
// Version 1 (major 0 or 1), 32-byte header:
//   | 0 signature (22) | 22 0x1A | 23 major | 24 minor | 25 rate (16 bits) | 27 compression |
//   | 28 flags (bit 0: starts high) | 29 not read (3) | 32 pulse data |
// Version 2 (major 2 and up), 52-byte header and an extension of E bytes:
//   | 0 signature (22) | 22 0x1A | 23 major | 24 minor | 25 rate (32 bits) | 29 pulse count |
//   | 33 compression | 34 flags | 35 E | 36 encoding application (16) | 52 E bytes | pulse data |
// Compression 1 is the run-length pulse list itself, 2 the same list as one zlib stream.
class CassetteTapeCSW : public CassetteTape
{
public:
    using CassetteTape::CassetteTape;

    // The text every .csw file starts with, before its 0x1A.
    static constexpr std::string_view Signature = "Compressed Square Wave";

    [[nodiscard]] TQError Parse() override;
};
