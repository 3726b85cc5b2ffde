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
    if (text.size() <= kMaxStoredLength)
    {
        Add(text);
        return;
    }
    std::string cut = "--Truncated as was " + std::to_string(text.size()) + " bytes in length:";
    cut.append(text.substr(0, kMaxStoredLength - cut.size()));
    Add(cut);
}
