#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/MemView.h"
#include "foundation/MessageStyle.h"
#include "foundation/TQError.h"

enum class WAVAudioFormat : uint16_t
{
    pcm = 1,
    alaw = 6,
};

// A reader of RIFF/WAVE audio files, with no tape knowledge. Layout, little-endian:
//   | 0 "RIFF" | 4 RIFF size (bytes after this field) | 8 "WAVE" | 12 chunks |
// Each chunk is a 4-character id, a 32-bit body size, the body and a pad byte after an odd size.
// "fmt " gives | 0 format | 2 channels | 4 rate | 8 byte rate | 12 block align | 14 bits |,
// "LIST" of type "INFO" holds text sub-chunks in the same form, "data" the interleaved samples
// (8-bit unsigned around 0x80, 16-bit signed, or A-law bytes). The last chunk of an id counts.
// Sizes are checked against the RIFF and LIST sizes and against the end of the file, in 64 bits.
class WAVParser
{
public:
    using MessageCallback = std::function<void(MessageStyle style, const std::string& text)>;

    WAVParser(memview file, MessageCallback callback);

    [[nodiscard]] TQError Parse();
    // Appends the data chunk as 8-bit mono: A-law expanded to the upper byte of its linear value,
    // 16-bit samples to their upper byte, two channels to their mean. not_found without samples.
    [[nodiscard]] TQError GetSamples(std::vector<uint8_t>& out) const;
    // "PCM", "A-law" or "<WAVAudioFormat #n>".
    std::string GetFormatName() const;

    uint16_t GetAudioFormat() const { return m_audioFormat; }
    uint16_t GetChannels() const { return m_channels; }
    uint32_t GetSampleRate() const { return m_sampleRate; }
    uint32_t GetByteRate() const { return m_byteRate; }
    uint16_t GetBlockAlignment() const { return m_blockAlignment; }
    uint16_t GetBitsPerSample() const { return m_bitsPerSample; }
    const std::string& GetSoftware() const { return m_software; }
    const std::string& GetCreationDate() const { return m_creationDate; }
    const std::string& GetComment() const { return m_comment; }
    const std::string& GetArtist() const { return m_artist; }
    const std::string& GetEngineer() const { return m_engineer; }
    const std::string& GetCopyright() const { return m_copyright; }

private:
    TQError ParseChunks(uint64_t end);
    TQError ParseFormatChunk(uint64_t body);
    TQError ParseListChunk(uint64_t body, uint64_t size);
    TQError Fail(TQError result, const std::string& text) const;

    uint16_t m_audioFormat = 0;
    uint16_t m_channels = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_byteRate = 0;
    uint16_t m_blockAlignment = 0;
    uint16_t m_bitsPerSample = 0;
    std::string m_software;
    std::string m_creationDate;
    std::string m_comment;
    std::string m_artist;
    std::string m_engineer;
    std::string m_copyright;
    memview m_data; // the data chunk's body
    uint64_t m_readOffset = 0;
    memview m_file;
    MessageCallback m_callback;
};
