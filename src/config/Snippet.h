#pragma once

#include <string>

// A numbered Lua text the user can run by number, with the name shown for it.
struct Snippet
{
    std::string name;
    std::string code;

    bool operator==(const Snippet&) const = default;
};
