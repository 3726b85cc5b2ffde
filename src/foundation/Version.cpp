#include "foundation/Version.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

#ifndef TOLCLI_BUILD_ID
#define TOLCLI_BUILD_ID "[0000000000]"
#endif

namespace
{

constexpr std::string_view kProductName = "Tolquin";

struct ProgramVersion
{
    std::once_flag once;
    int major = 0;
    int minor = 0;
};

ProgramVersion& StoredVersion()
{
    static ProgramVersion version;
    return version;
}

} // namespace

const std::string& ProductNameText()
{
    static const std::string text(kProductName);
    return text;
}

const std::string& ProgramVersionText()
{
    static const std::string text = "2.0.6";
    return text;
}

const std::string& BuildIdentifierText()
{
    static const std::string text = TOLCLI_BUILD_ID;
    return text;
}

void GetProgramVersion(int& major, int& minor)
{
    ProgramVersion& version = StoredVersion();
    std::call_once(version.once, [&version]
                   { ParseProgramVersion(ProgramVersionText(), version.major, version.minor); });
    major = version.major;
    minor = version.minor;
}

void ParseProgramVersion(std::string_view text, int& major, int& minor)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true)
    {
        const size_t dot = text.find('.', start);
        parts.emplace_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() < 2)
        return;
    // atoi's rules (white space, sign, stop at the first non-digit, 0 without digits), but without
    // its undefined behaviour on overflow.
    const auto to_int = [](const std::string& part)
    {
        const long long value = std::strtoll(part.c_str(), nullptr, 10);
        return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
    };
    major = to_int(parts[0]);
    minor = to_int(parts[1]);
}

bool ParseCreatorVersion(std::string_view text, int& a, int& b, int& c)
{
    if (text.size() < kProductName.size() + 6 || !text.starts_with(kProductName))
        return false;
    // The one character after the product name separates it from the version; any will do.
    const std::string_view version = text.substr(kProductName.size() + 1);
    if (std::count(version.begin(), version.end(), '.') < 2)
        return false;
    std::istringstream in{std::string(version)};
    in >> a;
    in.get();
    in >> b;
    in.get();
    in >> c;
    return true;
}

std::string FormatFrameTime(uint64_t frames)
{
    const uint64_t seconds_total = frames / 50;
    const uint64_t hours = seconds_total / 3600;
    const uint64_t minutes = (seconds_total / 60) % 60;
    const uint64_t seconds = seconds_total % 60;
    const auto two_digits = [](uint64_t value)
    {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "%02llu", static_cast<unsigned long long>(value));
        return std::string(buffer);
    };
    std::string text;
    if (hours != 0)
        text += two_digits(hours) + "h";
    if (minutes != 0 || hours != 0)
        text += two_digits(minutes) + "m";
    text += two_digits(seconds) + "s";
    return text;
}
