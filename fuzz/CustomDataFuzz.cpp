#include <memory>
#include <vector>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "foundation/DataSource.h"
#include "host/MachineHost.h"
#include "snapshots/SnapshotReader.h"

namespace
{

// A reader of no format of its own, to show the data as a creator block would.
class CustomDataReader : public SnapshotReader
{
public:
    explicit CustomDataReader(SnapshotHost& host)
        : SnapshotReader(host, FileType::szx, std::make_shared<DataSource>())
    {
    }
    void Show(fuzzentry::Bytes bytes) { InterpretAndDisplayCustomData(bytes); }
};

} // namespace

void fuzzentry::CustomData(Bytes bytes)
{
    if (bytes.empty())
        return;
    std::unique_ptr<MachineHost> host = fuzzsupport::MakeHost();
    CustomDataReader reader(host->GetMedia());
    reader.Show(bytes);
}
