#pragma once

// A 48K snapshot holding a known BASIC program and known variables, for the tests that list them:
// the shared snapshot of a 48K waiting at the tape loader, given a program tokenised by the other
// program (Debian's zmakebas) and a variables area built here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport
{

struct BuiltBASICSnapshot
{
    std::vector<uint8_t> bytes;         // the whole .sna file
    std::vector<std::string> variables; // the variables' listing lines, in memory order
};

// Built from the bytes of the 48K .sna, working in the folder; nullopt when zmakebas fails.
// Callers check that zmakebas is installed first.
std::optional<BuiltBASICSnapshot> BuildBASICSnapshot(const std::vector<uint8_t>& source,
                                                     const std::filesystem::path& folder);

} // namespace testsupport
