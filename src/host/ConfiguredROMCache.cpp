#include "host/ConfiguredROMCache.h"

#include <filesystem>
#include <optional>
#include <string>

#include "config/Config.h"
#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "machine/ROMCache.h"

ROMCache& GetConfiguredROMCache()
{
    static ROMCache cache(ROMCache::Sources{
        [] { return Folders::Get().GetRomsFolder(); },
        [](RomId id) -> std::optional<std::filesystem::path>
        {
            const ROMSettings& settings =
                Config::Get().GetROMSettings()[static_cast<std::size_t>(id)];
            if (!settings.useROM || settings.romFile.empty())
                return std::nullopt;
            return std::filesystem::path(settings.romFile);
        },
        [](LogSeverity severity, const std::string& text) { Logger::Get().Write(severity, text); },
    });
    return cache;
}
