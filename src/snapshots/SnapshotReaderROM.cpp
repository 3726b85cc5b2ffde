#include "snapshots/SnapshotReaderROM.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "machine/Machine.h"
#include "machine/Peripheral.h"

SnapshotReaderROM::SnapshotReaderROM(SnapshotHost& host, std::shared_ptr<DataSource> source)
    : SnapshotReader(host, FileType::rom, std::move(source))
{
}

TQError SnapshotReaderROM::Decode()
{
    if (!CreateMachine(MachineModel::spectrum48))
        return TQError::unsupported_hardware;
    Machine* machine = GetMachine();
    if (machine == nullptr)
        return TQError::unsupported_hardware;

    constexpr PeripheralId kInterface2 = PeripheralId::interface2;
    (void)AttachPeripheral(kInterface2, 0);
    const std::span<const uint8_t> data = GetData();
    std::vector<uint8_t> cartridge(kCartridgeSize, 0xFF);
    std::copy_n(data.begin(), std::min<uint64_t>(data.size(), kCartridgeSize), cartridge.begin());
    // Without the interface the machine runs its own ROM; the load still succeeds.
    if (Peripheral* interface2 = machine->GetPeripheral(kInterface2))
    {
        interface2->ReplaceROMContents(cartridge);
        interface2->SetPagedIn(true);
        machine->ApplyMemoryMaps();
    }
    return TQError::ok;
}
