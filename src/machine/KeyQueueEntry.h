#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One request queued for the keyboard spooler: the text to type (the model's echo of it once
// translated), whether ENTER follows, the key codes the model translated it into (high byte the
// first key number, low byte the second, 0xFF none), and the text as it was asked for.
struct KeyQueueEntry
{
    std::string text;
    bool sendEnter = false;
    std::vector<uint16_t> keys;
    std::string requested;
};
