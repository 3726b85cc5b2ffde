#include <memory>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "foundation/DataSource.h"
#include "foundation/MemView.h"
#include "host/MachineHost.h"
#include "snapshots/SnapshotReaderSLT.h"

namespace
{

// Each request expands up to 64 KB: a table of thousands of levels would only slow the run.
constexpr size_t kMaxLevels = 16;

} // namespace

void fuzzentry::SnapshotSLT(Bytes bytes)
{
    std::unique_ptr<MachineHost> host = fuzzsupport::MakeHost();
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(bytes), "fuzz.slt");
    if (host->GetMedia().LoadDataSource(source, false) != TQError::ok)
        return;
    const auto* reader =
        dynamic_cast<const ::SnapshotReaderSLT*>(host->GetMedia().GetActivePlayer());
    if (reader == nullptr)
        return;
    // The levels the table names, as the running program would ask for them: into RAM, and from
    // near the top so that the bytes wrap round to the ROM; then one the table may lack.
    size_t asked = 0;
    for (const ::SnapshotReaderSLT::Level& level : reader->GetLevels())
    {
        if (asked++ == kMaxLevels)
            break;
        host->LoadSnapshotLevel(0x4000, static_cast<uint8_t>(level.level));
        host->LoadSnapshotLevel(0xFFF0, static_cast<uint8_t>(level.level));
    }
    host->LoadSnapshotLevel(0x8000, 0xFF);
}
