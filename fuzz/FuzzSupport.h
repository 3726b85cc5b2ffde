#pragma once

// What the fuzz entries share: a scratch folder to work in, the quiet set-up of the process and a
// read-only host to load files into.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/ConfigValues.h"

class Config;

class MachineHost;
class ROMCache;

namespace fuzzsupport
{

// What every entry runs in, for the object's life: a fresh, empty folder under the temporary folder
// as the current folder (readers that resolve a name against it, and the files the entries must
// hand to readers by path, stay inside; it is removed with everything in it afterwards). The
// previous folder comes back at the end. The fuzz programs hold one for the whole run, the replay
// tests one per test.
class Environment
{
public:
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

// A file of that name in the current folder holding the bytes; the name, for the reader to open.
// For readers whose entry takes a path (archives, symbol files).
std::string WriteInputFile(const std::string& name, std::span<const uint8_t> bytes);

// The fuzz programs' configuration: factory settings with the readers' informative lines on, so
// that their code runs too, and the stores every host shares.
Config& FuzzConfig();

// A read-only host whose machines start with blank ROMs: no stored setting changes, no ROM file
// is looked for. It runs with the given settings, by default the fuzz programs' own.
std::unique_ptr<MachineHost> MakeHost();
std::unique_ptr<MachineHost> MakeHost(ConfigValues settings);

// Loads the bytes as an in-memory file of that name through the host's load road.
void LoadThroughHost(std::span<const uint8_t> bytes, const std::string& name);

// Loads the bytes as an in-memory tape image of that name through the host's load road (without
// the auto-load's fresh machine and typed command), describes every block as --tapelist does, and
// plays the tape from its first block: the deck's edges fire one after another at their scheduled
// times, the CPU's counter moved there without running it, until the tape stops or the edges or
// the emulated time reach a bound.
void PlayTapeThroughHost(std::span<const uint8_t> bytes, const std::string& name);

} // namespace fuzzsupport
