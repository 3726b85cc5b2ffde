#include "foundation/Console.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <ostream>

#include <unistd.h>

namespace
{

bool IsEnvironmentSet(const char* name, const char* value = nullptr)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return false;
    return value == nullptr || std::strcmp(text, value) == 0;
}

// The descriptor behind one of the standard streams, or -1 for any other stream.
int DescriptorOf(const std::ostream& stream)
{
    if (&stream == &std::cout)
        return STDOUT_FILENO;
    if (&stream == &std::cerr || &stream == &std::clog)
        return STDERR_FILENO;
    return -1;
}

} // namespace

bool Console::IsColourEnabled(const std::ostream& stream)
{
    if (IsEnvironmentSet("TOLQUIN_COLOR", "always"))
        return true;
    if (IsEnvironmentSet("NO_COLOR"))
        return false;
    const int descriptor = DescriptorOf(stream);
    return descriptor >= 0 && ::isatty(descriptor) == 1;
}

std::string Console::ColourEscape(int attribute)
{
    // The console attribute orders its bits blue, green, red; ANSI numbers red, green, blue.
    const int ansi =
        ((attribute & 4) ? 1 : 0) | ((attribute & 2) ? 2 : 0) | ((attribute & 1) ? 4 : 0);
    const int base = (attribute & 8) ? 90 : 30;
    return "\x1b[" + std::to_string(base + ansi) + "m";
}

const char* Console::RestoreEscape()
{
    return "\x1b[39m";
}

void Console::SetColour(std::ostream& stream, int attribute)
{
    std::cout.flush();
    if (IsColourEnabled(stream))
        stream << ColourEscape(attribute);
}

void Console::RestoreColour(std::ostream& stream)
{
    std::cout.flush();
    if (IsColourEnabled(stream))
        stream << RestoreEscape();
}
