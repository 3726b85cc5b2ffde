#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "tape/CassetteBlock.h"
#include "tape/TapeBlockId.h"

// A Spectrum tape header decoded from a 19-byte header block (flag 0x00, type, 10 name bytes,
// data length, parameter 1, parameter 2, checksum; little-endian words).
struct SpectrumTapeHeader
{
    int32_t type = 0;
    std::string name;                  // as stored, trailing spaces kept; "<data>" for no header
    std::optional<uint16_t> autostart; // a program whose parameter 1 is below 32768
    std::optional<uint16_t> codeStart; // type 3 (bytes)
};

// One block of a tape deck: its kind, where its bytes lay in the image file, its index in the deck,
// its description (built on first use) and one payload record of the kind the id calls for.
// Blocks are values: copying one copies its record.
class TapeBlock
{
public:
    TapeBlock(TapeBlockId id, uint64_t file_offset, uint64_t length, int32_t index,
              TapePayload payload);

    TapeBlockId GetId() const { return m_id; }
    uint64_t GetFileOffset() const { return m_fileOffset; }
    uint64_t GetLength() const { return m_length; }
    int32_t GetIndex() const { return m_index; }

    // The payload as its record type; asking for another type than the block holds is a
    // programming error and throws std::bad_cast.
    template <typename Record> const Record& GetPayload() const
    {
        if (const Record* record = std::get_if<Record>(&m_payload))
            return *record;
        throw std::bad_cast();
    }
    template <typename Record> Record& GetPayload()
    {
        if (Record* record = std::get_if<Record>(&m_payload))
            return *record;
        throw std::bad_cast();
    }
    const TapePayload& GetPayloadVariant() const { return m_payload; }

    bool HasChecksumError() const { return m_checksumError; }
    void SetChecksumError(bool error) { m_checksumError = error; }

    // The bytes of a data-carrying block (what flash loading, the ROM traps and the listings
    // read); null for kinds that carry none.
    const std::vector<uint8_t>* GetData() const;

    // True, with the header filled in, when the block's bytes are a 19-byte Spectrum header (first
    // byte 0x00). Otherwise false with the name "<data>" and the type left as it was.
    bool ParseSpectrumHeader(SpectrumTapeHeader& out) const;

    // The block's one-line description; the first call builds it and the extra lines, later calls
    // return it unchanged.
    const std::string& GetDescription();
    const std::vector<std::string>& GetExtraDescriptionLines() const { return m_extraLines; }

private:
    TapeBlockId m_id;
    uint64_t m_fileOffset;
    uint64_t m_length;
    int32_t m_index;
    std::string m_description;
    std::vector<std::string> m_extraLines;
    TapePayload m_payload;
    bool m_checksumError = false;
};

// The deck keeps views into the payloads of its blocks; growing its list must move them, not copy.
static_assert(std::is_nothrow_move_constructible_v<TapeBlock>);
