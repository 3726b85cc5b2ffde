#pragma once

#include <cstdint>

enum class Result : uint8_t
{
    ok,
    failed,
};
