#include "tape/CassetteTapeCSW.h"

#include <algorithm>
#include <string>

#include "tape/CassetteBlock.h"
#include "tape/CassetteDeck.h"
#include "tape/TapeImageReading.h"

namespace
{

constexpr std::string_view kCassetteTapeCSWTag = "[CSWC] ";
constexpr uint64_t kVersion1HeaderSize = 32;
constexpr uint64_t kVersion2HeaderSize = 52;
constexpr uint64_t kEncodingApplicationSize = 16;

using tapeimage::DWord;

} // namespace

TQError CassetteTapeCSW::Parse()
{
    const std::vector<uint8_t>& bytes = GetBytes();
    const uint64_t size = bytes.size();
    const std::string size_text = std::to_string(size);
    if (size < kVersion1HeaderSize)
    {
        Report(kCassetteTapeCSWTag, LogSeverity::error,
               "The .csw file is too small (" + size_text + " bytes) to be valid");
        return TQError::bad_snapshot;
    }
    if (bytes[22] != 0x1A || !std::equal(Signature.begin(), Signature.end(), bytes.begin()))
    {
        Report(kCassetteTapeCSWTag, LogSeverity::error, "Incorrect .csw file signature");
        return TQError::bad_snapshot;
    }
    CassetteBlock::CSWBlock record;
    record.majorVersion = bytes[23];
    record.minorVersion = bytes[24];
    Report(kCassetteTapeCSWTag, LogSeverity::info,
           "CSW Version " + std::to_string(record.majorVersion) + "." +
               std::to_string(record.minorVersion));

    uint64_t data_offset = kVersion1HeaderSize;
    if (record.majorVersion > 1)
    {
        if (size < kVersion2HeaderSize)
        {
            Report(kCassetteTapeCSWTag, LogSeverity::error,
                   "The .csw file is too small (" + size_text +
                       " bytes) to be a valid CSW v2 file");
            return TQError::bad_snapshot;
        }
        const uint64_t extension = bytes[35];
        if (size < kVersion2HeaderSize + extension)
        {
            Report(kCassetteTapeCSWTag, LogSeverity::error,
                   "The .csw file is too small (" + size_text +
                       " bytes) to hold its header extension of " + std::to_string(extension) +
                       " bytes");
            return TQError::bad_snapshot;
        }
        record.sampleRate = DWord(&bytes[25]);
        record.expectedPulseCount = DWord(&bytes[29]);
        record.compression = bytes[33];
        record.initialLevel = (bytes[34] & 1) != 0;
        const auto application = bytes.begin() + 36;
        record.encodingApplication.assign(
            application,
            std::find(application, application + kEncodingApplicationSize, uint8_t{0}));
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(kVersion2HeaderSize);
        record.headerExtension.assign(first, first + static_cast<std::ptrdiff_t>(extension));
        data_offset = kVersion2HeaderSize + extension;
    }
    else
    {
        record.sampleRate = bytes[25] | (static_cast<uint32_t>(bytes[26]) << 8);
        record.compression = bytes[27];
        record.initialLevel = (bytes[28] & 1) != 0;
    }
    return GetDeck().DecodeCSW(std::move(record), bytes.data() + data_offset, size - data_offset,
                               0);
}
