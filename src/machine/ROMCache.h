#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/LogSeverity.h"
#include "foundation/NameTables.h"
#include "machine/ROMImage.h"

// One row of the fixed ROM table: where the image is found by default, what it is, how big.
struct ROMDescriptor
{
    const char* defaultFile; // in the "Roms" folder; empty for the placeholders
    const char* description;
    uint32_t size;
};

// The row of a ROM id; null outside 0-19.
const ROMDescriptor* GetROMDescriptor(uint32_t id);

// The process-wide store of ROM images. Each of the 20 images is read from disk at most once per
// process, on its first request: from the file the user configured for it, else from its default
// file in the "Roms" folder. A ROM that cannot be read becomes its full size of 0xFF bytes with ROM
// id none, so a machine always starts; the warning in the log is the only trace. A longer file is
// cut to the ROM's size, a shorter one is refused. Every request holds one mutex from start to end,
// file reading included, so parallel playback workers share the cache; callers get copies.
class ROMCache
{
public:
    struct Sources
    {
        // The "Roms" folder of the support folders.
        std::function<std::filesystem::path()> romsFolder;
        // The user's replacement file for a ROM, when one is configured and enabled.
        std::function<std::optional<std::filesystem::path>(RomId)> configuredFile;
        std::function<void(LogSeverity severity, const std::string& text)> log;
    };

    explicit ROMCache(Sources sources);
    ROMCache(const ROMCache&) = delete;
    ROMCache& operator=(const ROMCache&) = delete;

    // The cache of the process for the machines no host gave one, reading the located support
    // folders only: the files the user configured are the host's to know, and its own cache reads
    // them.
    static ROMCache& Get();

    // Fills out with the image of the ROM, loading it on first request. False, with out untouched,
    // for an id outside 0-19. A missing file still gives true: the image is then 0xFF bytes with
    // romId none, which a ROM-carrying device takes as "not attachable".
    bool GetROM(uint32_t id, ROMImage& out);

private:
    // Reads one file into the entry; true when exactly the ROM's size of bytes is held.
    bool LoadROM(uint32_t id, const std::filesystem::path& path, bool custom);

    Sources m_sources;
    std::mutex m_mutex;
    std::array<ROMImage, kRomIdCount> m_entries;
};
