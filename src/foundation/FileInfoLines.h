#pragma once

#include <string>
#include <vector>

// Lines of information about the file being loaded, which loaders add as they read it (without
// their log tags). The host switches collecting on when it is made and empties the lines before
// each load.
class FileInfoLines
{
public:
    // Appends a copy of the text while collecting; nothing otherwise.
    void Add(const std::string& text);

    void SetCollecting(bool on) { m_collecting = on; }
    bool IsCollecting() const { return m_collecting; }
    const std::vector<std::string>& GetLines() const { return m_lines; }
    void Clear() { m_lines.clear(); }

private:
    std::vector<std::string> m_lines;
    bool m_collecting = false;
};
