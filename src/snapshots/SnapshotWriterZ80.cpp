#include "snapshots/SnapshotWriterZ80.h"

#include <algorithm>
#include <array>

#include "machine/MachineSettings.h"
#include "machine/Peripheral.h"
#include "models/Speccy.h"
#include "peripherals/AYSoundBox.h"
#include "snapshots/SnapshotBytes.h"
#include "snapshots/SnapshotHost.h"

namespace
{

constexpr PeripheralId kInterface1 = PeripheralId::interface1;
constexpr PeripheralId kKempston = PeripheralId::kempston_joystick;
constexpr PeripheralId kFullerBox = PeripheralId::fuller_box;
constexpr PeripheralId kMelodik = PeripheralId::didaktik_melodik;
constexpr PeripheralId kCurrahMicroSpeech = PeripheralId::currah_microspeech;
constexpr PeripheralId kMultiface = PeripheralId::multiface;

// How each model is written: the hardware mode (without and with Interface 1), the model modifier
// of byte 37 bit 7, and its RAM as file pages (file page, the model's RAM page), in file order.
struct ModelLayout
{
    MachineModel model;
    uint8_t hardware;
    uint8_t hardwareWithInterface1;
    bool modifier;
    bool romsWritable; // custom ROMs are written (not on the +2A and +3)
    std::array<std::pair<uint8_t, uint8_t>, 8> pages;
    uint8_t pageCount;
};

constexpr std::array<std::pair<uint8_t, uint8_t>, 8> k128Pages = {
    {{3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}}};

// clang-format off
constexpr ModelLayout kLayouts[] = {
    {MachineModel::spectrum16,  0, 1, true,  true,  {{{8, 5}}},                 1},
    {MachineModel::spectrum48,  0, 1, false, true,  {{{4, 2}, {5, 0}, {8, 5}}}, 3},
    {MachineModel::spectrum128, 4, 5, false, true,  k128Pages,                  8},
    {MachineModel::plus2,      12, 12, false, true, k128Pages,                  8},
    {MachineModel::plus2a,      7, 7, true,  false, k128Pages,                  8},
    {MachineModel::plus3,       7, 7, false, false, k128Pages,                  8},
};
// clang-format on

const ModelLayout* FindLayout(MachineModel model)
{
    for (const ModelLayout& layout : kLayouts)
    {
        if (layout.model == model)
            return &layout;
    }
    return nullptr;
}

bool HasDevice(const Speccy& speccy, PeripheralId id)
{
    return speccy.GetPeripheral(id) != nullptr;
}

} // namespace

SnapshotWriterZ80::SnapshotWriterZ80(SnapshotHost& host) : SnapshotWriter(host, FileType::z80) {}

TQError SnapshotWriterZ80::Write()
{
    Speccy* speccy = dynamic_cast<Speccy*>(m_host.GetMachine());
    if (speccy == nullptr || FindLayout(speccy->GetModel()) == nullptr)
        return TQError::not_supported;

    std::vector<uint8_t>& header = AppendZeroBlock(kHeaderSize);
    FillHeader(header, *speccy);
    if (speccy->Has1FFDPort())
    {
        const uint8_t port = speccy->GetLast1FFD();
        AppendBlock(&port, 1);
    }
    AppendPages(*speccy);
    return TQError::ok;
}

void SnapshotWriterZ80::EncodeTStates(uint32_t t_state, uint32_t frame_length, uint16_t& low,
                                      uint8_t& high)
{
    const uint32_t quarter = frame_length / 4;
    if (quarter == 0)
    {
        low = 0;
        high = 0;
        return;
    }
    // The counter runs down to 0 within its quarter: the first T-state of a quarter is
    // quarter - 1, its last 0.
    low = static_cast<uint16_t>(quarter - 1 - t_state % quarter);
    high = static_cast<uint8_t>((t_state / quarter - 1) & 3);
}

void SnapshotWriterZ80::FillHeader(std::span<uint8_t> header, Speccy& speccy) const
{
    const ModelLayout& layout = *FindLayout(speccy.GetModel());
    const tolz80::Z80& cpu = speccy.GetZ80();
    const uint8_t border = speccy.GetLastFEValue() & 0x07;

    header[0] = cpu.A();
    header[1] = cpu.F();
    PutWord(header, 2, cpu.BC());
    PutWord(header, 4, cpu.HL());
    // Bytes 6-7, the PC of the first header, stay 0: the file has an additional header.
    PutWord(header, 8, cpu.SP());
    header[10] = cpu.I;
    header[11] = cpu.VisibleR();
    header[12] = static_cast<uint8_t>((cpu.VisibleR() >> 7) | (border << 1));
    PutWord(header, 13, cpu.DE());
    PutWord(header, 15, cpu.BC2());
    PutWord(header, 17, cpu.DE2());
    PutWord(header, 19, cpu.HL2());
    header[21] = static_cast<uint8_t>(cpu.AF2() >> 8);
    header[22] = static_cast<uint8_t>(cpu.AF2());
    PutWord(header, 23, cpu.IY());
    PutWord(header, 25, cpu.IX());
    header[27] = cpu.IFF1 ? 1 : 0;
    header[28] = cpu.IFF2 ? 1 : 0;
    header[29] = static_cast<uint8_t>((cpu.IM & 0x03) | (speccy.IsIssue2() ? 0x04 : 0) | 0x10 |
                                      (HasDevice(speccy, kKempston) ? 0x40 : 0));

    PutWord(header, 30, speccy.Has1FFDPort() ? 55 : 54);
    PutWord(header, 32, cpu.PC);
    const bool interface1 = HasDevice(speccy, kInterface1);
    header[34] = interface1 ? layout.hardwareWithInterface1 : layout.hardware;
    header[35] = speccy.Has7FFDPort() ? speccy.GetLast7FFD() : 0;
    const Peripheral* if1 = speccy.GetPeripheral(kInterface1);
    header[36] = if1 != nullptr && if1->IsPagedIn() ? 0xFF : 0x00;
    const bool fuller = HasDevice(speccy, kFullerBox);
    const bool ay_box = fuller || HasDevice(speccy, kMelodik);
    header[37] = static_cast<uint8_t>(0x03 | (ay_box ? 0x04 : 0) |
                                      (HasDevice(speccy, kCurrahMicroSpeech) ? 0x08 : 0) |
                                      (fuller ? 0x40 : 0) | (layout.modifier ? 0x80 : 0));
    // The selected AY register and the sixteen registers: the built-in chip of the 128K models,
    // else an attached Fuller Box's; without either they stay 0.
    const AY8912* chip = speccy.GetBuiltInSoundChip();
    if (chip == nullptr)
    {
        if (const auto* box = dynamic_cast<const AYSoundBox*>(speccy.GetPeripheral(kFullerBox)))
            chip = &box->GetChip();
    }
    if (chip != nullptr)
    {
        header[38] = chip->GetSelectedRegister();
        for (uint32_t reg = 0; reg < AY8912::kRegisterCount; ++reg)
            header[39 + reg] = chip->GetRegister(reg);
    }
    uint16_t t_low = 0;
    uint8_t t_high = 0;
    EncodeTStates(cpu.tStates, speccy.GetTimings().frameLength, t_low, t_high);
    PutWord(header, 55, t_low);
    header[57] = t_high;
}

void SnapshotWriterZ80::AppendPages(Speccy& speccy)
{
    const ModelLayout& layout = *FindLayout(speccy.GetModel());
    std::vector<uint8_t> work(kWorkSize, 0);

    const std::vector<ROMImage>& roms = speccy.GetROMImageList();
    const bool custom =
        std::any_of(roms.begin(), roms.end(), [](const ROMImage& rom) { return rom.custom; });
    if (layout.romsWritable && custom)
    {
        std::vector<uint8_t> rom_page(kPageSize, 0);
        const auto append_rom = [&](uint8_t page, size_t index)
        {
            if (index >= roms.size())
                return;
            std::fill(rom_page.begin(), rom_page.end(), uint8_t{0});
            const std::vector<uint8_t>& data = roms[index].data;
            std::copy_n(data.begin(), std::min(data.size(), kPageSize), rom_page.begin());
            AppendPage(page, rom_page, work);
        };
        if (roms.size() >= 2)
        {
            append_rom(0, 1);
            append_rom(2, 0);
        }
        else
        {
            append_rom(0, 0);
        }
    }

    for (uint8_t i = 0; i < layout.pageCount; ++i)
    {
        const auto [file_page, ram_page] = layout.pages[i];
        if (const uint8_t* bytes = speccy.GetRAMPage(ram_page))
            AppendPage(file_page, std::span<const uint8_t>(bytes, kPageSize), work);
    }

    if (const Peripheral* multiface = speccy.GetPeripheral(kMultiface))
    {
        std::vector<uint8_t> rom_page(kPageSize, 0);
        const std::vector<uint8_t>& data = multiface->GetROMImage().data;
        std::copy_n(data.begin(), std::min(data.size(), kPageSize), rom_page.begin());
        AppendPage(11, rom_page, work);
    }
}

void SnapshotWriterZ80::AppendPage(uint8_t page, std::span<const uint8_t> data,
                                   std::vector<uint8_t>& work)
{
    const size_t packed =
        m_host.GetMachineSettings().snapshots.compressZ80 ? PackPage(data, work) : 0;
    const uint16_t length = packed != 0 ? static_cast<uint16_t>(packed) : 0xFFFF;
    const uint8_t block_header[3] = {static_cast<uint8_t>(length),
                                     static_cast<uint8_t>(length >> 8), page};
    AppendBlock(block_header, sizeof block_header);
    if (packed != 0)
        AppendBlock(work.data(), packed);
    else
        AppendBlock(data.data(), data.size());
}

size_t SnapshotWriterZ80::PackPage(std::span<const uint8_t> page, std::vector<uint8_t>& work)
{
    if (work.size() < kWorkSize)
        work.resize(kWorkSize);
    size_t out = 0;
    size_t position = 0;
    uint8_t previous = 0;
    const size_t size = page.size();
    while (position < size)
    {
        const uint8_t b = page[position];
        if (previous == 0xED || position + 1 == size)
        {
            work[out++] = b;
            previous = b;
            ++position;
        }
        else
        {
            size_t n = 1;
            while (n < 255 && position + n < size && page[position + n] == b)
                ++n;
            if (n == 1)
            {
                work[out++] = b;
                previous = b;
            }
            else if (n <= 4 && b != 0xED)
            {
                std::fill_n(work.begin() + static_cast<std::ptrdiff_t>(out), n, b);
                out += n;
                previous = 0;
            }
            else
            {
                work[out++] = 0xED;
                work[out++] = 0xED;
                work[out++] = static_cast<uint8_t>(n);
                work[out++] = b;
                previous = 0;
            }
            position += n;
        }
        if (out >= kPageSize)
            return 0;
    }
    return out;
}
