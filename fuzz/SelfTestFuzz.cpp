#include <cstdlib>
#include <string_view>

#include "FuzzEntries.h"

void fuzzentry::SelfTest(Bytes bytes)
{
    constexpr std::string_view marker = "TOLCLI-FUZZ-SELF-TEST";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with(marker))
        std::abort();
}
