/*
 * Holds the set-up steps that the flat-memory models combine in their own initialisation, memory
 * map and reset. A model loads its ROM and sizes its RAM, then calls ApplyRAMTop, which has the
 * model rebuild its regions and reset. Those regions hold raw pointers into the ROM image and RAM
 * buffer, so replacing or resizing either calls for a new map.
 */
#include "models/FlatRAMMachine.h"

#include <algorithm>

#include "foundation/HexText.h"
#include "machine/Canvas.h"
#include "machine/ROMCache.h"

FlatRAMMachine::FlatRAMMachine(MachineModel model, HostServices* host,
                               const MachineSettings& settings)
    : Machine(model, host, settings)
{
    RegisterEvents();
}

FlatRAMMachine::~FlatRAMMachine() = default;

void FlatRAMMachine::GetMemoryLayout(MemoryLayout& layout) const
{
    layout.lowestAddress = 0;
    layout.highestAddress = m_ramTop;
}

void FlatRAMMachine::DumpState(std::vector<std::string>& lines) const
{
    lines.push_back("  RAM Top: " + utils::HexWord(m_ramTop));
}

void FlatRAMMachine::LoadROMImage(RomId id)
{
    std::vector<ROMImage>& roms = GetROMImageList();
    // Exactly one entry must exist, as AddROMRegion takes the front of this list.
    roms.resize(1);
    if (!GetROMCache().GetROM(static_cast<uint32_t>(id), roms[0]))
        roms[0] = ROMImage{};
    roms[0].romId = id;
}

void FlatRAMMachine::AddROMRegion(uint16_t start, uint16_t length, bool readable)
{
    const ROMImage& rom = GetROMImageList().front();
    GetMemoryRegions().push_back({.start = start,
                                  .length = length,
                                  .readableLength = static_cast<uint16_t>(rom.data.size()),
                                  .writableLength = 0,
                                  .readData = readable ? rom.data.data() : nullptr,
                                  .writeData = nullptr,
                                  .romId = rom.romId,
                                  .ramId = RamId::none});
}

void FlatRAMMachine::AddRAMRegion(uint16_t start, uint16_t length, uint8_t* data, bool readable)
{
    // Calling this again with the same data and another start makes a mirror: a write through
    // either area shows in both.
    GetMemoryRegions().push_back({.start = start,
                                  .length = length,
                                  .readableLength = readable ? length : uint16_t{0},
                                  .writableLength = length,
                                  .readData = readable ? data : nullptr,
                                  .writeData = data,
                                  .romId = RomId::none,
                                  .ramId = RamId::page0});
}

void FlatRAMMachine::ApplyRAMTop(uint16_t top)
{
    // Stored first, because the model's UpdateMemoryMap may read it to size its regions. A Jupiter
    // with 3 KB passes 0x3FFF and so gets no expansion region.
    m_ramTop = top;
    UpdateMemoryMap();
    Reset();
}

MachineTimings& FlatRAMMachine::SetupFrameTimings(uint32_t interrupt_length)
{
    MachineTimings& timings = GetTimings();
    // Assigning a whole new block also returns the fields not named here to their defaults.
    timings = MachineTimings{.clock = kClock,
                             .frameLength = kFrameLength,
                             .displayWidth = kPictureWidth,
                             .visibleWidth = kPictureWidth,
                             .displayHeight = kPictureRows,
                             .visibleHeight = kPictureRows,
                             .interruptLength = interrupt_length};
    return timings;
}

void FlatRAMMachine::RestartFrameEvents()
{
    // Events still queued would otherwise run alongside the newly scheduled ones.
    GetEventList().Clear();
    ScheduleFrameEvents();
    RemoveRCountdownBreakpoints();
}

void FlatRAMMachine::ClearCanvas(Canvas& canvas, uint8_t attribute)
{
    for (uint32_t y = 0; y < kPictureRows; ++y)
    {
        uint8_t* row = canvas.Row(y);
        std::fill_n(row, 32, uint8_t{0x00});
        // The attributes follow the bitmap in the same row, one per 8 pixels: 256 / 8 = 32.
        std::fill_n(row + 32, 32, attribute);
    }
}

void FlatRAMMachine::ApplyResetLine(tolz80::Z80& cpu)
{
    // Only the CPU is touched here; the model's Reset handles its devices and any bookkeeping of
    // its own.
    cpu.SetAF(0xFFFF);
    cpu.SetSP(0xFFFF);
    cpu.PC = 0;
    cpu.I = 0;
    cpu.SetRCounter(0);
    cpu.RBit7 = 0;
    cpu.IFF1 = false;
    cpu.IFF2 = false;
    cpu.IM = 0;
    cpu.halted = false;
    cpu.postEI = false;
    cpu.SetNMIPending(false);
    cpu.nmiLine = 1;
    cpu.SetIntLine(1);
    cpu.indexSelector = tolz80::IndexSelector::HL;
}
