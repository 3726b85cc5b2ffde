#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// One value of an identifier under the name scripts know it by. A list of them, in its order, is
// one of the scripts' constant tables; the lists live beside the identifiers' other texts so that
// every name is written once.
struct ScriptConstant
{
    std::string_view name;
    int64_t value;
};

using ScriptConstants = std::vector<ScriptConstant>;
