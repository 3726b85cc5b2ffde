// What the benchmarks share: where the shared test material lies, and a ROM cache that reads only
// its roms folder. The material is $TOLQUIN_TESTDATA, by default ../shared/testdata beside the
// checkout.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/LogSeverity.h"
#include "machine/ROMCache.h"

namespace benchmaterial
{

inline std::filesystem::path SharedFolder()
{
    return std::filesystem::path(TOLCLI_SOURCE_DIR).parent_path() / "shared";
}

inline std::filesystem::path TestData()
{
    if (const char* env = std::getenv("TOLQUIN_TESTDATA"))
        return env;
    return SharedFolder() / "testdata";
}

inline std::filesystem::path RomsFolder()
{
    return TestData() / "roms";
}

// The sources of a ROM cache that reads the given folder only (no configured files) and logs
// nothing.
inline ROMCache::Sources RomsFolderSources(const std::filesystem::path& roms)
{
    ROMCache::Sources sources;
    sources.romsFolder = [roms] { return roms; };
    sources.configuredFile = [](RomId) { return std::optional<std::filesystem::path>(); };
    sources.log = [](LogSeverity, const std::string&) {};
    return sources;
}

} // namespace benchmaterial
