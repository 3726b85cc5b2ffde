// Symbol and listing files that lie beside a loaded file.

#include <filesystem>
#include <memory>
#include <string>

#include "config/Config.h"
#include "foundation/DataSource.h"
#include "host/HostDebugger.h"

void HostDebugger::LoadSymbolsForFile(const DataSource& source)
{
    m_symbols.ClearLoadedSymbols();
    if (!m_symbolAutoLoad)
        return;
    const ConfigValues& config = m_run.GetConfig();
    const auto type = static_cast<AssemblerImportType>(config.DebuggerAssemblerType);
    // A missing or unreadable companion is the collection's concern; it reports it.
    if (config.DebuggerAutoLoadSymbols)
        (void)m_symbols.LoadSymbols(type, MakeCompanionSource(source, ".sym")->GetFullPath());
    if (config.DebuggerAutoLoadSource)
        (void)m_symbols.LoadListing(type, MakeCompanionSource(source, ".lst")->GetFullPath());
}

std::shared_ptr<DataSource> HostDebugger::MakeCompanionSource(const DataSource& loaded,
                                                              const std::string& extension)
{
    // Names from archives may use either separator.
    const std::string display = loaded.GetDisplayName();
    const size_t separator = display.find_last_of("/\\");
    const std::string last =
        separator == std::string::npos ? display : display.substr(separator + 1);
    const std::string name = std::filesystem::path(last).replace_extension(extension).string();

    auto companion = std::make_shared<DataSource>();
    companion->SetPath(loaded.GetFullPath());
    if (companion->GetKind() == DataSourceKind::zip_member)
    {
        companion->SetZipMember(name);
    }
    else
    {
        const std::filesystem::path folder =
            std::filesystem::path(companion->GetPath()).parent_path();
        companion->SetPath((folder / name).string());
    }
    return companion;
}
