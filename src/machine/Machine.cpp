#include "machine/Machine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>

#include "config/Config.h"
#include "config/ProfileManager.h"
#include "foundation/MemView.h"
#include "foundation/Utils.h"
#include "machine/CassetteDeckBase.h"
#include "machine/FPNumber.h"
#include "machine/FloppyControllerBase.h"
#include "machine/FrameEndObserver.h"
#include "machine/FrameTimeRing.h"
#include "machine/HostServices.h"
#include "machine/MachineDiagnostics.h"
#include "machine/SystemVariable.h"

namespace
{

// Every unmapped page of every machine reads from here; it is only ever read, so one block serves
// all threads. A function-local static makes its creation a thread-safe one-time initialisation.
const uint8_t* SharedReadPage()
{
    static const std::array<uint8_t, Machine::kPageSize> page = []
    {
        std::array<uint8_t, Machine::kPageSize> bytes{};
        bytes.fill(0xFF);
        return bytes;
    }();
    return page.data();
}

void AddHeader(std::vector<std::string>& lines, const std::string& title)
{
    lines.emplace_back(title.size(), '-');
    lines.push_back(title);
    lines.emplace_back(title.size(), '-');
}

const char* BoolText(bool value)
{
    return value ? "true" : "false";
}

std::string HexDigits(uint8_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string LineStateToString(uint8_t line_state)
{
    switch (line_state)
    {
    case 0:
        return "low";
    case 1:
        return "high";
    default:
        return "<bad LineState>";
    }
}

Machine::Machine(MachineModel model, HostServices* host)
    : m_host(host), m_model(model), m_tapeBeeper(AudioDeviceKind::tape_noise)
{
    // The maps are valid from the start, so nothing can reach a null page before the model has
    // applied its own.
    m_readMap.fill(SharedReadPage());
    m_writeMap.fill(m_writeSink.data());
    m_pageROMIds.fill(RomId::none);
    m_pageRAMIds.fill(RamId::none);

    // A uniform draw over 0 .. 2^31 - 1 from a 32-bit engine is its next output shifted right by
    // one; done by hand so the value does not depend on the library's distribution.
    if (m_host != nullptr)
        m_ramFillSeed = static_cast<uint32_t>(m_host->GetRandomEngine()()) >> 1;

    m_attachedIds.fill(kPeripheralNone);
    m_eventList.SetOwner(this);
    m_audioDevices.push_back(&m_tapeBeeper);
}

Machine::~Machine() = default;

// --- Base answers of the virtual operations -----------------------------------------------------

TQError Machine::Initialise()
{
    return TQError::ok;
}

uint8_t Machine::GetPagedRAMBank() const
{
    return 0;
}

void Machine::ListRAMPages(std::vector<uint8_t>& pages) const
{
    pages.push_back(0);
}

bool Machine::IsPageable() const
{
    return false;
}

bool Machine::SetROMImages(std::span<const uint8_t> /*bytes*/, uint32_t /*first_rom_index*/)
{
    return false;
}

bool Machine::GetROMImages(std::vector<uint8_t>& /*bytes*/) const
{
    return false;
}

std::span<uint8_t> Machine::GetRAMPageSpan(uint8_t /*ram_page*/)
{
    return {m_ram.data(), m_ram.size()};
}

void Machine::BeginDisplayFrame() {}

TQError Machine::LoadAssembledPages(const AssembledPageMap& /*pages*/, bool /*flag*/)
{
    return TQError::not_supported;
}

TQError Machine::CreateTapeFromAssembly(const tolz80::Z80Assembler& /*assembler*/)
{
    return TQError::not_supported;
}

bool Machine::Is128KFamily() const
{
    return false;
}

uint8_t Machine::GetCurrentRAMBank() const
{
    return 0;
}

bool Machine::SetRAMSize(uint16_t /*bytes*/)
{
    return false;
}

bool Machine::AdvancesFlashWhilePaused() const
{
    return false;
}

bool Machine::IsSpectrumFamily() const
{
    return false;
}

bool Machine::SupportsInputRecording() const
{
    return false;
}

void Machine::AdvanceFlash() {}

void Machine::DumpState(std::vector<std::string>& /*lines*/) const {}

void Machine::CaptureDisplay() {}

bool Machine::PeekBank(PageDescriptor& /*descriptor*/, uint8_t& /*value*/) const
{
    return false;
}

bool Machine::PokeBank(PageDescriptor& /*descriptor*/, uint8_t /*value*/)
{
    return false;
}

bool Machine::ComparePagedLocations(const PageDescriptor& /*a*/, const PageDescriptor& /*b*/) const
{
    return false;
}

TQError Machine::TokeniseIntoBASIC(const std::string& /*text*/,
                                   std::vector<uint8_t>& /*bytes*/) const
{
    return TQError::not_supported;
}

TQError Machine::ExpandBASICCommand(const std::string& /*text*/, std::string& /*expanded*/) const
{
    return TQError::not_supported;
}

TQError Machine::SelectSystemMenu(uint32_t /*entry*/)
{
    return TQError::not_supported;
}

std::optional<std::string> Machine::GetBASICErrorReport() const
{
    return std::nullopt;
}

uint32_t Machine::GetKeyboardAssistMode() const
{
    return 0;
}

TQError Machine::TranslateTextToKeys(KeyQueueEntry& /*entry*/) const
{
    return TQError::not_supported;
}

bool Machine::IsSystemReadyForKeyboardAssist() const
{
    return false;
}

uint32_t Machine::GetSpoolSettleCount() const
{
    return 0;
}

std::optional<std::string> Machine::GetLoaderCommand(const CassetteDeck& /*deck*/) const
{
    return std::nullopt;
}

void Machine::PrepareForAutoLoad() {}
void Machine::OnPlayerDetached() {}
void Machine::OnPlaybackStopped() {}
void Machine::AssertInterrupt() {}
void Machine::SetINTLineHigh() {}
void Machine::OnFrameStart() {}
void Machine::OnFrameEnd() {}

TQError Machine::DumpUserVariables(std::vector<std::string>& /*lines*/) const
{
    return TQError::not_supported;
}

TQError Machine::DumpBASICArea(std::vector<std::pair<uint32_t, std::string>>& /*lines*/) const
{
    return TQError::not_supported;
}

TQError Machine::DumpBASICFromTape(const CassetteDeck& /*deck*/,
                                   std::vector<std::pair<uint32_t, std::string>>& /*lines*/) const
{
    return TQError::not_supported;
}

void Machine::GetSystemVariables(const SystemVariable*& first, const SystemVariable*& second,
                                 const SystemVariable*& third) const
{
    GetSystemVariableTables(m_model, m_attachedMask, first, second, third);
}

// --- Memory map ----------------------------------------------------------------------------------

bool Machine::IsSharedReadPage(const uint8_t* page) const
{
    return page == SharedReadPage();
}

void Machine::ApplyRegion(const MemoryRegion& region)
{
    const uint32_t pages = region.length / kPageSize;
    for (uint32_t i = 0; i < pages; ++i)
    {
        const uint32_t page = ((region.start + i * kPageSize) & 0xFFFF) / kPageSize;
        m_readMap[page] =
            region.readData != nullptr ? region.readData + i * kPageSize : SharedReadPage();
        m_writeMap[page] =
            region.writeData != nullptr ? region.writeData + i * kPageSize : m_writeSink.data();
        m_pageROMIds[page] = region.romId;
        m_pageRAMIds[page] = region.ramId;
        if (region.romId != RomId::none)
            m_pagedInROM = region.romId;
    }
}

void Machine::ApplyMemoryMaps()
{
    if (machinediag::HardwareLogLevel() >= 1)
        machinediag::Log(0, "[MACH] Applying memory maps");

    m_readMap.fill(SharedReadPage());
    m_writeMap.fill(m_writeSink.data());
    m_pageROMIds.fill(RomId::none);
    m_pageRAMIds.fill(RamId::none);
    m_pagedInROM = RomId::none;

    for (const MemoryRegion& region : m_regions)
        ApplyRegion(region);

    for (const uint32_t id : m_attachedIds)
    {
        if (id >= kPeripheralCount)
            break;
        const Peripheral* device = m_devices[id].get();
        if (device == nullptr || !device->IsPagedIn())
            continue;
        for (const MemoryRegion& region : device->GetRegions())
            ApplyRegion(region);
    }
}

uint16_t Machine::PeekWord(uint16_t address) const
{
    const uint16_t next = static_cast<uint16_t>(address + 1);
    return static_cast<uint16_t>(ReadByte(address) | (ReadByte(next) << 8));
}

void Machine::FillRAM()
{
    uint32_t seed = m_ramFillSeed;
    for (size_t i = 0; i + 1 < m_ram.size(); i += 2)
    {
        seed = seed * 214013u + 2531011u;
        m_ram[i] = static_cast<uint8_t>(seed >> 16);
        m_ram[i + 1] = static_cast<uint8_t>(seed >> 24);
    }
    m_ramFillSeed = seed;
}

// --- Frames, events and tape ---------------------------------------------------------------------

void Machine::RegisterEvents()
{
    m_eventIds[kEventSetINTLineHigh] =
        m_eventList.Register("Set INT line high", [this] { SetINTLineHigh(); });
    m_eventIds[kEventFrameStart] =
        m_eventList.Register("Frame start", [this] { HandleFrameStart(); });
    m_eventIds[kEventFrameEnd] = m_eventList.Register("Frame end", [this] { HandleFrameEnd(); });
    m_eventIds[kEventTapeEdge] = m_eventList.Register("Tape Edge", [this] { OnTapeEdge(); });
    m_eventIds[kEventStartTape] = m_eventList.Register("Start Tape", [this] { OnStartTape(); });
}

void Machine::ScheduleFrameEvents()
{
    m_eventList.Schedule(m_eventIds[kEventFrameStart], 0, true);
    if (m_timings.interruptLength != 0)
        m_eventList.Schedule(m_eventIds[kEventSetINTLineHigh], m_timings.interruptLength, true);
    m_eventList.Schedule(m_eventIds[kEventFrameEnd], m_timings.frameLength, true);
}

void Machine::HandleFrameStart()
{
    m_tapeBeeper.SetFrameLength(m_timings.frameLength);
    for (EmulatedAudioDevice* device : m_audioDevices)
        device->StartFrame();
    OnFrameStart();
}

void Machine::HandleFrameEnd()
{
    if (m_host == nullptr || !m_host->IsAudioMuted())
    {
        for (EmulatedAudioDevice* device : m_audioDevices)
            device->EndFrame();
    }

    OnFrameEnd();

    if (m_host != nullptr)
    {
        if (FrameEndObserver* observer = m_host->GetFrameEndObserver())
            observer->EndFrame();
    }

    m_eventList.SetFrameEnded();

    // An overrun of k T-states starts the next frame at k; the elapsed count loses nothing because
    // the base moves with the counter.
    tolz80::Z80& cpu = GetZ80();
    uint32_t t = cpu.tStates;
    const uint32_t frame_length = m_timings.frameLength;
    if (frame_length != 0 && t >= frame_length)
        t %= frame_length;
    m_elapsedBase = t;
    cpu.tStates = t;

    if (m_host != nullptr && m_host->GetRunState() == 0)
        m_host->GetFrameTimes().RecordFrameEnd(SteadyNowNs());
}

uint64_t Machine::GetAbsoluteTStates() const
{
    return m_elapsedTStates + static_cast<uint32_t>(GetFrameTStates() - m_elapsedBase);
}

void Machine::OnTapeEdge()
{
    CassetteDeckBase* deck = m_host != nullptr ? m_host->GetTapeDeck() : nullptr;
    if (deck == nullptr || deck->IsStoppedOrRecording())
        return;

    const uint64_t now = GetAbsoluteTStates();
    if (now == 0)
        deck->edgeLateness = 0;
    else if (deck->previousEdgeTime != 0)
        deck->edgeLateness =
            static_cast<uint32_t>(now - deck->previousEdgeTime - deck->scheduledInterval);
    deck->previousEdgeTime = now;

    // Phases 0-4, 6, 7, 9, 11 and 12 toggle the EAR level at each edge; the others set it.
    const uint16_t phase = deck->pulsePhase;
    if (phase <= 12 && ((0x1ADFu >> phase) & 1u) != 0)
        deck->earLevel = !deck->earLevel;

    deck->edgesLeft -= 1;

    if (!deck->startPending)
        deck->OnEdge();

    m_tapeBeeper.SetLevel(GetZ80().tStates, deck->earLevel ? m_tapeBeeper.GetAmplitude() : 0);
}

void Machine::OnStartTape()
{
    CassetteDeckBase* deck = m_host != nullptr ? m_host->GetTapeDeck() : nullptr;
    if (deck == nullptr || !deck->startPending || deck->IsStoppedOrRecording())
        return;
    deck->startPending = false;
    deck->previousEdgeTime = GetAbsoluteTStates();
    deck->OnEdge();
    deck->SendStateEvent();
}

void Machine::ScheduleTapeStart(float seconds)
{
    const float t = static_cast<float>(m_timings.clock) * seconds;
    // A float out of the 32-bit range has no defined conversion: clamp before truncating.
    uint32_t due = 0;
    if (t >= 4294967295.0f)
        due = std::numeric_limits<uint32_t>::max();
    else if (t > 0.0f)
        due = static_cast<uint32_t>(t);
    m_eventList.Schedule(m_eventIds[kEventStartTape], due, false);
}

void Machine::SetFrameTStates(uint32_t t)
{
    const uint32_t frame_length = m_timings.frameLength;
    if (frame_length == 0)
    {
        machinediag::Log(2, "[MACH] Refusing to set the frame T-state: the frame length is 0");
        return;
    }
    if (t >= frame_length)
        t %= frame_length;
    m_elapsedBase = t;
    GetZ80().tStates = t;
}

void Machine::AddAudioDevice(EmulatedAudioDevice* device)
{
    if (device != nullptr &&
        std::find(m_audioDevices.begin(), m_audioDevices.end(), device) == m_audioDevices.end())
        m_audioDevices.push_back(device);
}

void Machine::RemoveAudioDevice(EmulatedAudioDevice* device)
{
    if (device == &m_tapeBeeper)
        return;
    m_audioDevices.erase(std::remove(m_audioDevices.begin(), m_audioDevices.end(), device),
                         m_audioDevices.end());
}

// --- Devices -------------------------------------------------------------------------------------

Peripheral* Machine::GetPeripheral(uint32_t id) const
{
    return id < kPeripheralCount ? m_devices[id].get() : nullptr;
}

void Machine::RebuildAttachedIds()
{
    m_attachedMask = 0;
    m_attachedIds.fill(kPeripheralNone);
    size_t count = 0;
    for (uint32_t slot = 0; slot < kPeripheralCount; ++slot)
    {
        if (m_devices[slot] != nullptr)
        {
            m_attachedIds[count++] = slot;
            m_attachedMask |= 1u << slot;
        }
    }
}

bool Machine::SetPeripheral(uint32_t id, bool attach, std::optional<int32_t> setting)
{
    if (id >= kPeripheralCount)
        return false;
    if (!CanAttachPeripheral(id))
        return false;

    const bool present = m_devices[id] != nullptr;
    if (attach == present)
        return true;

    if (attach)
    {
        if (m_host != nullptr)
            m_devices[id] = m_host->CreatePeripheral(*this, id, setting);
        if (m_devices[id] == nullptr)
            return true;
    }
    else
    {
        std::unique_ptr<Peripheral> device = std::move(m_devices[id]);
        device->OnDetach();
        device.reset();
    }

    ++m_peripheralChangeCount;
    RebuildAttachedIds();

    // A device that was paged in leaves its pages pointing into freed memory; remap at once rather
    // than trusting every caller to do it before the CPU runs again.
    if (!attach)
        ApplyMemoryMaps();

    if (m_host != nullptr)
        m_host->NotifyListeners(
            attach ? HostEvent::peripheral_attached : HostEvent::peripheral_detached, id);
    return true;
}

// --- Page lists and inspection ------------------------------------------------------------------

void Machine::CollectReferencedPages()
{
    if (m_referencedStamp == m_peripheralChangeCount)
        return;
    m_referencedStamp = m_peripheralChangeCount;

    m_referencedRAMIds.clear();
    ListRAMPages(m_referencedRAMIds);

    m_referencedROMIds.clear();
    for (const ROMImage& image : m_romImages)
        m_referencedROMIds.push_back(static_cast<uint8_t>(image.romId));

    const auto add_once = [](std::vector<uint8_t>& ids, uint8_t id)
    {
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    };
    for (const uint32_t id : m_attachedIds)
    {
        if (id >= kPeripheralCount)
            break;
        const Peripheral* device = m_devices[id].get();
        if (device == nullptr)
            continue;
        for (const MemoryRegion& region : device->GetRegions())
        {
            if (region.romId != RomId::none)
                add_once(m_referencedROMIds, static_cast<uint8_t>(region.romId));
            if (region.ramId != RamId::none)
                add_once(m_referencedRAMIds, static_cast<uint8_t>(region.ramId));
        }
    }

    std::sort(m_referencedROMIds.begin(), m_referencedROMIds.end());
    std::sort(m_referencedRAMIds.begin(), m_referencedRAMIds.end());
}

// The ROM (or RAM) regions of the attached devices, in device order, each with its digest.
void Machine::AppendDeviceRegionDigests(std::vector<std::pair<uint8_t, std::string>>& out,
                                        bool rom) const
{
    for (const uint32_t id : m_attachedIds)
    {
        if (id >= kPeripheralCount)
            break;
        const Peripheral* device = m_devices[id].get();
        if (device == nullptr)
            continue;
        for (const MemoryRegion& region : device->GetRegions())
        {
            const bool wanted = rom ? region.romId != RomId::none : region.ramId != RamId::none;
            if (wanted && region.readData != nullptr)
                out.emplace_back(rom ? static_cast<uint8_t>(region.romId)
                                     : static_cast<uint8_t>(region.ramId),
                                 utils::SHA1Hex(memview(region.readData, region.readableLength)));
        }
    }
}

void Machine::GetROMList(std::vector<std::pair<uint8_t, std::string>>& out)
{
    CollectReferencedPages();
    for (const uint8_t id : m_referencedROMIds)
    {
        const auto image = std::find_if(m_romImages.begin(), m_romImages.end(),
                                        [id](const ROMImage& rom)
                                        { return static_cast<uint8_t>(rom.romId) == id; });
        if (image != m_romImages.end())
            out.emplace_back(id, utils::SHA1Hex(memview(image->data)));
    }
    AppendDeviceRegionDigests(out, true);
}

void Machine::GetRAMList(std::vector<std::pair<uint8_t, std::string>>& out)
{
    CollectReferencedPages();
    for (const uint8_t id : m_referencedRAMIds)
    {
        const std::span<uint8_t> span = GetRAMPageSpan(id);
        if (span.data() != nullptr)
            out.emplace_back(id, utils::SHA1Hex(memview(span.data(), span.size())));
    }
    AppendDeviceRegionDigests(out, false);
}

uint8_t Machine::PeekPaged(PageDescriptor& descriptor) const
{
    if (descriptor.rom_id != RomId::none || descriptor.ram_page != RamId::none)
    {
        uint8_t value = 0xFF;
        if (PeekBank(descriptor, value))
            return value;

        for (const uint32_t id : m_attachedIds)
        {
            if (id >= kPeripheralCount)
                break;
            const Peripheral* device = m_devices[id].get();
            if (device == nullptr)
                continue;
            for (const MemoryRegion& region : device->GetRegions())
            {
                // In 32 bits, so a region reaching the top of memory does not wrap to 0.
                const uint32_t start = region.start;
                const uint32_t end = start + region.length;
                if (descriptor.address < start || descriptor.address >= end)
                    continue;
                const bool rom_match =
                    descriptor.rom_id != RomId::none && region.romId == descriptor.rom_id;
                const bool ram_match =
                    descriptor.ram_page != RamId::none && region.ramId == descriptor.ram_page;
                if (!rom_match && !ram_match)
                    continue;
                descriptor.rom_id = region.romId;
                descriptor.ram_page = region.ramId;
                const uint32_t offset = descriptor.address - start;
                // The region's data may be shorter than its span; past it reads like a bus with
                // nothing on it rather than past the buffer.
                if (region.readData == nullptr || offset >= region.readableLength)
                    return 0xFF;
                return region.readData[offset];
            }
        }
    }

    const uint32_t page = descriptor.address / kPageSize;
    descriptor.rom_id = m_pageROMIds[page];
    descriptor.ram_page = m_pageRAMIds[page];
    return ReadByte(descriptor.address);
}

uint32_t Machine::GetJoystickPeripherals() const
{
    struct JoystickDevice
    {
        PeripheralId device;
        EmulatedJoystick joystick;
    };
    static constexpr JoystickDevice kDevices[] = {
        {PeripheralId::kempston_joystick, EmulatedJoystick::kempston},
        {PeripheralId::kempston55_joystick, EmulatedJoystick::kempston55},
        {PeripheralId::fuller_box, EmulatedJoystick::fuller},
        {PeripheralId::boldfield_joystick, EmulatedJoystick::boldfield},
    };

    const auto& selections = ProfileManager::Get().GetSelections();
    uint32_t mask = 0;
    for (const JoystickDevice& entry : kDevices)
    {
        const uint32_t id = static_cast<uint32_t>(entry.device);
        if (!CanAttachPeripheral(id))
            continue;
        for (const ProfileSelection& selection : selections)
        {
            if (selection.profile != nullptr &&
                selection.profile->emulatedJoystick == entry.joystick)
            {
                mask |= 1u << id;
                break;
            }
        }
    }
    return mask;
}

std::string Machine::FormatSystemVariable(const SystemVariable& variable) const
{
    const bool hex = Config::Get().DebuggerResolveInHex;
    const auto byte_text = [hex](uint8_t value)
    { return hex ? utils::HexByte(value) : std::to_string(value); };
    const auto word_text = [hex](uint16_t value)
    { return hex ? utils::HexWord(value) : std::to_string(value); };
    const auto wide_text = [hex](uint32_t value)
    { return hex ? utils::HexDWord(value) : std::to_string(value); };
    // Little-endian over the address space, wrapping past 0xFFFF like the CPU does.
    const auto read_le = [this](uint32_t address, uint32_t width)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < width; ++i)
            value |= uint32_t{ReadByte(static_cast<uint16_t>(address + i))} << (8 * i);
        return value;
    };

    const uint32_t n = std::min<uint32_t>(variable.count, 8);
    const uint32_t base = variable.address;
    std::string text;
    const auto append = [&text](const std::string& item)
    {
        if (!text.empty())
            text += ", ";
        text += item;
    };

    switch (variable.kind)
    {
    case SystemVariableKind::byte:
        for (uint32_t i = 0; i < n; ++i)
            append(byte_text(ReadByte(static_cast<uint16_t>(base + i))));
        break;
    case SystemVariableKind::word:
        for (uint32_t i = 0; i < n; ++i)
            append(word_text(static_cast<uint16_t>(read_le(base + 2 * i, 2))));
        break;
    case SystemVariableKind::address:
    {
        // The pointer and what it points to; the count has no say here.
        const uint16_t target = PeekWord(variable.address);
        text = word_text(target) + " -> ";
        for (uint32_t i = 0; i < 8; ++i)
        {
            if (i != 0)
                text += ", ";
            text += byte_text(ReadByte(static_cast<uint16_t>(target + i)));
        }
        return text;
    }
    case SystemVariableKind::int24:
        for (uint32_t i = 0; i < n; ++i)
            append(wide_text(read_le(base + 3 * i, 3)));
        break;
    case SystemVariableKind::int32:
        for (uint32_t i = 0; i < n; ++i)
            append(wide_text(read_le(base + 4 * i, 4)));
        break;
    case SystemVariableKind::number:
        for (uint32_t i = 0; i < n; ++i)
        {
            std::array<uint8_t, 5> bytes{};
            for (uint32_t j = 0; j < 5; ++j)
                bytes[j] = ReadByte(static_cast<uint16_t>(base + 5 * i + j));
            append(utils::FPToString(bytes));
        }
        break;
    default:
        return {};
    }

    if (variable.count > 8)
        text += "...";
    return text;
}

// --- Port trace ----------------------------------------------------------------------------------

void Machine::TracePortRead(uint16_t port, uint8_t value)
{
    const int32_t level = machinediag::HardwareLogLevel();
    if (level == 0)
        return;
    ++m_portReadCounts[port];
    if (level >= 2)
    {
        const tolz80::Z80& cpu = GetZ80();
        machinediag::Log(0, "[MACH] Z80 is reading port " + utils::HexWord(port) + ". Result: " +
                                utils::HexByte(value) + ". PC: " + utils::HexWord(cpu.PC) +
                                ", T-States: " + std::to_string(cpu.tStates));
    }
}

void Machine::TracePortWrite(uint16_t port, uint8_t value)
{
    const int32_t level = machinediag::HardwareLogLevel();
    if (level == 0)
        return;
    ++m_portWriteCounts[port];
    if (level >= 3)
    {
        const tolz80::Z80& cpu = GetZ80();
        machinediag::Log(0, "[MACH] Z80 is writing value " + utils::HexWord(value) + " to port " +
                                utils::HexWord(port) + ". PC: " + utils::HexWord(cpu.PC) +
                                ", T-States: " + std::to_string(cpu.tStates));
    }
}

// --- State dump ----------------------------------------------------------------------------------

void Machine::GetStateDump(std::vector<std::string>& lines) const
{
    IdSet roms;
    IdSet rams;

    AddHeader(lines, "Base Machine - " + MachineModelToString(m_model));
    DumpState(lines);
    DumpSystemMemory(lines, roms, rams);
    DumpAddressMapping(lines, roms, rams);
    DumpZ80State(lines);
    if (m_floppyController != nullptr)
        m_floppyController->DumpDrives(lines);
    DumpPeripherals(lines, roms, rams);

    if (!roms.empty() || !rams.empty())
    {
        AddHeader(lines, "Referenced ROM and RAM Pages");
        for (const uint8_t id : roms)
            lines.push_back("  ROM " + utils::HexByte(id) + "=" +
                            RomIdToString(static_cast<RomId>(id)));
        for (const uint8_t id : rams)
            lines.push_back("  RAM " + utils::HexByte(id) + "=" +
                            RamIdToString(static_cast<RamId>(id)));
    }

    DumpPorts(lines);
    DumpKeyboardAssist(lines);
    if (machinediag::EventLogLevel() > 0)
        m_eventList.DumpState(lines);
}

void Machine::DumpSystemMemory(std::vector<std::string>& lines, IdSet& roms, IdSet& rams) const
{
    AddHeader(lines, "Base System Memory");
    lines.emplace_back("Memory Map");
    DumpRegions(m_regions, lines, roms, rams);

    lines.emplace_back("System RAM");
    lines.push_back(std::string("  Pageable: ") + (IsPageable() ? "yes" : "no"));
    std::vector<uint8_t> pages;
    ListRAMPages(pages);
    for (const uint8_t page : pages)
    {
        // The span query is not const in the models' interface; the dump only reads through it.
        const std::span<uint8_t> span = const_cast<Machine*>(this)->GetRAMPageSpan(page);
        if (span.data() == nullptr || span.empty())
            continue;
        lines.push_back("  RAM " + utils::HexByte(page) + ": " +
                        utils::SHA1Hex(memview(span.data(), span.size())) + " (" +
                        std::to_string(span.size()) + " bytes)");
        rams.insert(page);
    }

    lines.emplace_back("System ROMs");
    for (const ROMImage& image : m_romImages)
    {
        std::string line = "  ROM " + utils::HexByte(static_cast<uint8_t>(image.romId)) + ": " +
                           utils::SHA1Hex(memview(image.data)) + " (" +
                           std::to_string(image.data.size()) + " bytes";
        if (m_pagedInROM == image.romId)
            line += ", paged in";
        if (image.custom)
            line += ", custom ROM";
        line += ")";
        lines.push_back(std::move(line));
        roms.insert(static_cast<uint8_t>(image.romId));
    }
}

void Machine::DumpRegions(const std::vector<MemoryRegion>& regions, std::vector<std::string>& lines,
                          IdSet& roms, IdSet& rams) const
{
    for (const MemoryRegion& region : regions)
    {
        const uint32_t last = (uint32_t{region.start} + region.length - 1) & 0xFFFF;
        std::string page;
        if (region.romId != RomId::none)
        {
            page = "ROM " + utils::HexByte(static_cast<uint8_t>(region.romId));
            roms.insert(static_cast<uint8_t>(region.romId));
        }
        else if (region.ramId != RamId::none)
        {
            page = "RAM " + utils::HexByte(static_cast<uint8_t>(region.ramId));
            rams.insert(static_cast<uint8_t>(region.ramId));
        }
        else
        {
            page = "Unmapped";
        }

        const bool readable = region.readData != nullptr;
        const bool writable = region.writeData != nullptr;
        const char* access = readable ? (writable ? "R/W" : "R/O") : (writable ? "W/O" : "NON");

        std::string digest;
        if (readable)
            digest = utils::SHA1Hex(memview(region.readData, region.readableLength));
        else if (writable)
            digest = utils::SHA1Hex(memview(region.writeData, region.writableLength));

        lines.push_back("  " + utils::HexWord(region.start) + "-" + utils::HexWord(last) + " " +
                        page + " " + access + ": " + digest + " (" + std::to_string(region.length) +
                        " bytes)");
    }
}

void Machine::DumpAddressMapping(std::vector<std::string>& lines, IdSet& roms, IdSet& rams) const
{
    AddHeader(lines, "Active Address Mapping");
    for (uint32_t row = 0; row < kPageCount / 4; ++row)
    {
        std::string line = "  ";
        for (uint32_t column = 0; column < 4; ++column)
        {
            const uint32_t page = row * 4 + column;
            if (column != 0)
                line += ", ";
            line += utils::HexWord(page * kPageSize) + "-" +
                    utils::HexWord(page * kPageSize + kPageSize - 1) + " ";
            const RomId rom = m_pageROMIds[page];
            const RamId ram = m_pageRAMIds[page];
            if (rom == RomId::none && ram == RamId::none)
            {
                line += "<unmapped> ";
                continue;
            }
            const bool shared_read = IsSharedReadPage(m_readMap[page]);
            const bool sink_write = IsWriteSink(m_writeMap[page]);
            if (!shared_read && sink_write)
                line += "R/O";
            else if (!shared_read && !sink_write)
                line += "R/W";
            else if (!sink_write)
                line += "W/O";
            line += " ";
            if (rom != RomId::none)
            {
                line += "ROM " + utils::HexByte(static_cast<uint8_t>(rom));
                roms.insert(static_cast<uint8_t>(rom));
            }
            if (ram != RamId::none)
            {
                line += "RAM " + utils::HexByte(static_cast<uint8_t>(ram));
                rams.insert(static_cast<uint8_t>(ram));
            }
        }
        lines.push_back(std::move(line));
    }
}

void Machine::DumpZ80State(std::vector<std::string>& lines) const
{
    const tolz80::Z80& cpu = GetZ80();
    AddHeader(lines, "Z80");
    lines.push_back("  T-States: " + std::to_string(cpu.tStates));
    lines.push_back("  PC : " + utils::HexWord(cpu.PC) + ", SP : " + utils::HexWord(cpu.SP()) +
                    ", WZ : " + utils::HexWord(cpu.WZ()));
    lines.push_back("  AF : " + utils::HexWord(cpu.AF()) + ", BC : " + utils::HexWord(cpu.BC()) +
                    ", DE : " + utils::HexWord(cpu.DE()) + ", HL : " + utils::HexWord(cpu.HL()));
    lines.push_back("  AF': " + utils::HexWord(cpu.AF2()) + ", BC': " + utils::HexWord(cpu.BC2()) +
                    ", DE': " + utils::HexWord(cpu.DE2()) + ", HL': " + utils::HexWord(cpu.HL2()));
    lines.push_back("  IM: " + utils::HexByte(cpu.IM) + ", I: " + utils::HexByte(cpu.I) + ", R: " +
                    utils::HexByte(cpu.VisibleR()) + ", IFF1: " + utils::HexByte(cpu.IFF1 ? 1 : 0) +
                    ", IFF2: " + utils::HexByte(cpu.IFF2 ? 1 : 0));
    lines.push_back(std::string("  Halted: ") + BoolText(cpu.halted) +
                    ", Post-EI: " + BoolText(cpu.postEI) +
                    ", Last Instruction Set Flags: " + BoolText(cpu.lastInstructionSetFlags));
    lines.push_back("  INT line: " + LineStateToString(cpu.intLine) +
                    ", interrupt pending: " + BoolText(cpu.CanAcceptInterrupt()));
    lines.push_back("  NMI line: " + LineStateToString(cpu.nmiLine) +
                    ", NMI pending: " + BoolText(cpu.IsNMIPending()));

    lines.emplace_back("Stack Dump:");
    for (uint32_t i = 0; i < 10; ++i)
    {
        const uint16_t address = static_cast<uint16_t>(cpu.SP() + 2 * i);
        const uint16_t word = PeekWord(address);
        std::string line = "  (" + utils::HexWord(address) + ") = " + utils::HexWord(word) + " -> ";
        for (uint32_t j = 0; j < 8; ++j)
        {
            if (j != 0)
                line += " ";
            line += HexDigits(ReadByte(static_cast<uint16_t>(word + j)));
        }
        lines.push_back(std::move(line));
    }
}

void Machine::DumpPeripherals(std::vector<std::string>& lines, IdSet& roms, IdSet& rams) const
{
    AddHeader(lines, "Peripherals");
    for (const auto& device : m_devices)
    {
        if (device == nullptr)
            continue;
        device->DumpState(lines);
        DumpRegions(device->GetRegions(), lines, roms, rams);
    }
}

void Machine::DumpPorts(std::vector<std::string>& lines) const
{
    if (!m_portReadCounts.empty())
    {
        AddHeader(lines, "Ports Read (" + std::to_string(m_portReadCounts.size()) + ") :");
        for (const auto& [port, count] : m_portReadCounts)
            lines.push_back("  Port " + utils::HexWord(port) + ", " + std::to_string(count) +
                            " reads");
    }
    if (!m_portWriteCounts.empty())
    {
        AddHeader(lines, "Port Writes (" + std::to_string(m_portWriteCounts.size()) + ") :");
        for (const auto& [port, count] : m_portWriteCounts)
            lines.push_back("  Port " + utils::HexWord(port) + ", " + std::to_string(count) +
                            " writes");
    }
}

void Machine::DumpKeyboardAssist(std::vector<std::string>& lines) const
{
    const uint32_t state =
        m_keyboardSpooler != nullptr ? static_cast<uint32_t>(m_keyboardSpooler->GetKeyState()) : 0;
    AddHeader(lines, "Keyboard Assist");
    lines.push_back(std::string("  Active: ") + BoolText(state != 0));
    lines.push_back("   State: " + std::to_string(state));
    if (m_keyboardSpooler == nullptr)
    {
        lines.emplace_back("  Requests Pending: 0");
        return;
    }
    const auto& queue = m_keyboardSpooler->GetKeyQueue();
    lines.push_back("  Requests Pending: " + std::to_string(queue.size()));
    size_t number = 1;
    for (const KeyQueueEntry& entry : queue)
    {
        lines.push_back("    Request #" + std::to_string(number++) + ": \"" + entry.text +
                        "\". Send ENTER: " + BoolText(entry.sendEnter));
    }
}

void Machine::LogStateDump() const
{
    std::vector<std::string> lines;
    GetStateDump(lines);
    for (const auto& line : lines)
        machinediag::Log(0, "[MACH] " + line);
}

void Machine::LogZ80State() const
{
    std::vector<std::string> lines;
    DumpZ80State(lines);
    for (const auto& line : lines)
        machinediag::Log(0, "[MACH] " + line);
}
