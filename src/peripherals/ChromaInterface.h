#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/Peripheral.h"

class Machine;

// The Chroma colour interfaces for the ZX80/ZX81: 16 KB of colour memory, 16 KB of RAM at
// $4000-$7FFF and a control port at $7FEF (all 16 bits). A write to the port sets the border
// colour (bits 0-3) and the colour mode: off while bit 5 is clear, else from the attribute file
// when bit 4 is set and by character code when it is clear. Both are paged in from the start.
class ChromaInterface : public Peripheral
{
public:
    enum class ColourMode : uint32_t
    {
        disabled = 0,
        character_code = 1,
        attribute_file = 2,
    };

    // A region of the layout: where it sits and which memory it shows from which offset.
    struct RegionRow
    {
        uint16_t start;
        uint16_t length;
        bool extraRAM;
        uint16_t offset;
    };

    bool IsPageable() const override { return true; }
    bool Initialise() override;
    bool ReadPort(uint16_t address, uint8_t& value) override;
    bool WritePort(uint16_t address, uint8_t value) override;

    ColourMode GetColourMode() const { return m_colourMode; }
    uint8_t GetBorderColour() const { return m_borderColour; }

protected:
    ChromaInterface(Machine& machine, PeripheralId id, const RegionRow* layout, size_t rows,
                    uint8_t port_value);

    std::vector<uint8_t> m_colourMemory;
    std::vector<uint8_t> m_extraRAM;
    ColourMode m_colourMode = ColourMode::disabled;
    uint8_t m_borderColour = 0;

private:
    const RegionRow* m_layout;
    size_t m_rows;
    uint8_t m_portValue;
};

// The Chroma 81: colour memory seen at several addresses, some of it twice or three times.
class Chroma81 : public ChromaInterface
{
public:
    explicit Chroma81(Machine& machine);

    void DumpDeviceState(std::vector<std::string>& lines) const override;
};

// The Chroma 80: colour memory at $C000-$FFFF.
class Chroma80 : public ChromaInterface
{
public:
    explicit Chroma80(Machine& machine);
};
