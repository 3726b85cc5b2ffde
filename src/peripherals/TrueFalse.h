#pragma once

// A flag as the devices' descriptions show it: "true" or "false".
constexpr const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}
