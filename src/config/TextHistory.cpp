#include "config/TextHistory.h"

void TextHistory::Add(std::string_view text)
{
    if (m_capacity == 0)
        return;
    if (m_texts.size() >= m_capacity)
        m_texts.pop_front();
    m_texts.emplace_back(text);
}

void TextHistory::AddStored(std::string_view text)
{
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    Add(CutStoredText(text));
}

std::string TextHistory::CutStoredText(std::string_view text)
{
    if (text.size() <= kMaxStoredLength)
        return std::string(text);
    std::string cut = "--Truncated as was " + std::to_string(text.size()) + " bytes in length:";
    std::size_t keep = kMaxStoredLength - cut.size();
    // Back off to the start of a character, so the kept text stays valid UTF-8.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    cut.append(text.substr(0, keep));
    return cut;
}
