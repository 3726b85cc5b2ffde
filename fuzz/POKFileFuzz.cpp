#include <memory>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "foundation/DataSource.h"
#include "foundation/MemView.h"
#include "host/MachineHost.h"

void fuzzentry::POKFile(Bytes bytes)
{
    // Trainers are read against a machine: without one nothing would be parsed.
    std::unique_ptr<MachineHost> host = fuzzsupport::MakeHost();
    if (host->CreateMachine(MachineModel::spectrum48) == nullptr)
        return;
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(bytes), "fuzz.pok");
    static_cast<void>(host->GetMedia().LoadDataSource(source, false));
}
