// Decoding CSW pulse data, from a .csw file or a TZX CSW recording block, into one deck block.

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/Compression.h"
#include "tape/CassetteDeck.h"

TQError CassetteDeck::DecodeCSW(CassetteBlock::CSWBlock record, const uint8_t* data,
                                uint64_t length, uint64_t block_offset)
{
    if (record.sampleRate == 0)
        return FailAddBlock("Invalid .csw sample rate of " + std::to_string(record.sampleRate));
    if (record.compression != 1 && record.compression != 2)
        return FailAddBlock("Unrecognised .csw compression type of " +
                            std::to_string(record.compression));

    // The stream is inflated once; nothing larger than the tape image cap may come out of it.
    std::vector<uint8_t> inflated;
    if (record.compression == 2)
    {
        if (const TQError result = utils::Inflate(data, length, inflated); result != TQError::ok)
        {
            Report(kLogTag, LogSeverity::error, "Unable to decompress the CSW payload");
            return result;
        }
        data = inflated.data();
        length = inflated.size();
    }

    // A byte 1-255 is a pulse of that many samples; a zero byte opens a 32-bit length. The
    // pulses are counted first: the tape's budget is checked and the list takes no more room
    // than it needs.
    uint64_t pulse_count = 0;
    for (uint64_t position = 0; position < length; ++pulse_count)
    {
        if (data[position] != 0)
        {
            position += 1;
            continue;
        }
        if (position + 5 > length)
            return FailAddBlock("5 byte sequence would go off the end of the file");
        position += 5;
    }
    if (pulse_count > kMaxCSWPulses - std::min(m_cswPulses, kMaxCSWPulses))
        return FailTapeBound("The CSW pulses of the tape would be more than " +
                             std::to_string(kMaxCSWPulses));
    record.pulses.reserve(pulse_count);
    m_cswPulses += pulse_count;
    uint64_t long_entries = 0;
    for (uint64_t position = 0; position < length;)
    {
        if (data[position] != 0)
        {
            record.pulses.push_back(data[position]);
            position += 1;
            continue;
        }
        const uint8_t* p = data + position + 1;
        record.pulses.push_back(p[0] | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
        position += 5;
        long_entries += 1;
    }

    const uint64_t decoded = record.pulses.size();
    if (record.expectedPulseCount && *record.expectedPulseCount != decoded)
    {
        const uint64_t expected = *record.expectedPulseCount;
        Report(kLogTag, LogSeverity::warning,
               "Expected " + std::to_string(expected) + " pulses after decompression, but got " +
                   std::to_string(decoded));
        // A writer that counts the five bytes of a long entry as pulses is four over per entry.
        if (expected > decoded && expected - decoded == 4 * long_entries)
            Report(kLogTag, LogSeverity::warning,
                   "  This may be due to presence of " + std::to_string(long_entries) +
                       ", 5-byte pulse entries");
    }
    return AddBlock(TapeBlockId::csw_recording, block_offset, length, std::move(record));
}
