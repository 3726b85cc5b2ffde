#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/Snippet.h"

// The ten snippet places of the configuration, numbered 1 to 10, and the flag that tells the
// serialiser to write them back.
class SnippetStore
{
public:
    static constexpr int kSnippetCount = 10;

    // Puts the built-in snippets into all ten places and marks the store changed.
    void SetBuiltIns();

    // Snippet 1..10; null for any other number.
    const Snippet* Find(int64_t number) const;

    // Replaces snippet 1..10, marking the store changed when the name or code differs. False (and
    // nothing changed) for a number outside 1..10.
    bool Set(int64_t number, std::string name, std::string code);

    const std::array<Snippet, kSnippetCount>& GetSnippets() const { return m_snippets; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

private:
    std::array<Snippet, kSnippetCount> m_snippets;
    bool m_changed = false;
};
