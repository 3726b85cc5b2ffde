#include <algorithm>
#include <memory>
#include <vector>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "foundation/DataSource.h"
#include "host/MachineHost.h"
#include "machine/FloppyControllerBase.h"
#include "machine/Machine.h"

namespace
{

// Bytes the execution phase may hand over before the script goes on: a whole track of the
// largest sectors twice over, on both sides.
constexpr size_t kMaximumDrain = 4 * 32768 * 29;

} // namespace

// The first byte is the length of a script, the rest after the script a DSK image loaded through
// the host into a +3's drive 0 (drive B present too). Each script byte is written to the data
// register once the controller stops offering bytes, which are read as the +3's ROM reads them;
// every eighth byte also moves the machine's time on by that many thousand T-states and runs the
// frame-end service (seeks, readiness, overruns), as every frame end does.
void fuzzentry::FloppyController(Bytes bytes)
{
    if (bytes.empty())
        return;
    const size_t script_length = std::min<size_t>(bytes[0], bytes.size() - 1);
    const Bytes script = bytes.subspan(1, script_length);
    const Bytes image = bytes.subspan(1 + script_length);

    ConfigValues settings = fuzzsupport::FuzzConfig();
    settings.EnablePlus3DriveB = true;
    std::unique_ptr<MachineHost> host = fuzzsupport::MakeHost(settings);
    if (host->CreateMachine(MachineModel::plus3) == nullptr)
        return;
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(image), "fuzz.dsk");
    (void)host->GetMedia().LoadDataSource(source, false);
    Machine* machine = host->GetMachine();
    FloppyControllerBase* fdc = machine != nullptr ? machine->GetFloppyController() : nullptr;
    if (fdc == nullptr)
        return;
    fdc->SetPower(true);
    for (size_t i = 0; i < script.size(); ++i)
    {
        for (size_t drained = 0;
             drained < kMaximumDrain && (fdc->ReadStatusRegister() & 0xC0) == 0xC0; ++drained)
            (void)fdc->ReadDataRegister();
        fdc->WriteDataRegister(script[i]);
        if (i % 8 == 7)
        {
            machine->SetElapsedTStates(machine->GetElapsedTStates() + script[i] * 1000ull);
            fdc->ServiceFrameEnd();
        }
    }
    std::vector<std::string> lines;
    fdc->DumpDrives(lines);
}
