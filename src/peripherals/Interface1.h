#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MessageStyle.h"
#include "foundation/TQError.h"
#include "machine/HostEvent.h"
#include "machine/Peripheral.h"
#include "peripherals/Microdrive.h"

class DataSource;
class Machine;

// Sinclair's ZX Interface 1: an 8 KB ROM that the Spectrum's bus pages over its own on opcode
// fetches at $0008 and $1708 and out after the fetch at $0700 (mapped at $0000 and again at $2000),
// a controller for up to eight microdrive units, and the RS232/network port.
//
// Ports answer when address bits 3 and 4 are not both set:
//   bits 4,3 = 0,0 ($E7)  microdrive data, read and write
//   bits 4,3 = 0,1 ($EF)  status (read) and control (write)
//   bits 4,3 = 1,0 ($F7)  RS232/network input (read); writes are taken and do nothing
// Status, from 0xFF: bit 0 low while a running unit's cartridge is protected; bits 1 and 2 low
// while a running unit's gap/sync countdown has run out (15 reads high, then 16 low, over again).
// Control: bit 0 COMMS DATA (low selects unit 1; a rising edge restarts the RS232 receive count),
// bit 1 COMMS CLK (a falling edge shifts the motor selection one unit along), bit 4 receive
// enable. No RS232 input is attached here, so the comms port reads 0xFF until the first receive
// attempt and 0x7E after it.
class Interface1 : public Peripheral
{
public:
    static constexpr uint32_t kMaximumUnits = 8;

    // The microdrive count is the option when given, else the IF1Microdrives setting; a count of
    // 9 or more makes no units.
    Interface1(Machine& machine, std::optional<int32_t> microdrives);
    ~Interface1() override;

    bool IsPageable() const override { return true; }
    // False, so that the device is not attached, when the ROM cache has no Interface 1 ROM.
    bool Initialise() override;
    void Reset() override;
    bool ReadPort(uint16_t address, uint8_t& value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
    void DumpDeviceState(std::vector<std::string>& lines) const override;
    bool RequiresHardResetOnAttachDetach() const override { return true; }

    // The load road's way in: into unit 1. device_busy while a motor runs, in_use when another
    // unit holds the same file, else the unit's result (the unit is left empty on failure).
    [[nodiscard]] TQError InsertCartridge(std::shared_ptr<DataSource> source);
    // Whether a unit other than unit 1 holds a cartridge of exactly that full path (names are
    // case-sensitive here).
    bool IsImageInAnotherDrive(const std::string& full_path) const;

    size_t GetMicrodriveCount() const { return m_microdrives.size(); }
    // Unit n at index n - 1; null past the last.
    Microdrive* GetMicrodrive(size_t index) const
    {
        return index < m_microdrives.size() ? m_microdrives[index].get() : nullptr;
    }
    uint32_t GetActiveDrive() const { return m_activeDrive; }

    // What the units tell the host: events, messages, and whether the run may write files.
    void Notify(HostEvent event, uint32_t value) const;
    void AddMessageForUser(const std::string& text, MessageStyle style) const;
    bool IsRunReadOnly() const;
    void ReportFailedWriteBack() const;

private:
    uint8_t ReadData();
    uint8_t ReadStatus();
    uint8_t ReadComms();
    void WriteControl(uint8_t value);
    void ResetRunningUnits();
    template <typename F> void ForEachRunningUnit(F f)
    {
        for (const std::unique_ptr<Microdrive>& unit : m_microdrives)
        {
            if (unit->IsMotorOn() && unit->HasCartridge())
                f(*unit);
        }
    }

    bool m_previousClock = true;
    bool m_previousData = false;
    bool m_receiveEnabled = false;
    bool m_receiving = true;
    bool m_receiveBit = true;
    uint32_t m_activeDrive = 0;
    uint32_t m_reportedActiveDrive = 0xFFFFFFFF;
    std::vector<std::unique_ptr<Microdrive>> m_microdrives;
    uint8_t m_receiveShift = 0;
    uint32_t m_receiveCounter = 0;
    bool m_dataPortWarningGiven = false;
};
