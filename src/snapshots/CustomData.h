#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The key and value texts that the creator blocks of our SZX snapshots and RZX recordings carry,
// written as a small XML document. The document is made byte for byte: line feeds only, the
// texts copied unescaped, no terminating zero (the block counts exactly the document's bytes).
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Root>
//     <Key>Value</Key>
//   </Root>
class CustomData
{
public:
    // The declaration every document begins with (38 characters).
    static const std::string& XMLDeclaration();

    // Appends the pair; nothing is checked, keys may repeat and either text may be empty.
    void Add(std::string_view key, std::string_view value);

    // The document for the pairs in the order added; the list is unchanged.
    std::string ToXML(std::string_view root_name) const;

    const std::vector<std::pair<std::string, std::string>>& GetPairs() const { return m_pairs; }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};
