#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/Peripheral.h"

class Machine;

// Sinclair's ZX Printer on the Spectrum, ZX80 and ZX81: a port answering when address bit 2 is
// clear. Writes start the motor (bit 2 clear; bit 1 set for slow), stop it (bit 2 set) and put the
// stylus on the paper (bit 7). Reads give the status: bit 7 rises at the start of a line and bit
// 0 at each encoder pulse, both cleared by every write; bit 6 clear says the printer is there.
//
// The motor, the stylus and the encoder run on the machine's T-states: every port access first
// brings the printer up to the present, event by event. Each finished line of 256 pixels is kept
// and told to the host's listeners.
class ZXPrinter : public Peripheral
{
public:
    using Line = std::bitset<256>;
    // A line as a snapshot stores it: pixel n in bit n % 8 of byte n / 8.
    static constexpr size_t kLineBytes = 32;
    using LineBytes = std::array<uint8_t, kLineBytes>;

    enum class Motor : uint32_t
    {
        off = 0,
        slow = 1,
        fast = 2,
    };

    enum class PrinterState : uint32_t
    {
        margin = 0,
        line_start = 1,
        printing = 2,
        line_end = 3,
    };

    explicit ZXPrinter(Machine& machine);

    bool IsPageable() const override { return false; }
    bool ReadPort(uint16_t address, uint8_t& value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
    void DumpDeviceState(std::vector<std::string>& lines) const override;

    // Runs the printer's events up to the absolute T-state.
    void CatchUp(uint64_t t_state);
    bool IsStylusOnPaper() const
    {
        return m_motor != Motor::off && m_state != PrinterState::margin;
    }

    Motor GetMotor() const { return m_motor; }
    PrinterState GetState() const { return m_state; }
    uint8_t GetStatus() const { return m_status; }
    uint32_t GetPixel() const { return m_pixel; }
    // The roll's identity: a new number whenever the roll is replaced, so that whatever shows
    // the roll can tell.
    uint32_t GetInstanceNumber() const { return m_instance; }
    const std::vector<Line>& GetPrintedLines() const { return m_printedLines; }

    // Puts another roll in: its lines replace the printed ones, the roll takes a new identity
    // and the host's listeners are told.
    void ReplaceRoll(std::vector<Line> lines);

    static LineBytes ToBytes(const Line& line);
    static Line FromBytes(std::span<const uint8_t, kLineBytes> bytes);

private:
    void RunEvent();
    void FinishLine();
    // Printer output (HostEvent 3) to every host listener, under the host's listener lock.
    void TellHost();

    Motor m_motor = Motor::off;
    uint8_t m_status = 0xBF;
    uint32_t m_pixel = 0;
    PrinterState m_state = PrinterState::margin;
    uint64_t m_lastTState = 0;
    uint64_t m_timeToNextEvent;
    uint32_t m_instance;
    Line m_line;
    std::vector<Line> m_printedLines;
};
