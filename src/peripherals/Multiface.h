#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/Peripheral.h"

class Machine;

// Romantic Robot's Multiface 1, 128 and 3: 8 KB of ROM at $0000 and 8 KB of RAM at $2000, paged in
// by the red button's NMI (the Spectrum's bus pages it at the fetch from $0066) or by a read of
// its page-in port, and out by a read of its page-out port. No paging happens while an input
// recording plays back.
//
//   Multiface 1    ports with (address AND $72) = $12: bit 7 set pages in, clear pages out; only
//                  while enabled (the Multiface1Visible setting).
//   Multiface 128  (address AND $72) = $32: bit 7 set pages in (when enabled; a 128's last $7FFD
//                  write shows in the value read), clear pages out. A write while paged in enables
//                  or hides it by bit 7.
//   Multiface 3    (address AND $74) = $34: bit 7 clear pages in and enables, set pages out. On a
//                  +2A/+3 the high byte $1F, $3F or $7F reads back the last $1FFD, disk data or
//                  $7FFD byte.
class Multiface : public Peripheral
{
public:
    enum class Model : int32_t
    {
        multiface1 = 0,
        multiface128 = 1,
        multiface3 = 2,
    };

    static constexpr uint16_t kRAMSize = 8192;

    // The model is the option when given, else the one that suits the machine; a model outside
    // 0-2 fails to initialise.
    Multiface(Machine& machine, std::optional<int32_t> model);

    std::string GetName() const override;
    bool IsPageable() const override { return true; }
    // False, so that the device is not attached, when the ROM cache has no ROM for the model.
    bool Initialise() override;
    void Reset() override;
    bool ReadPort(uint16_t address, uint8_t& value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
    void SetPagedIn(bool paged_in) override;
    void DumpDeviceState(std::vector<std::string>& lines) const override;

    int32_t GetModel() const { return m_model; }
    bool IsEnabled() const { return m_enabled; }
    bool IsLocked() const { return m_locked; }
    std::vector<uint8_t>& GetRAM() { return m_ram; }
    const std::vector<uint8_t>& GetRAM() const { return m_ram; }

    // What a snapshot restores.
    void RestoreState(bool enabled, bool locked)
    {
        m_enabled = enabled;
        m_locked = locked;
    }

private:
    bool IsPlayingRecording() const;
    // The paged-in flag, unless a recording plays back; the map is rebuilt only on a change.
    void Page(bool paged_in);
    bool ReadMultiface128(uint16_t address, uint8_t& value);
    bool ReadMultiface3(uint16_t address, uint8_t& value);

    int32_t m_model;
    std::vector<uint8_t> m_ram;
    bool m_locked = false;
    bool m_enabled = false;
};
