#pragma once

#include <string>
#include <vector>

// The extensions of the tape file types in file-type order (".tap" .. ".p81"), filled once per
// process on the first call (safe when two threads call at once) and never changed. A tape's
// source takes them as its accepted extensions, so a tape named by an archive alone is chosen
// among the archive's tape files.
const std::vector<std::string>& InitialiseTapeExtensionCache();
