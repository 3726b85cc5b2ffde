#pragma once

#include <memory>

struct ConfigValues;
class ROMCache;

// A ROM cache for a host's machines: each image from the file the configuration names and enables
// for it, else from the support folders. The settings outlive the cache. Hosts given a cache
// of their own (workers, tests) use that instead.
std::unique_ptr<ROMCache> MakeConfiguredROMCache(const ConfigValues& config);
