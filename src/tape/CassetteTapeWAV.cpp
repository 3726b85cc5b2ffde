#include "tape/CassetteTapeWAV.h"

#include <string>
#include <utility>

#include "tape/CassetteDeck.h"
#include "tape/WAVParser.h"

namespace
{

constexpr std::string_view kCassetteTapeWAVTag = "[WAVC] ";

} // namespace

TQError CassetteTapeWAV::Parse()
{
    const std::vector<uint8_t>& bytes = GetBytes();
    WAVParser parser(memview(bytes), [this](MessageStyle style, const std::string& text)
                     { Report(kCassetteTapeWAVTag, ToLogSeverity(style), text); });
    if (const TQError result = parser.Parse(); result != TQError::ok)
        return result;

    const auto info = [this](const std::string& text)
    { Report(kCassetteTapeWAVTag, LogSeverity::info, text); };
    const auto refuse = [this](TQError result, const std::string& text)
    {
        Report(kCassetteTapeWAVTag, LogSeverity::error, text);
        return result;
    };
    info("WAV file is " + std::to_string(parser.GetChannels()) + " channel, " +
         std::to_string(parser.GetBitsPerSample()) + "-bit " + parser.GetFormatName() +
         ", sampled at " + std::to_string(parser.GetSampleRate()) + " Hz");
    const std::pair<const char*, const std::string&> texts[] = {
        {"    Creator: ", parser.GetSoftware()},  {"   Creation: ", parser.GetCreationDate()},
        {"     Artist: ", parser.GetArtist()},    {"   Engineer: ", parser.GetEngineer()},
        {"  Copyright: ", parser.GetCopyright()}, {"    Comment: ", parser.GetComment()},
    };
    for (const auto& [label, text] : texts)
    {
        if (!text.empty())
            info(label + text);
    }

    if (parser.GetChannels() != 1 && parser.GetChannels() != 2)
        return refuse(TQError::unknown_snapshot,
                      "Unexpected number of channels: " + std::to_string(parser.GetChannels()));
    if (parser.GetBitsPerSample() != 8 && parser.GetBitsPerSample() != 16)
        return refuse(TQError::unknown_snapshot, "Only 8-bit and 16-bit WAV files are supported");
    const uint32_t clock = GetDeck().GetMachineClock();
    const uint32_t per_sample = parser.GetSampleRate() != 0 ? clock / parser.GetSampleRate() : 0;
    if (per_sample == 0)
        return refuse(TQError::bad_snapshot,
                      "Invalid sample rate of " + std::to_string(parser.GetSampleRate()));

    CassetteBlock::WAVBlock record;
    if (const TQError result = parser.GetSamples(record.samples); result != TQError::ok)
        return refuse(result, "Unable to copy samples from the WAV parser");
    record.audioFormat = parser.GetFormatName();
    record.sampleRate = parser.GetSampleRate();
    record.tStatesPerSample = per_sample;
    return GetDeck().AddBlock(TapeBlockId::wav_samples, 0, bytes.size(), std::move(record));
}
