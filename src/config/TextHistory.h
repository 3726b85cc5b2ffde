#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

// A bounded list of UTF-8 texts, oldest first, that the windowed program keeps (search and command
// histories). This program only carries them between the database and the configuration.
class TextHistory
{
public:
    // The longest text taken back from the database; a longer one is cut to this length behind a
    // note of its original length.
    static constexpr std::size_t kMaxStoredLength = 4096;

    explicit TextHistory(std::size_t capacity = 0) : m_capacity(capacity) {}

    // Adds the text at the back, dropping the oldest when the history is full. Does not touch the
    // changed flag.
    void Add(std::string_view text);

    // Adds a text read back from the database: cut at its first NUL byte, then as CutStoredText
    // cuts it.
    void AddStored(std::string_view text);

    // A stored text as it is taken back: whole up to kMaxStoredLength bytes, otherwise replaced by
    // "--Truncated as was N bytes in length:" followed by as much of its start as fits in
    // kMaxStoredLength bytes, cut between UTF-8 characters.
    static std::string CutStoredText(std::string_view text);

    std::size_t GetCapacity() const { return m_capacity; }
    std::size_t GetCount() const { return m_texts.size(); }
    const std::deque<std::string>& GetTexts() const { return m_texts; }

    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

private:
    std::deque<std::string> m_texts;
    std::size_t m_capacity;
    bool m_changed = false;
};
