#include <algorithm>
#include <memory>

#include "FuzzEntries.h"
#include "FuzzSupport.h"
#include "foundation/DataSource.h"
#include "host/MachineHost.h"
#include "machine/Machine.h"
#include "peripherals/Interface1.h"

namespace
{

constexpr uint16_t kDataPort = 0xE7;
constexpr uint16_t kControlPort = 0xEF;
constexpr uint16_t kCommsPort = 0xF7;

} // namespace

// The image inserted into unit 1 of an Interface 1 on a 48K (the device made without its ROM, which
// the units do not need), the motor started, every sector read through the data port block by
// block, the first sector written over with the image's own bytes, and the unit stopped and
// ejected. The host is read-only and the source in memory, so nothing is written back.
void fuzzentry::MicrodriveMDR(Bytes bytes)
{
    std::unique_ptr<MachineHost> host = fuzzsupport::MakeHost();
    Machine* machine = host->CreateMachine(MachineModel::spectrum48);
    if (machine == nullptr)
        return;
    Interface1 device(*machine, 2);
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(bytes), "fuzz.mdr");
    if (device.InsertCartridge(source) != TQError::ok)
        return;
    Microdrive& unit = *device.GetMicrodrive(0);

    uint8_t value = 0;
    (void)device.WritePort(kControlPort, 0x02);
    (void)device.WritePort(kControlPort, 0x00);
    for (size_t sector = 0; sector <= unit.GetSectorCount(); ++sector)
    {
        (void)device.ReadPort(kControlPort, value);
        for (uint32_t i = 0; i < Microdrive::kHeaderBlockLength + 2; ++i)
            (void)device.ReadPort(kDataPort, value);
        (void)device.ReadPort(kCommsPort, value);
        for (uint32_t i = 0; i < Microdrive::kDataBlockLength + 2; ++i)
            (void)device.ReadPort(kDataPort, value);
    }
    (void)device.ReadPort(kControlPort, value);
    for (size_t i = 0; i < Microdrive::kSectorSize + 2 * Microdrive::kPreambleLength; ++i)
    {
        if (i == Microdrive::kPreambleLength + Microdrive::kHeaderBlockLength)
            (void)device.ReadPort(kControlPort, value);
        (void)device.WritePort(kDataPort, i < bytes.size() ? bytes[i] : 0);
    }
    (void)device.WritePort(kControlPort, 0x03);
    (void)device.WritePort(kControlPort, 0x01);
    (void)device.WritePort(kControlPort, 0x03);
    (void)device.WritePort(kControlPort, 0x01);
    unit.EjectCartridge();
}
