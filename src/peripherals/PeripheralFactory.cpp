#include "peripherals/PeripheralFactory.h"

#include "peripherals/Interface2.h"

namespace
{

std::unique_ptr<Peripheral> BuildDevice(Machine& machine, PeripheralId id)
{
    switch (id)
    {
    case PeripheralId::interface2:
        return std::make_unique<Interface2>(machine);
    default:
        // The other device types arrive with their own classes; until then none is made.
        return nullptr;
    }
}

} // namespace

bool IsPeripheralBuilt(uint32_t id)
{
    return id == PeripheralIndex(PeripheralId::interface2);
}

std::unique_ptr<Peripheral> CreatePeripheral(Machine& machine, uint32_t id,
                                             std::optional<int32_t> /*option*/)
{
    if (id >= kPeripheralCount)
        return nullptr;
    std::unique_ptr<Peripheral> device = BuildDevice(machine, static_cast<PeripheralId>(id));
    if (device == nullptr)
        return nullptr;
    if (!device->Initialise())
        return nullptr;
    return device;
}
