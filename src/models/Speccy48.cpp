#include "models/Speccy48.h"

#include <algorithm>

#include "machine/ROMCache.h"
#include "models/SpeccyTimings.h"

Speccy48::Speccy48(MachineModel model, HostServices* host, const MachineSettings& settings)
    : Speccy(model, host, settings)
{
    SetPagedRAMAtC000(0);
    GetRAM().assign(kRAMSize, 0);
}

TQError Speccy48::Initialise()
{
    std::vector<ROMImage>& roms = GetROMImageList();
    roms.resize(1);
    if (!GetROMCache().GetROM(static_cast<uint32_t>(RomId::spectrum48), roms[0]))
        roms[0] = ROMImage{};
    SetRAMTop(static_cast<uint16_t>(0x4000 + Traits(GetModel()).ram_kb * 1024u - 1));
    SetupTimings();
    SetContendedAreas({0, 0, 1, 1, 0, 0, 0, 0});
    AttachSoundDevices();
    Reset();
    FillRAM();
    return TQError::ok;
}

void Speccy48::UpdateMemoryMap()
{
    std::vector<MemoryRegion>& regions = GetMemoryRegions();
    regions.clear();
    const ROMImage& rom = GetROMImageList().front();
    regions.push_back(
        {.start = 0x0000,
         .length = 0x4000,
         .readableLength = static_cast<uint16_t>(std::min<size_t>(rom.data.size(), 0x4000)),
         .writableLength = 0,
         .readData = rom.data.size() >= 0x4000 ? rom.data.data() : nullptr,
         .writeData = nullptr,
         .romId = rom.romId,
         .ramId = RamId::none});
    struct Piece
    {
        uint16_t start;
        uint8_t page;
    };
    for (const Piece piece : {Piece{0x4000, 5}, Piece{0x8000, 2}, Piece{0xC000, 0}})
    {
        if (piece.start > GetRAMTop())
            continue;
        uint8_t* data = GetRAMPage(piece.page);
        regions.push_back({.start = piece.start,
                           .length = 0x4000,
                           .readableLength = 0x4000,
                           .writableLength = 0x4000,
                           .readData = data,
                           .writeData = data,
                           .romId = RomId::none,
                           .ramId = static_cast<RamId>(piece.page)});
    }
    ApplyMemoryMaps();
}

int32_t Speccy48::RAMPageOffset(uint8_t page)
{
    switch (page)
    {
    case 5:
        return 0x0000;
    case 2:
        return 0x4000;
    case 0:
        return 0x8000;
    default:
        return -1;
    }
}

uint8_t* Speccy48::GetRAMPage(uint8_t page)
{
    const int32_t offset = RAMPageOffset(page);
    if (offset < 0 || GetRAM().size() < kRAMSize)
        return nullptr;
    return GetRAM().data() + offset;
}

void Speccy48::LoadMemoryImage(std::span<const uint8_t> bytes)
{
    std::vector<uint8_t>& ram = GetRAM();
    std::copy_n(bytes.begin(), std::min(bytes.size(), ram.size()), ram.begin());
}

bool Speccy48::PeekBank(PageDescriptor& descriptor, uint8_t& value) const
{
    if (descriptor.ram_page != RamId::none && descriptor.address >= 0x4000)
    {
        const uint32_t map_page = descriptor.address >> 10;
        descriptor.rom_id = GetPageROMId(map_page);
        descriptor.ram_page = GetPageRAMId(map_page);
        const int32_t offset = RAMPageOffset(static_cast<uint8_t>(descriptor.ram_page));
        if (offset >= 0 && GetRAM().size() >= kRAMSize)
        {
            value = GetRAM()[static_cast<size_t>(offset) + (descriptor.address & 0x3FFF)];
            return true;
        }
    }
    const ROMImage& rom = GetROMImageList().front();
    if (descriptor.rom_id == RomId::none || descriptor.address >= 0x4000 ||
        descriptor.rom_id != rom.romId || descriptor.address >= rom.data.size())
        return false;
    value = rom.data[descriptor.address];
    descriptor.ram_page = RamId::none;
    return true;
}

bool Speccy48::CanAttachPeripheral(PeripheralId id) const
{
    // Joysticks, the AY and speech boxes, the ZX Printer, Interface 1 and 2, the Multiface, the
    // Currah units and the other 48K add-ons.
    constexpr uint32_t kAccepted =
        PeripheralBit(PeripheralId::kempston_joystick) |
        PeripheralBit(PeripheralId::kempston_mouse) | PeripheralBit(PeripheralId::fuller_box) |
        PeripheralBit(PeripheralId::fuller_orator) | PeripheralBit(PeripheralId::interface1) |
        PeripheralBit(PeripheralId::interface2) | PeripheralBit(PeripheralId::zx_printer) |
        PeripheralBit(PeripheralId::currah_microspeech) |
        PeripheralBit(PeripheralId::currah_microsource) |
        PeripheralBit(PeripheralId::didaktik_melodik) | PeripheralBit(PeripheralId::multiface) |
        PeripheralBit(PeripheralId::cheetah_specdrum) |
        PeripheralBit(PeripheralId::dk_speech_synth) |
        PeripheralBit(PeripheralId::dk_3_channel_sound) |
        PeripheralBit(PeripheralId::kempston55_joystick);
    return (kAccepted & PeripheralBit(id)) != 0;
}

void Speccy48::OnScreenWrite(uint16_t address, uint8_t value)
{
    PatchScreenCopy(static_cast<uint16_t>(address - 0x4000), value, false);
}
