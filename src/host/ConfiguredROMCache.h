#pragma once

class ROMCache;

// The process-wide ROM cache of the hosts' machines: each image from the file the user configured
// and enabled for it, else from the support folders. Hosts given a cache of their own (workers,
// tests) use that instead.
ROMCache& GetConfiguredROMCache();
