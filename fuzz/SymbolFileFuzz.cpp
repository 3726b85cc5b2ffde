#include <string>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "foundation/PageDescriptor.h"
#include "tools/SymbolReader.h"

void fuzzentry::SymbolFile(Bytes bytes)
{
    // The reader takes a path, so the bytes become a file in the scratch folder.
    const std::string path = fuzzsupport::WriteInputFile("fuzz.sym", bytes);
    constexpr AssemblerImportType kTypes[] = {
        AssemblerImportType::automatic, AssemblerImportType::sjasmplus, AssemblerImportType::pasmo,
        AssemblerImportType::tasm, AssemblerImportType::tasm_from_listing};
    SymbolReader reader;
    for (const AssemblerImportType type : kTypes)
    {
        static_cast<void>(reader.ReadSymbols(type, path));
        static_cast<void>(reader.ReadListing(type, path));
    }
    // The lookups walk what was read.
    PageDescriptor location{};
    static_cast<void>(reader.FindByName("start", location));
    static_cast<void>(reader.GetSymbolsAt(location));
    static_cast<void>(reader.GetListingLinesAt(location));
}
