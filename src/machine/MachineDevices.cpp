// The add-on device slots of Machine.

#include "machine/Machine.h"

#include "machine/HostServices.h"

Peripheral* Machine::GetPeripheral(uint32_t id) const
{
    return id < kPeripheralCount ? m_devices[id].get() : nullptr;
}

void Machine::RebuildAttachedIds()
{
    m_attachedMask = 0;
    m_attachedIds.fill(kPeripheralNone);
    size_t count = 0;
    for (uint32_t slot = 0; slot < kPeripheralCount; ++slot)
    {
        if (m_devices[slot] != nullptr)
        {
            m_attachedIds[count++] = slot;
            m_attachedMask |= 1u << slot;
        }
    }
}

bool Machine::SetPeripheral(uint32_t id, bool attach, std::optional<int32_t> setting)
{
    if (id >= kPeripheralCount)
        return false;
    if (!CanAttachPeripheral(id))
        return false;

    const bool present = m_devices[id] != nullptr;
    if (attach == present)
        return true;

    if (attach)
    {
        if (m_host != nullptr)
            m_devices[id] = m_host->CreatePeripheral(*this, id, setting);
        if (m_devices[id] == nullptr)
            return true;
    }
    else
    {
        std::unique_ptr<Peripheral> device = std::move(m_devices[id]);
        device->OnDetach();
        device.reset();
    }

    ++m_peripheralChangeCount;
    RebuildAttachedIds();

    // A device that was paged in leaves its pages pointing into freed memory; remap at once rather
    // than trusting every caller to do it before the CPU runs again.
    if (!attach)
        ApplyMemoryMaps();

    if (m_host != nullptr)
        m_host->NotifyListeners(
            attach ? HostEvent::peripheral_attached : HostEvent::peripheral_detached, id);
    return true;
}
