#include "foundation/TolqyLogEmitterStdOut.h"

#include <iostream>
#include <ostream>

#include "foundation/Console.h"

namespace
{

// Lines may carry texts taken from files (names, tape descriptions); a control character in them
// must not reach the terminal as an escape sequence. Tabs and line breaks of multi-line texts stay.
// The C1 controls U+0080..U+009F count too: some terminals act on them in their UTF-8 form.
void WriteSafeText(std::ostream& stream, const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0xC2 && i + 1 < text.size())
        {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
            {
                stream.put('?');
                ++i;
                continue;
            }
        }
        const bool control = byte < 0x20 || byte == 0x7F;
        stream.put(control && c != '\t' && c != '\n' ? '?' : c);
    }
}

} // namespace

TolqyLogEmitterStdOut::TolqyLogEmitterStdOut(bool show_time_stamp, bool quiet)
    : TolqyLogEmitterStdOut(show_time_stamp, quiet, std::cout)
{
}

TolqyLogEmitterStdOut::TolqyLogEmitterStdOut(bool show_time_stamp, bool quiet, std::ostream& stream)
    : TolqyLogEmitter(kKindConsole), m_showTimeStamp(show_time_stamp), m_quiet(quiet),
      m_stream(stream)
{
}

void TolqyLogEmitterStdOut::Emit(int32_t severity, const std::string& time_stamp,
                                 const std::string& text)
{
    if (severity == 0 && m_quiet)
        return;
    switch (severity)
    {
    case 1:
        Console::SetColour(m_stream, consolecolour::kYellow);
        break;
    case 2:
        Console::SetColour(m_stream, consolecolour::kRed);
        break;
    case 3:
        Console::SetColour(m_stream, consolecolour::kGreen);
        break;
    default:
        break;
    }
    if (m_showTimeStamp)
        m_stream << time_stamp << ' ';
    WriteSafeText(m_stream, text);
    m_stream << '\n';
    m_stream.flush();
    // Every severity but information restores, an unknown one too: it may have followed a colour.
    if (severity != 0)
        Console::RestoreColour(m_stream);
}
