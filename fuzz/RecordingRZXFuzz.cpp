#include <memory>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "foundation/DataSource.h"
#include "foundation/MemView.h"
#include "host/MachineHost.h"

namespace
{

// Each frame runs the recorded number of instructions; a few hundred reach every block of a small
// input without making one run slow.
constexpr int kMaxFrames = 300;

} // namespace

void fuzzentry::RecordingRZX(Bytes bytes)
{
    std::unique_ptr<MachineHost> host = fuzzsupport::MakeHost();
    host->SetThrottle(false);
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(bytes), "fuzz.rzx");
    if (host->GetMedia().LoadDataSource(source, false) != TQError::ok)
        return;
    for (int frame = 0; frame < kMaxFrames && host->GetMedia().IsPlayingRZX(); ++frame)
        (void)host->Tick(0);
    host->ClearMessagesForUser();
}
