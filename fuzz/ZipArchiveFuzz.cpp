#include <memory>
#include <string>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "config/Config.h"
#include "foundation/DataSource.h"
#include "host/MachineHost.h"

namespace
{

// The most the load road reads of one file.
constexpr uint64_t kMaxLoadSize = 0x2000000;

} // namespace

void fuzzentry::ZipArchive(Bytes bytes)
{
    // Archives are read from the disk only, so the bytes become a file in the scratch folder.
    const std::string archive = fuzzsupport::WriteInputFile("fuzz.zip", bytes);

    // The host walks the members, takes the first data file and loads it; a snapshot's symbol and
    // listing files are read from the top of the same archive.
    ConfigValues settings = fuzzsupport::FuzzConfig();
    settings.DebuggerAutoLoadSymbols = true;
    settings.DebuggerAutoLoadSource = true;
    std::unique_ptr<MachineHost> host = fuzzsupport::MakeHost(settings);
    host->GetDebugger().SetSymbolAutoLoad(true);
    static_cast<void>(host->GetMedia().LoadFile(archive, false));
    host.reset();

    // A source searching by extension, as the symbol files and the other loaders do.
    DataSource searched(archive);
    searched.SetAcceptedExtensions({".sna", ".z80", ".tap", ".txt", ".sym"});
    static_cast<void>(searched.Load(kMaxLoadSize));

    // A member named by the user, found by its name.
    DataSource named(archive + ":fuzz/member.z80");
    static_cast<void>(named.Load(kMaxLoadSize));
}
