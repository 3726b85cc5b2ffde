// The ports of Speccy: the attached devices in their polling order, the ULA's port $FE with the
// speaker, border and EAR, the floating bus, and the ULA's I/O contention.

#include "models/Speccy.h"

#include "machine/RecordingPlayer.h"
#include "models/SpeccyPortPolling.h"
#include "models/SpeccyTapeDeck.h"

void Speccy::ApplyIOContention(uint16_t port)
{
    m_cpu.tStates = m_contention.AfterIOContention(m_cpu.tStates, port, ContendsBusCycles(),
                                                   IsAreaContended(port));
}

ULAFetch Speccy::GetULAFetch(uint32_t tState) const
{
    const MachineTimings& timings = GetTimings();
    return ULAFetch::At(tState, timings.displayFetch, timings.lineLength, GetScreenMemory());
}

uint8_t Speccy::GetFloatingBusValue(uint16_t /*port*/)
{
    return GetULAFetch(m_cpu.tStates).byte;
}

uint8_t Speccy::ReadPort(uint16_t port)
{
    // A playing recording answers every read; no device, tape or keyboard is asked.
    if (RecordingPlayer* player = GetPlayingRecording())
        return player->ReadPort(port);

    // Devices in their fixed order; a later answer replaces an earlier one.
    uint8_t value = 0xFF;
    bool answered = false;
    if (GetAttachedMask() != 0)
    {
        for (PeripheralId id : kSpeccyReadPollOrder)
        {
            if (Peripheral* device = GetPeripheral(id))
                answered |= device->ReadPort(port, value);
        }
    }
    answered |= ReadBuiltInSoundChip(port, value);
    if (GetAttachedMask() != 0)
    {
        if (Peripheral* device = GetPeripheral(kSpeccyReadAfterAY))
            answered |= device->ReadPort(port, value);
        // The MicroSource drives the bus over everything else.
        if (Peripheral* device = GetPeripheral(kSpeccyReadLast))
        {
            if (device->ReadPort(port, value))
                return value;
        }
    }
    if (answered)
        return value;

    if ((port & 1) != 0)
        return GetFloatingBusValue(port);

    // The ULA: no key pressed, EAR low. The EAR input picks up the ULA's own output: bit 4 (EAR)
    // always, and on an Issue 2 board bit 3 (MIC) too.
    value = 0xBF;
    const bool issue2_mic = m_issue2 && Traits(GetModel()).Is48KFamily() && (m_lastFE & 0x08) != 0;
    if ((m_lastFE & 0x10) != 0 || issue2_mic)
        value = 0xFF;

    if (m_tapeDeck != nullptr && m_tapeDeck->IsTapeLoaded())
    {
        if (m_tapeDeck->IsPlaying() && !m_tapeDeck->IsPaused())
            value = static_cast<uint8_t>((value & ~0x40) | (m_tapeDeck->GetEarLevel() ? 0x40 : 0));
        uint8_t loaded = value;
        if (m_tapeDeck->OnEarRead(*m_flashLoader, loaded))
            return loaded;
    }
    return ReadKeyboard(port, value);
}

void Speccy::WritePort(uint16_t port, uint8_t value)
{
    bool answered = false;
    if (GetAttachedMask() != 0)
    {
        for (PeripheralId id : kSpeccyWritePollOrder)
        {
            if (Peripheral* device = GetPeripheral(id))
                answered |= device->WritePort(port, value);
        }
    }
    if (WriteBuiltInSoundChip(port, value))
        return;
    if (answered || (port & 1) != 0)
        return;

    const uint32_t t = m_cpu.tStates;
    m_lastFE = value;
    if (m_beeper)
        m_beeper->SetLevel(t, (value & 0x10) != 0 ? m_beeper->GetAmplitude() : 0);
    m_canvas.AddBorderChange(t, value & 7);

    if ((port & 0xFF) == 0xFE && (value & 0x08) == 0 && m_tapeDeck != nullptr &&
        m_tapeDeck->IsRecording())
        (void)TrySaveTrap();
}
