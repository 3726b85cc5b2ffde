#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "machine/MachineBASIC.h"
#include "machine/MachineKeyboardAssist.h"
#include "tape/MachineTapeLoader.h"

class Canvas;

// What the ZX80, the ZX81 and the Jupiter ACE share: a Z80 at 3.25 MHz that nothing holds, 65,000
// T-states a frame, a 256 x 192 picture without border, one ROM image and RAM without paging. The
// memory layout runs from 0 to the RAM top; the model lays its ROM and RAM areas over the 64 KB as
// regions of whole 1 KB pages, a mirror being one more region over the same bytes. A reset pulls
// the Z80's reset line, which clears only part of the register set. Typing for the user holds
// each key for a fixed count of keyboard reads; the keys, the ROM's BASIC (Forth on the ACE) and
// the tape loader command are the model's.
//
// The model owns its CPU class, which calls the inline ReadByte and WriteByte of Machine on its
// own machine directly: nothing here lies on the bus path.
class FlatRAMMachine : public Machine,
                       public MachineKeyboardAssist,
                       public MachineBASIC,
                       public MachineTapeLoader
{
public:
    static constexpr uint32_t kFrameLength = 65'000;
    static constexpr uint32_t kClock = 3'250'000;
    static constexpr uint32_t kPictureWidth = 256;
    static constexpr uint32_t kPictureRows = 192;

    FlatRAMMachine(MachineModel model, HostServices* host, const MachineSettings& settings);
    ~FlatRAMMachine() override;

    // --- Machine operations ----------------------------------------------------------------------
    void GetMemoryLayout(MemoryLayout& layout) const override;
    // The RAM top; a model adds its own lines after it.
    void DumpState(std::vector<std::string>& lines) const override;

    // --- Capabilities ----------------------------------------------------------------------------
    MachineKeyboardAssist* GetKeyboardAssist() override { return this; }
    const MachineKeyboardAssist* GetKeyboardAssist() const override { return this; }
    const MachineBASIC* GetBASIC() const override { return this; }
    MachineTapeLoader* GetTapeLoader() override { return this; }
    const MachineTapeLoader* GetTapeLoader() const override { return this; }

    // --- Keyboard assist -------------------------------------------------------------------------
    KeyboardAssistMode GetKeyboardAssistMode() const override
    {
        return KeyboardAssistMode::fixed_press;
    }

    // The RAM top, where the memory layout ends.
    uint16_t GetRAMTop() const { return m_ramTop; }

protected:
    // The ROM of the id from the ROM cache as the machine's one ROM image; an empty image, which
    // reads 0xFF, when the cache has none.
    void LoadROMImage(RomId id);
    // The ROM image over length bytes from start; writes to it are lost. Unreadable, the area
    // reads 0xFF.
    void AddROMRegion(uint16_t start, uint16_t length, bool readable);
    // RAM over length bytes from start, taking writes into data; unreadable (write-only), the area
    // reads 0xFF.
    void AddRAMRegion(uint16_t start, uint16_t length, uint8_t* data, bool readable);
    // A RAM top for a new RAM size: the memory map is rebuilt and the machine reset.
    void ApplyRAMTop(uint16_t top);
    // A fresh timing block: the clock, the frame and the picture, with the model's INT length (0
    // for a model that times its interrupts itself).
    MachineTimings& SetupFrameTimings(uint32_t interrupt_length);
    // The frame events scheduled afresh, with no R countdown left over from a recording.
    void RestartFrameEvents();
    // A blank picture: each row's 32 bitmap bytes cleared and its 32 cells in the attribute.
    static void ClearCanvas(Canvas& canvas, uint8_t attribute);
    // What the Z80's reset line clears: PC, I, R, the interrupt state, HALT and the pending NMI,
    // with AF and SP at 0xFFFF and both lines released. The other registers keep what they held.
    static void ApplyResetLine(tolz80::Z80& cpu);

private:
    uint16_t m_ramTop = 0;
};
