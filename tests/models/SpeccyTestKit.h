#pragma once

// A host for Spectrum machines under test, ROM caches that read a chosen folder, and a guard that
// sets the timing-related settings for one test.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LogSeverity.h"
#include "foundation/MessageStyle.h"
#include "machine/BreakpointList.h"
#include "machine/BreakpointMachineContext.h"
#include "machine/FrameRunner.h"
#include "machine/FrameTimeRing.h"
#include "machine/HostServices.h"
#include "machine/MachineSettings.h"
#include "machine/Peripheral.h"
#include "machine/ROMCache.h"
#include "models/Speccy128.h"
#include "models/Speccy48.h"
#include "support/ProfileManagerServices.h"

namespace speccytest
{

// A device that maps its own 8 KB ROM at $0000 while paged in and records the bus accesses it sees.
// A read of replaceAddress is answered with replaceValue.
class FakeDevice : public Peripheral
{
public:
    FakeDevice(Machine& machine, PeripheralId id) : Peripheral(machine, id), rom(0x2000, 0x00)
    {
        MemoryRegion region;
        region.start = 0x0000;
        region.length = 0x2000;
        region.readableLength = 0x2000;
        region.readData = rom.data();
        m_regions.push_back(region);
    }
    bool IsPageable() const override { return true; }
    bool ReadPort(uint16_t address, uint8_t& value) override
    {
        reads.push_back(address);
        if (replaceAddress && address == *replaceAddress)
        {
            value = replaceValue;
            return true;
        }
        return false;
    }
    bool WritePort(uint16_t address, uint8_t) override
    {
        writes.push_back(address);
        return false;
    }

    std::vector<uint8_t> rom;
    std::vector<uint16_t> reads;
    std::vector<uint16_t> writes;
    std::optional<uint16_t> replaceAddress;
    uint8_t replaceValue = 0;
};

// A host whose device factory is the test's (FakeDevice by default) and which keeps the events and
// the messages for the user it is told; readOnly stands for --readonly.
class FakeHost : public testsupport::ProfileManagerServices<HostServices>
{
public:
    using Factory = std::function<std::unique_ptr<Peripheral>(Machine&, PeripheralId)>;

    std::mt19937& GetRandomEngine() override { return m_random; }
    bool IsAudioMuted() const override { return false; }
    RunState GetRunState() const override { return RunState::running; }
    FrameTimeRing& GetFrameTimes() override { return m_frameTimes; }
    void NotifyListeners(HostEvent event, uint32_t value) override
    {
        events.emplace_back(event, value);
    }
    bool IsCanvasUpdating() const override { return canvasUpdating; }
    bool IsReadOnly() const override { return readOnly; }
    void ReportFailedWriteBack() override { ++failedWriteBacks; }
    void AddMessageForUser(const std::string& text, MessageStyle style) override
    {
        messages.emplace_back(text, static_cast<int>(style));
    }
    CassetteDeckBase* GetTapeDeck() override { return nullptr; }
    FrameEndObserver* GetFrameEndObserver() override { return nullptr; }
    std::unique_ptr<Peripheral> CreatePeripheral(Machine& machine, PeripheralId id,
                                                 std::optional<int32_t>) override
    {
        if (factory)
            return factory(machine, id);
        return std::make_unique<FakeDevice>(machine, id);
    }

    Factory factory;
    std::vector<std::pair<HostEvent, uint32_t>> events;
    std::vector<std::pair<std::string, int>> messages;
    bool canvasUpdating = true;
    bool readOnly = false;
    int failedWriteBacks = 0;

private:
    std::mt19937 m_random{12345};
    FrameTimeRing m_frameTimes;
};

// A ROM cache reading the "Roms" folder given; a folder without the file leaves the ROM as 0xFF
// bytes, as on a machine whose ROM is missing.
inline std::unique_ptr<ROMCache> MakeROMCache(const std::filesystem::path& roms_folder)
{
    ROMCache::Sources sources;
    sources.romsFolder = [roms_folder] { return roms_folder; };
    sources.configuredFile = [](RomId) { return std::optional<std::filesystem::path>(); };
    sources.log = [](LogSeverity, const std::string&) {};
    return std::make_unique<ROMCache>(std::move(sources));
}

// The settings of a machine with that ULA and keyboard issue.
inline MachineSettings TimingSettings(bool late_timings, bool issue2 = false)
{
    MachineSettings settings;
    settings.hardware.lateTimings = late_timings;
    settings.hardware.issue2 = issue2;
    return settings;
}

// A 16K or 48K test machine; exposes the bus-cycle switch so that the +2A/+3 rule can be checked
// on the same memory map.
class TestSpeccy48 : public Speccy48
{
public:
    using Speccy::SetContendBusCycles;
    using Speccy48::Speccy48;
};

struct MachineOptions
{
    MachineModel model = MachineModel::spectrum48;
    bool lateTimings = false;
    bool issue2 = false;
    uint32_t seed = 1;
    // Replaces the ROM after initialisation (16 KB); empty keeps what the cache gave.
    std::vector<uint8_t> rom;
    // The other settings (the two above take the place of its own).
    MachineSettings settings{};
};

// When watched, an enabled breakpoint that never fires, for as long as the object lives: the
// machine's runs are then watched, every instruction going through the run loop, and must end as
// unwatched runs do.
class NeverFiringBreakpoint
{
public:
    NeverFiringBreakpoint(Machine& machine, bool watched)
        : m_machine(machine), m_context(machine, nullptr), m_breakpoints(m_context)
    {
        if (!watched)
            return;
        m_machine.SetBreakpoints(&m_breakpoints);
        Breakpoint never;
        never.type = kBreakpointNMITaken;
        never.breakWhen = BreakWhen::never;
        m_breakpoints.Add(never);
        EXPECT_TRUE(m_machine.HasEnabledBreakpoints());
    }
    ~NeverFiringBreakpoint() { m_machine.SetBreakpoints(nullptr); }
    NeverFiringBreakpoint(const NeverFiringBreakpoint&) = delete;
    NeverFiringBreakpoint& operator=(const NeverFiringBreakpoint&) = delete;

private:
    Machine& m_machine;
    BreakpointMachineContext m_context;
    BreakpointList m_breakpoints;
};

// Owns everything a machine under test needs, the machine last so that it goes first.
class Rig
{
public:
    explicit Rig(const MachineOptions& options,
                 const std::filesystem::path& roms_folder = std::filesystem::path("/nonexistent"))
        : m_cache(MakeROMCache(roms_folder))
    {
        MachineSettings settings = options.settings;
        settings.hardware.lateTimings = options.lateTimings;
        settings.hardware.issue2 = options.issue2;
        machine = std::make_unique<TestSpeccy48>(options.model, &host, settings);
        machine->SetROMCache(m_cache.get());
        machine->SetRAMFillSeed(options.seed);
        EXPECT_EQ(machine->Initialise(), TQError::ok);
        if (!options.rom.empty())
        {
            EXPECT_TRUE(machine->SetROMImages(options.rom, 0));
            machine->UpdateMemoryMap();
        }
    }

    Speccy48& M() { return *machine; }
    SpecZ80& CPU() { return machine->GetCPU(); }

    // Writes bytes through the CPU's view of memory without any timing.
    void Poke(uint16_t address, std::span<const uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            machine->WriteByte(address++, b);
    }

    FrameRunResult RunFrame() { return FrameRunner::RunFrame(*machine, false); }

    FakeHost host;

private:
    std::unique_ptr<ROMCache> m_cache;

public:
    std::unique_ptr<TestSpeccy48> machine;
};

// The text of one character row of a screen, each cell matched against a font of the glyphs of
// characters 32-127 (8 bytes each, as the ROMs keep it at CHARS + 256); '?' for a cell that is no
// glyph.
inline std::string ReadScreenRow(const uint8_t* screen,
                                 const std::function<uint8_t(uint32_t)>& font, uint32_t row)
{
    std::string text;
    for (uint32_t column = 0; column < 32; ++column)
    {
        char found = '?';
        for (uint32_t c = 32; c < 128 && found == '?'; ++c)
        {
            bool same = true;
            for (uint32_t k = 0; k < 8 && same; ++k)
                same = screen[ULAFetch::BitmapLineOffset(row * 8 + k) + column] ==
                       font((c - 32) * 8 + k);
            if (same)
                found = static_cast<char>(c);
        }
        text += found;
    }
    return text;
}

// The screen's 24 character rows of a machine's memory at 0x4000, as ReadScreenRow reads them,
// their trailing spaces dropped.
inline std::vector<std::string> ReadScreenRows(const Machine& machine,
                                               const std::function<uint8_t(uint32_t)>& font)
{
    std::vector<uint8_t> screen(6144);
    for (uint32_t offset = 0; offset < screen.size(); ++offset)
        screen[offset] = machine.ReadByte(static_cast<uint16_t>(0x4000 + offset));
    std::vector<std::string> rows;
    for (uint32_t row = 0; row < 24; ++row)
    {
        std::string text = ReadScreenRow(screen.data(), font, row);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        rows.push_back(text);
    }
    return rows;
}

// The text of the screen's 24 character rows, each cell matched against the font the system
// variable CHARS names ('?' for a cell that is no character), trailing spaces dropped.
inline std::vector<std::string> ScreenText(const Machine& machine)
{
    constexpr uint16_t kSysVarChars = 0x5C36;
    const auto font = static_cast<uint16_t>(machine.PeekWord(kSysVarChars) + 256);
    return ReadScreenRows(machine, [&machine, font](uint32_t offset)
                          { return machine.ReadByte(static_cast<uint16_t>(font + offset)); });
}

// A 16 KB ROM: the code at 0, the rest NOPs, with an optional interrupt handler at 0x38.
inline std::vector<uint8_t> MakeROM(std::initializer_list<uint8_t> code,
                                    std::initializer_list<uint8_t> handler = {})
{
    std::vector<uint8_t> rom(0x4000, 0x00);
    std::copy(code.begin(), code.end(), rom.begin());
    std::copy(handler.begin(), handler.end(), rom.begin() + 0x38);
    return rom;
}

// Where a run left a 128-family machine: registers, T-states, R, instructions, the floating bus
// and the eight RAM pages. Two runs that should have gone alike compare these.
struct Speccy128RunEnd
{
    std::array<uint16_t, tolz80::RegisterPairCount> pairs;
    uint16_t pc;
    uint32_t tStates;
    uint8_t r;
    uint64_t instructions;
    uint8_t floatingBus;
    std::vector<uint8_t> ram;

    bool operator==(const Speccy128RunEnd&) const = default;
};

inline Speccy128RunEnd EndOfRun(Speccy128& machine)
{
    SpecZ80& cpu = machine.GetCPU();
    Speccy128RunEnd end{cpu.pairs,
                        cpu.PC,
                        cpu.tStates,
                        cpu.RCounter(),
                        cpu.InstructionCount(),
                        cpu.GetFloatingBusLatch(),
                        {}};
    for (uint8_t page = 0; page < Speccy128::kRAMPageCount; ++page)
        end.ram.insert(end.ram.end(), machine.GetRAMPage(page), machine.GetRAMPage(page) + 0x4000);
    return end;
}

} // namespace speccytest
