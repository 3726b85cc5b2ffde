#include "peripherals/Multiface.h"

#include <array>

#include "foundation/ModelTraits.h"
#include "machine/HostServices.h"
#include "machine/Machine.h"

namespace
{

constexpr uint16_t kPageIn = 0x80;
constexpr uint16_t kRAMStart = 0x2000;
constexpr uint16_t kMultifaceROMSpan = 0x2000;

struct ModelRow
{
    const char* name;
    RomId rom;
    uint16_t portMask;
    uint16_t portMatch;
};

// clang-format off
constexpr std::array<ModelRow, 3> kModels = {{
    {"1",   RomId::multiface1,   0x72, 0x12},
    {"128", RomId::multiface128, 0x72, 0x32},
    {"3",   RomId::multiface3,   0x74, 0x34},
}};
// clang-format on
static_assert(kModels[static_cast<size_t>(MultifaceVariant::m128)].rom == RomId::multiface128 &&
                  kModels[static_cast<size_t>(MultifaceVariant::three)].rom == RomId::multiface3,
              "a model's Multiface variant numbers its row");

int32_t ModelFor(const Machine& machine, std::optional<int32_t> option)
{
    if (option)
        return *option;
    switch (const MultifaceVariant variant = Traits(machine.GetModel()).multiface)
    {
    case MultifaceVariant::one:
        return machine.GetSettings().hardware.multiface128For48k ? 1 : 0;
    case MultifaceVariant::none:
        return 0;
    default:
        return static_cast<int32_t>(variant);
    }
}

bool IsKnownModel(int32_t model)
{
    return model >= 0 && static_cast<size_t>(model) < kModels.size();
}

} // namespace

Multiface::Multiface(Machine& machine, std::optional<int32_t> model)
    : Peripheral(machine, PeripheralId::multiface), m_model(ModelFor(machine, model))
{
    m_enabled = m_model == static_cast<int32_t>(Model::multiface1) &&
                machine.GetSettings().hardware.multiface1Visible;
}

std::string Multiface::GetName() const
{
    return GetNameForId(m_id) + " " + (IsKnownModel(m_model) ? kModels[m_model].name : "?");
}

bool Multiface::Initialise()
{
    if (!IsKnownModel(m_model))
        return false;
    m_pagedIn = false;
    m_locked = false;
    m_ram.assign(kRAMSize, 0x00);
    const RomId rom_id = kModels[m_model].rom;
    if (!TakeROMFromCache(rom_id, kMultifaceROMSpan))
        return false;
    m_regions.push_back(ROMRegion(0x0000, kMultifaceROMSpan));
    m_regions.push_back({.start = kRAMStart,
                         .length = kRAMSize,
                         .readableLength = kRAMSize,
                         .writableLength = kRAMSize,
                         .readData = m_ram.data(),
                         .writeData = m_ram.data(),
                         .romId = RomId::none,
                         .ramId = RamId::multiface_ram});
    m_ready = true;
    return true;
}

void Multiface::Reset()
{
    // The Spectrum rebuilds its map after resetting its devices.
    m_pagedIn = false;
    m_locked = false;
}

bool Multiface::IsPlayingRecording() const
{
    HostServices* host = m_machine.GetHost();
    return host != nullptr && host->GetPlayingRecording() != nullptr;
}

void Multiface::Page(bool paged_in)
{
    if (!IsPlayingRecording())
        Peripheral::SetPagedIn(paged_in);
}

void Multiface::SetPagedIn(bool paged_in)
{
    if (IsPlayingRecording())
        return;
    if (paged_in && m_model != static_cast<int32_t>(Model::multiface1))
        m_enabled = true;
    Peripheral::SetPagedIn(paged_in);
}

bool Multiface::ReadPort(uint16_t address, uint8_t& value)
{
    const ModelRow& row = kModels[m_model];
    if ((address & row.portMask) != row.portMatch)
        return false;
    switch (static_cast<Model>(m_model))
    {
    case Model::multiface1:
        if (!m_enabled)
            return false;
        Page((address & kPageIn) != 0);
        value = 0xFF;
        return true;
    case Model::multiface128:
        return ReadMultiface128(address, value);
    default:
        return ReadMultiface3(address, value);
    }
}

bool Multiface::ReadMultiface128(uint16_t address, uint8_t& value)
{
    value = 0xFF;
    if ((address & kPageIn) == 0)
    {
        Page(false);
        return true;
    }
    // While a recording plays back the page-in is skipped and the read gives 0xFF.
    if (!m_enabled || IsPlayingRecording())
        return true;
    Peripheral::SetPagedIn(true);
    const Machine::PagingLatches latches = m_machine.GetPagingLatches();
    if (latches.has7FFD)
        value = static_cast<uint8_t>((latches.last7FFD << 4) | 0x7F);
    return true;
}

bool Multiface::ReadMultiface3(uint16_t address, uint8_t& value)
{
    value = 0xFF;
    if (!IsPlayingRecording())
    {
        const bool page_in = (address & kPageIn) == 0;
        if (page_in)
            m_enabled = true;
        Peripheral::SetPagedIn(page_in);
    }
    const Machine::PagingLatches latches = m_machine.GetPagingLatches();
    if (!latches.has1FFD)
        return true;
    switch (address >> 8)
    {
    case 0x1F:
        value = latches.last1FFD;
        break;
    case 0x3F:
        value = latches.lastDiskData;
        break;
    case 0x7F:
        value = latches.last7FFD;
        break;
    default:
        break;
    }
    return true;
}

bool Multiface::WritePort(uint16_t address, uint8_t /*value*/)
{
    const ModelRow& row = kModels[m_model];
    if ((address & row.portMask) != row.portMatch)
        return false;
    if (m_model == static_cast<int32_t>(Model::multiface128) && m_pagedIn)
        m_enabled = (address & kPageIn) != 0;
    m_locked = false;
    return true;
}

void Multiface::DumpDeviceState(std::vector<std::string>& lines) const
{
    lines.push_back(std::string("  Enabled: ") + (m_enabled ? "true" : "false"));
}
