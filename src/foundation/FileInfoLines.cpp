#include "foundation/FileInfoLines.h"

void FileInfoLines::Add(const std::string& text)
{
    if (m_collecting)
        m_lines.push_back(text);
}
