#pragma once

// Character classes by ASCII code alone, whatever the locale: the letters and digits that names,
// numbers and keywords are made of.
namespace utils
{

// The letters that start and end keywords: A-Z and a-z.
inline bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// 0-9.
inline bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A-Z, a-z and 0-9.
inline bool IsAsciiLetterOrDigit(char c)
{
    return IsAsciiLetter(c) || IsDecimalDigit(c);
}

// 0-9, A-F and a-f.
inline bool IsHexDigit(char c)
{
    return IsDecimalDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace utils
