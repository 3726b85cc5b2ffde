#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/LogSeverity.h"
#include "tape/CassetteTape.h"
#include "tape/TapeBlock.h"

// The parser of .pzx files: a sequence of tagged blocks, each a 4-character tag, a 32-bit body size
// and the body, little-endian throughout, durations in T-states. The first block must be "PZXT".
//   PZXT  | 0 major | 1 minor | 2 title, then key and value texts, each ended by a zero byte |
//   BRWS  | text of the whole body |
//   PULS  | 16-bit words: w > 0x8000 is a repeat count (w & 0x7FFF) for the next word; a word from
//         | 0x8000 up opens a 31-bit duration whose low 16 bits follow; below that it is one
//         | duration |
//   DATA  | 0 bit count (bits 0-30), initial level (bit 31) | 4 tail | 6 p0 | 7 p1 |
//         | 8 p0 16-bit pulses of a 0 bit | p1 of a 1 bit | ceil(bit count / 8) data bytes |
//   PAUS  | 0 duration (bits 0-30), initial level (bit 31) |
//   STOP  | 0 flags (1: only on a 48K) |
// Every block becomes one deck block at its body's offset, with its body size as length.
class CassetteTapePZX : public CassetteTape
{
public:
    using CassetteTape::CassetteTape;

    static constexpr std::string_view TagHeader = "PZXT";
    static constexpr std::string_view TagBrowse = "BRWS";
    static constexpr std::string_view TagPulses = "PULS";
    static constexpr std::string_view TagData = "DATA";
    static constexpr std::string_view TagPause = "PAUS";
    static constexpr std::string_view TagStop = "STOP";

    [[nodiscard]] TQError Parse() override;

private:
    using BlockParser = TQError (CassetteTapePZX::*)(const uint8_t* body, uint64_t size);
    struct BlockRow
    {
        std::string_view tag;
        BlockParser parse;
        uint64_t fixedSize; // bytes a body needs before anything else is read
    };
    static const BlockRow* FindBlockRow(std::string_view tag);

    [[nodiscard]] TQError ParsePZXBlock(std::string_view tag, const uint8_t* body, uint64_t size);
    TQError ParsePZXHeader(const uint8_t* body, uint64_t size);
    TQError ParsePZXBrowse(const uint8_t* body, uint64_t size);
    TQError ParsePZXPulses(const uint8_t* body, uint64_t size);
    TQError ParsePZXData(const uint8_t* body, uint64_t size);
    TQError ParsePZXPause(const uint8_t* body, uint64_t size);
    TQError ParsePZXStop(const uint8_t* body, uint64_t size);

    void Report(LogSeverity severity, const std::string& text) const;
    [[nodiscard]] TQError Refuse(const std::string& text) const;
    [[nodiscard]] TQError AddBlock(TapeBlockId id, uint64_t size, TapePayload payload);

    // The offset of the next block's tag, and of the body of the block being parsed.
    uint64_t m_readPosition = 0;
    uint64_t m_bodyOffset = 0;
};
