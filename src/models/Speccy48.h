#pragma once

#include <cstdint>
#include <span>

#include "models/Speccy.h"

// The ZX Spectrum 16K and 48K: one 16 KB ROM at $0000 and RAM pages 5 ($4000), 2 ($8000) and 0
// ($C000) in one 48 KB buffer, of which the 16K maps only page 5; its upper 32 KB read 0xFF and
// ignore writes. Only $4000-$7FFF is contended. Both share the 48K's ULA timing: 69,888 T-states a
// frame of 312 lines of 224 T-states, 3.5 MHz.
class Speccy48 : public Speccy
{
public:
    static constexpr uint32_t kRAMSize = 0xC000;

    Speccy48(MachineModel model, HostServices* host, const MachineSettings& settings = {});

    TQError Initialise() override;
    void UpdateMemoryMap() override;
    bool PeekBank(PageDescriptor& descriptor, uint8_t& value) const override;
    bool CanAttachPeripheral(PeripheralId id) const override;
    void BeginDisplayFrame() override { CaptureDisplay(); }

    void LoadMemoryImage(std::span<const uint8_t> bytes) override;
    uint8_t* GetRAMPage(uint8_t page) override;
    const uint8_t* GetScreenMemory() const override { return GetRAM().data(); }
    void OnScreenWrite(uint16_t address, uint8_t value) override;

private:
    // Buffer offset of a RAM page; -1 for a page the model does not have.
    static int32_t RAMPageOffset(uint8_t page);
};
