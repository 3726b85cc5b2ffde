#include "tape/TapeExtensionCache.h"

#include "foundation/NameTables.h"

const std::vector<std::string>& InitialiseTapeExtensionCache()
{
    static const std::vector<std::string> extensions = GetTapeExtensions();
    return extensions;
}
