// The add-on device slots of Machine.

#include "machine/Machine.h"

#include "machine/HostServices.h"

Peripheral* Machine::GetPeripheral(PeripheralId id) const
{
    const uint32_t index = PeripheralIndex(id);
    return index < kPeripheralCount ? m_devices[index].get() : nullptr;
}

void Machine::ResetPeripherals()
{
    for (const PeripheralId id : m_attachedIds)
    {
        if (id == PeripheralId::none)
            break;
        if (Peripheral* device = m_devices[PeripheralIndex(id)].get())
            device->Reset();
    }
}

void Machine::RebuildAttachedIds()
{
    m_attachedMask = 0;
    m_attachedIds.fill(PeripheralId::none);
    size_t count = 0;
    for (uint32_t index = 0; index < kPeripheralCount; ++index)
    {
        if (m_devices[index] != nullptr)
        {
            m_attachedIds[count++] = PeripheralAt(index);
            m_attachedMask |= 1u << index;
        }
    }
}

bool Machine::SetPeripheral(PeripheralId id, bool attach, std::optional<int32_t> setting)
{
    const uint32_t index = PeripheralIndex(id);
    if (index >= kPeripheralCount)
        return false;
    if (!CanAttachPeripheral(id))
        return false;

    std::unique_ptr<Peripheral>& slot = m_devices[index];
    const bool present = slot != nullptr;
    if (attach == present)
        return true;

    if (attach)
    {
        if (m_host != nullptr)
            slot = m_host->CreatePeripheral(*this, id, setting);
        if (slot == nullptr)
            return true;
    }
    else
    {
        std::unique_ptr<Peripheral> device = std::move(slot);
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
            attach ? HostEvent::peripheral_attached : HostEvent::peripheral_detached, index);
    return true;
}

bool Machine::AttachPeripherals(uint32_t mask)
{
    bool needs_hard_reset = false;
    bool paged_in = false;
    for (uint32_t index = 0; index < kPeripheralCount && (mask >> index) != 0; ++index)
    {
        const PeripheralId id = PeripheralAt(index);
        if ((mask & PeripheralBit(id)) == 0 || IsPeripheralAttached(id))
            continue;
        if (!SetPeripheral(id, true))
            continue;
        const Peripheral* device = GetPeripheral(id);
        if (device == nullptr)
            continue;
        needs_hard_reset |= device->RequiresHardResetOnAttachDetach();
        paged_in |= device->IsPagedIn();
    }
    // A device that comes in paged (a cartridge) must show in the map before the CPU runs.
    if (paged_in)
        ApplyMemoryMaps();
    return needs_hard_reset;
}
