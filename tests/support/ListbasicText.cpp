#include "support/ListbasicText.h"

#include <algorithm>
#include <sstream>
#include <string_view>

namespace testsupport
{

namespace
{

constexpr std::string_view kQuadrants = " '.:";

// The code of a block graphic from its two columns: bit 1 top left, 8 bottom left, 1 top right,
// 4 bottom right.
int BlockGraphic(char left, char right)
{
    const auto l = static_cast<int>(kQuadrants.find(left));
    const auto r = static_cast<int>(kQuadrants.find(right));
    return 128 + ((l & 1) ? 2 : 0) + ((l & 2) ? 8 : 0) + ((r & 1) ? 1 : 0) + ((r & 2) ? 4 : 0);
}

std::string Normalise(const std::string& line)
{
    std::string text = line.starts_with(' ') ? line.substr(1) : line;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '`')
        {
            out += "{UKP}";
            continue;
        }
        if (c != '\\' || i + 1 >= text.size())
        {
            out += c;
            continue;
        }
        const char next = text[i + 1];
        if (next == '\\')
        {
            out += '\\';
            ++i;
        }
        else if (next >= 'a' && next <= 'u')
        {
            out += '\\';
            out += static_cast<char>(next - 'a' + 'A');
            ++i;
        }
        else if (next == '*')
        {
            out += "{C}";
            ++i;
        }
        else if (kQuadrants.find(next) != std::string_view::npos && i + 2 < text.size() &&
                 kQuadrants.find(text[i + 2]) != std::string_view::npos)
        {
            out += "\\" + std::to_string(BlockGraphic(next, text[i + 2]));
            i += 2;
        }
        else
        {
            out += c;
        }
    }
    return out;
}

} // namespace

std::vector<std::string> ListbasicLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(Normalise(line));
    return lines;
}

std::vector<uint8_t> WithoutControlCodes(const std::vector<uint8_t>& program)
{
    std::vector<uint8_t> out;
    size_t t = 0;
    while (t + 4 <= program.size())
    {
        // The variables after the program are left alone.
        if (program[t] >= 0x40)
            break;
        const size_t length = program[t + 2] | (program[t + 3] << 8);
        const size_t end = std::min(program.size(), t + 4 + length);
        std::vector<uint8_t> body;
        size_t p = t + 4;
        while (p < end)
        {
            const uint8_t code = program[p];
            if (code == 0x0E)
            {
                const size_t stop = std::min(end, p + 6);
                body.insert(body.end(), program.begin() + static_cast<std::ptrdiff_t>(p),
                            program.begin() + static_cast<std::ptrdiff_t>(stop));
                p = stop;
                continue;
            }
            if (code == 0x0D && p + 1 == end)
                body.push_back(code);
            else if (code >= 32)
                body.push_back(code);
            p += code >= 16 && code <= 21 ? 2 : code == 22 || code == 23 ? 3 : 1;
        }
        out.push_back(program[t]);
        out.push_back(program[t + 1]);
        out.push_back(static_cast<uint8_t>(body.size() & 0xFF));
        out.push_back(static_cast<uint8_t>(body.size() >> 8));
        out.insert(out.end(), body.begin(), body.end());
        t = end;
    }
    out.insert(out.end(),
               program.begin() + static_cast<std::ptrdiff_t>(std::min(t, program.size())),
               program.end());
    return out;
}

} // namespace testsupport
