// The libFuzzer program around one entry, which the build names in TOLCLI_FUZZ_ENTRY.

#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzEntries.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    fuzzsupport::StartFuzzProgram();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TOLCLI_FUZZ_ENTRY(std::span<const uint8_t>(data, size));
    return 0;
}
