// The one-line descriptions of tape blocks that the tape listing and the deck's "Now playing" line
// show: one row per block kind, each with its text and the extra lines it lists under it.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Utils.h"
#include "tape/TapeBlock.h"

namespace
{

std::string TrimRightWhiteSpace(std::string text)
{
    const size_t end = text.find_last_not_of(" \t\n\v\f\r");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string SpectrumTAPText(const TapeBlock& block)
{
    return "[" + std::to_string(block.GetLength()) + " bytes of data]";
}

std::string JupiterTAPText(const TapeBlock& block)
{
    const auto& record = block.GetPayload<CassetteBlock::JupiterTAPBlock>();
    std::string kind;
    if (record.dataFlag != 0)
        kind = "Data";
    else if (record.bytes.empty())
        kind = "Header. <empty>";
    else
        kind = std::string("Header. ") + (record.bytes[0] == 0 ? "Dict" : "Bytes") + ": " +
               TrimRightWhiteSpace(utils::SanitiseControlChars(record.GetFileName()));
    return "[Jupiter ACE Tape " + kind + "]";
}

struct KindDescription
{
    TapeBlockId id;
    std::string (*text)(const TapeBlock& block);
    // Appends the lines listed under the description; null for kinds that list none.
    void (*extraLines)(const TapeBlock& block, std::vector<std::string>& lines);
};

// clang-format off
constexpr KindDescription kKindDescriptions[] = {
    {TapeBlockId::spectrum_tap, &SpectrumTAPText, nullptr},
    {TapeBlockId::jupiter_tap,  &JupiterTAPText,  nullptr},
};
// clang-format on

const KindDescription* FindKind(TapeBlockId id)
{
    for (const KindDescription& kind : kKindDescriptions)
    {
        if (kind.id == id)
            return &kind;
    }
    return nullptr;
}

} // namespace

const std::string& TapeBlock::GetDescription()
{
    if (!m_description.empty())
        return m_description;

    const KindDescription* kind = FindKind(m_id);
    if (kind == nullptr)
    {
        m_description = "[Uknown block type " + utils::HexDWord(static_cast<uint32_t>(m_id)) + "]";
        return m_description;
    }
    m_description = kind->text(*this);
    if (kind->extraLines != nullptr)
        kind->extraLines(*this, m_extraLines);
    return m_description;
}
