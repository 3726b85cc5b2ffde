// The tape side of Speccy: the command that loads a tape, and the ROM's SAVE completed at once
// while the deck records.

#include "models/Speccy.h"

#include "models/SpeccyTapeDeck.h"
#include "tape/CassetteDeck.h"

std::optional<std::string> Speccy::GetLoaderCommand(const CassetteDeck& deck) const
{
    if (!deck.IsCodeLoader())
        return "LOAD\"\"";
    // A 16K flash-loading a CODE file first waits a frame in the PAUSE.
    if (GetModel() == MachineModel::spectrum16 && deck.GetFlashLoad())
        return "PAUSE 1:LOAD\"\"CODE";
    return "LOAD\"\"CODE";
}

bool Speccy::TrySaveTrap()
{
    // The ROM's SA-BYTES with interrupts off: IX the start, DE the length, A' the flag byte.
    const uint32_t ix = m_cpu.IX();
    const uint32_t de = m_cpu.DE();
    const uint8_t flag = static_cast<uint8_t>(m_cpu.AF2() >> 8);
    if (m_cpu.IFF1 || (flag != 0x00 && flag != 0xFF) || m_cpu.B() != 0)
        return false;
    // A block must lie within memory, and DE = 0 would be a block of -1 bytes.
    if (de == 0 || ix + de > 0x10000)
        return false;
    if (!m_tapeDeck->AddSavedTAPBlock(static_cast<uint16_t>(ix + 1), static_cast<uint16_t>(de - 1),
                                      static_cast<uint8_t>(flag >> 7)))
        return false;

    m_cpu.SetDE(0xFFFF);
    const uint16_t af = m_cpu.AF();
    m_cpu.SetAF(m_cpu.AF2());
    m_cpu.SetAF2(af);
    m_cpu.SetIX(static_cast<uint16_t>(ix + de));
    const uint16_t sp = m_cpu.SP();
    m_cpu.PC = PeekWord(sp);
    m_cpu.SetSP(static_cast<uint16_t>(sp + 2));
    return true;
}
