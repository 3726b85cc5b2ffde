// The .tzx blocks that carry pulses and data: standard and turbo speed data, pure tone, pulse
// sequence, pure data, direct recording, CSW recording and generalised data. Timings are kept as
// stored (pulses in T-states, pauses in milliseconds) and data bytes copied whole, flag and
// checksum included.

#include "tape/CassetteTapeTZX.h"

#include <string>
#include <utility>

#include "tape/CassetteDeck.h"

namespace
{

bool UsedBitsValid(uint8_t used_bits)
{
    return used_bits >= 1 && used_bits <= 8;
}

} // namespace

// | 0 pause | 2 length N | 4 N bytes |
TQError CassetteTapeTZX::ParseTZXStandardSpeedData(uint64_t& consumed, const uint8_t* body,
                                                   uint64_t remaining)
{
    if (remaining < 4)
        return Refuse("StandardSpeedData is not large enough to be valid (only " +
                      std::to_string(remaining) + " bytes)");
    const uint64_t length = Word(body + 2);
    consumed = length + 4;
    // The text has no closing parenthesis.
    if (remaining < consumed)
        return Refuse("StandardSpeedData is not large enough to be valid (reported block length " +
                      std::to_string(consumed) + " is greater than the " +
                      std::to_string(remaining) + " remaining bytes");
    CassetteBlock::TZXStandardSpeedDataBlock record;
    record.pause = Word(body);
    record.bytes = Copy(body + 4, length);
    return AddBlock(0x10, consumed, std::move(record));
}

// | 0 pilot | 2 sync 1 | 4 sync 2 | 6 zero | 8 one | 10 pilot count | 12 used bits | 13 pause |
// | 15 length N (24 bits) | 18 N bytes |
TQError CassetteTapeTZX::ParseTZXTurboSpeedData(uint64_t& consumed, const uint8_t* body,
                                                uint64_t remaining)
{
    if (const TQError result =
            MeasureBody(consumed, body, remaining, {18, 15, 3, 1},
                        "TurboSpeedDataBlock block is not large enough for a valid .tzx file");
        result != TQError::ok)
        return result;
    const uint64_t length = consumed - 18;
    CassetteBlock::TZXTurboSpeedDataBlock record;
    record.pilotPulse = Word(body);
    record.firstSyncPulse = Word(body + 2);
    record.secondSyncPulse = Word(body + 4);
    record.zeroBitPulse = Word(body + 6);
    record.oneBitPulse = Word(body + 8);
    record.pilotPulseCount = Word(body + 10);
    record.usedBits = body[12]; // taken as stored, 0 and above 8 included
    record.pause = Word(body + 13);
    record.bytes = Copy(body + 18, length);
    return AddBlock(0x11, consumed, std::move(record));
}

// | 0 pulse length | 2 pulse count |
TQError CassetteTapeTZX::ParseTZXPureTone(uint64_t& consumed, const uint8_t* body,
                                          uint64_t remaining)
{
    consumed = 4;
    if (remaining < 4)
        return Refuse("Pure Tone block is not large enough to be valid");
    return AddBlock(0x12, consumed, CassetteBlock::TZXPureToneBlock{Word(body), Word(body + 2)});
}

// | 0 count P | 1 P pulse lengths |
TQError CassetteTapeTZX::ParseTZXPulseSequence(uint64_t& consumed, const uint8_t* body,
                                               uint64_t remaining)
{
    if (const TQError result = MeasureBody(consumed, body, remaining, {1, 0, 1, 2},
                                           "Pulse Sequence block is not large enough to be valid");
        result != TQError::ok)
        return result;
    const uint64_t count = body[0];
    CassetteBlock::TZXPulseSequenceBlock record;
    record.pulses.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        record.pulses.push_back(Word(body + 1 + 2 * i));
    return AddBlock(0x13, consumed, std::move(record));
}

// | 0 zero | 2 one | 4 used bits | 5 pause | 7 length N (24 bits) | 10 N bytes |
TQError CassetteTapeTZX::ParseTZXPureData(uint64_t& consumed, const uint8_t* body,
                                          uint64_t remaining)
{
    const std::string too_short = "PureDataBlock block is not large enough for a valid .tzx file";
    if (remaining < 10)
        return Refuse(too_short);
    const uint64_t length = Triple(body + 7);
    consumed = length + 10;
    // The used bits are checked before the length.
    const uint8_t used_bits = body[4];
    if (!UsedBitsValid(used_bits))
        return Refuse("TZX Invalid Pure Data Block 'Used bits in last byte' value of " +
                      std::to_string(used_bits));
    if (remaining < consumed)
        return Refuse(too_short);
    CassetteBlock::TZXPureDataBlock record;
    record.zeroBitPulse = Word(body);
    record.oneBitPulse = Word(body + 2);
    record.usedBits = used_bits;
    record.pause = Word(body + 5);
    record.bytes = Copy(body + 10, length);
    return AddBlock(0x14, consumed, std::move(record));
}

// | 0 T-states per sample | 2 pause | 4 used bits | 5 length N (24 bits) | 8 N sample bytes |
TQError CassetteTapeTZX::ParseTZXDirectRecording(uint64_t& consumed, const uint8_t* body,
                                                 uint64_t remaining)
{
    // The length is checked before the used bits.
    if (const TQError result = MeasureBody(consumed, body, remaining, {8, 5, 3, 1},
                                           "Insufficient bytes for Direct Recording block");
        result != TQError::ok)
        return result;
    const uint64_t length = consumed - 8;
    const uint8_t used_bits = body[4];
    if (!UsedBitsValid(used_bits))
        return Refuse("TZX Invalid Direct Recording 'Used bits in last byte' value of " +
                      std::to_string(used_bits));
    CassetteBlock::TZXDirectRecordingBlock record;
    record.tStatesPerSample = Word(body);
    record.pause = Word(body + 2);
    record.usedBits = used_bits;
    record.samples = Copy(body + 8, length);
    return AddBlock(0x15, consumed, std::move(record));
}

// | 0 length L of the rest | 4 pause | 6 sample rate (24 bits) | 9 compression | 10 pulse count |
// | 14 L - 10 bytes of pulse data |
// The deck registers the block with the length of its run-length data, the loop moves on by L + 4.
TQError CassetteTapeTZX::ParseTZXCSWRecording(uint64_t& consumed, const uint8_t* body,
                                              uint64_t remaining)
{
    const std::string too_short = "Insufficient bytes remaining in file for a CSW Block";
    if (remaining < 15)
        return Refuse(too_short);
    consumed = DWord(body) + uint64_t{4};
    if (consumed < 14)
        return Refuse("Invalid CSW block length of " + std::to_string(consumed));
    if (remaining < consumed)
        return Refuse(too_short);
    CassetteBlock::CSWBlock record;
    record.pause = Word(body + 4);
    record.sampleRate = Triple(body + 6);
    record.compression = body[9];
    record.expectedPulseCount = DWord(body + 10);
    return GetDeck().DecodeCSW(std::move(record), body + 14, consumed - 14, m_bodyOffset);
}

// | 0 length L of the rest | 4 pause | 6 TOTP | 10 NPP | 11 ASP | 12 TOTD | 16 NPD | 17 ASD |
// | 18 pilot symbols, pilot stream (when TOTP > 0) | data symbols, data stream (when TOTD > 0) |
// Every table must lie inside the block's L + 4 bytes; what follows the data stream is skipped. A
// block too short for its own 18-byte header fails like one that passes the end of the file.
TQError CassetteTapeTZX::ParseTZXGeneralisedData(uint64_t& consumed, const uint8_t* body,
                                                 uint64_t remaining)
{
    constexpr uint64_t kHeaderEnd = 18;
    const uint64_t block_length = remaining < 4 ? 0 : DWord(body) + uint64_t{4};
    consumed = block_length;
    if (remaining < 4 || block_length > remaining || block_length < kHeaderEnd)
        return Refuse("Insufficient bytes remaining in file for a Generalised Data Block");

    CassetteBlock::TZXGeneralisedDataBlock record;
    record.pause = Word(body + 4);
    record.totp = DWord(body + 6);
    record.npp = body[10];
    record.asp = body[11] == 0 ? 256 : body[11];
    record.totd = DWord(body + 12);
    record.npd = body[16];
    record.asd = body[17] == 0 ? 256 : body[17];

    uint64_t position = kHeaderEnd;
    // A symbol table of count entries, each a flags byte and pulses lengths; false when it does not
    // fit inside the block.
    const auto read_symbols =
        [&](uint16_t count, uint8_t pulses, std::vector<CassetteBlock::GeneralisedSymbol>& symbols)
    {
        const uint64_t size = uint64_t{count} * (2 * uint64_t{pulses} + 1);
        if (position + size > block_length)
            return false;
        symbols.reserve(count);
        for (uint16_t s = 0; s < count; ++s)
        {
            CassetteBlock::GeneralisedSymbol symbol;
            symbol.flags = body[position++];
            symbol.pulses.reserve(pulses);
            for (uint8_t p = 0; p < pulses; ++p, position += 2)
                symbol.pulses.push_back(Word(body + position));
            symbols.push_back(std::move(symbol));
        }
        return true;
    };

    if (record.totp > 0)
    {
        if (!read_symbols(record.asp, record.npp, record.pilotSymbols))
            return TQError::bad_snapshot;
        if (position + 3 * uint64_t{record.totp} > block_length)
            return TQError::bad_snapshot;
        record.pilotStream.reserve(record.totp);
        for (uint32_t i = 0; i < record.totp; ++i, position += 3)
            record.pilotStream.push_back({body[position], Word(body + position + 1)});
    }
    if (record.totd > 0)
    {
        if (!read_symbols(record.asd, record.npd, record.dataSymbols))
            return TQError::bad_snapshot;
        record.bitsPerSymbol = CassetteBlock::TZXGeneralisedDataBlock::BitsPerSymbol(record.asd);
        const uint64_t stream_size = (uint64_t{record.bitsPerSymbol} * record.totd + 7) / 8;
        if (position + stream_size > block_length)
            return TQError::bad_snapshot;
        record.dataStream = Copy(body + position, stream_size);
    }
    return AddBlock(0x19, consumed, std::move(record));
}
