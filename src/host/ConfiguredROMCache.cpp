#include "host/ConfiguredROMCache.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/Config.h"
#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "machine/ROMCache.h"

std::unique_ptr<ROMCache> MakeConfiguredROMCache(const ConfigValues& config)
{
    return std::make_unique<ROMCache>(ROMCache::Sources{
        [] { return Folders::Get().GetRomsFolder(); },
        [&config](RomId id) -> std::optional<std::filesystem::path>
        {
            const ROMSettings& settings = config.GetROMSettings()[static_cast<std::size_t>(id)];
            if (!settings.useROM || settings.romFile.empty())
                return std::nullopt;
            return std::filesystem::path(settings.romFile);
        },
        [](LogSeverity severity, const std::string& text) { Logger::Get().Write(severity, text); },
    });
}
