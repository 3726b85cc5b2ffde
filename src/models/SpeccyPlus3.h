#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/Speccy128.h"

// The ZX Spectrum +2A and +3: the 128's RAM, $7FFD paging and AY, with a gate array in place of
// the ULA and a second paging port, $1FFD, decoded by (port & 0xF002) == 0x1000:
//   bit 0     paging mode (0 normal, 1 special)
//   bits 1-2  special mode: the all-RAM configuration (pages of $0000, $4000, $8000, $C000):
//             0: 0 1 2 3   1: 4 5 6 7   2: 4 5 6 3   3: 4 7 6 3
//   bit 2     normal mode: high bit of the ROM number (ROM = $7FFD bit 4 + 2 x this bit)
//   bit 3     disk motor
// $7FFD answers (port & 0xC002) == 0x4000; reads never latch into it as they do on the 128, and
// the lock bit freezes both ports. Four 16 KB ROMs. RAM pages 4-7 are contended with the pattern
// 1, 0, 7, 6, 5, 4, 3, 2; the gate array holds only memory cycles (ports take a flat 4 T-states)
// and leaves the last byte of a contended access on the bus, which the unused port decode
// (port & 0xF002) == 0 reads with bit 0 set. The +3 adds the floppy controller with two drives
// (status port 0x2FFD, data port 0x3FFD); the +2A has none and those ports reach nothing.
class SpeccyPlus3 : public Speccy128
{
public:
    static constexpr uint8_t kSpecialModeBit = 0x01;
    static constexpr uint8_t kMotorBit = 0x08;

    SpeccyPlus3(MachineModel model, HostServices* host, const MachineSettings& settings = {});
    ~SpeccyPlus3() override;

    // --- Machine operations ----------------------------------------------------------------------
    TQError Initialise() override;
    void UpdateMemoryMap() override;
    void Reset() override;
    void DumpState(std::vector<std::string>& lines) const override;
    bool PeekBank(PageDescriptor& descriptor, uint8_t& value) const override;
    bool PokeBank(PageDescriptor& descriptor, uint8_t value) override;
    bool CanAttachPeripheral(PeripheralId id) const override;
    // The 128 menu's loader for a CODE tape; the +3 first switches its default drive to tape.
    // Empty otherwise: ENTER alone picks the menu's first entry, the loader.
    std::optional<std::string> GetLoaderCommand(const CassetteDeck& deck) const override;
    // Empties both drives, so that the +3 boots to its menu and the tape instead of the disk.
    void PrepareForAutoLoad() override;
    void OnFrameEnd() override;

    // --- Spectrum operations ---------------------------------------------------------------------
    void WritePort7FFD(uint8_t value) override;
    void WritePort1FFD(uint8_t value) override;
    uint8_t GetLast1FFD() const override { return m_last1FFD; }
    void WritePort(uint16_t port, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    uint8_t GetFloatingBusValue(uint16_t port) override;

    // --- 128K operations -------------------------------------------------------------------------
    uint8_t GetPagedROM() const override;
    bool IsRAMPageContended(uint8_t page) const override { return page >= 4 && page <= 7; }

    bool IsSpecialPaging() const { return (m_last1FFD & kSpecialModeBit) != 0; }
    uint8_t GetLastDiskData() const { return m_lastDiskData; }
    PagingLatches GetPagingLatches() const override
    {
        PagingLatches latches = Speccy128::GetPagingLatches();
        latches.lastDiskData = m_lastDiskData;
        return latches;
    }
    // The RAM pages of the four quarters in a special configuration (bits 1-2 of $1FFD).
    static const std::array<uint8_t, 4>& GetSpecialConfiguration(uint8_t port1FFD);

private:
    // Tells the controller and the host's listeners that the motor turned on or off.
    void SwitchMotor(bool on);

    uint8_t m_last1FFD = 0xFF;
    uint8_t m_lastDiskData = 0xFF;
};
