#pragma once

// A host for the snapshot readers under test, a capture of the log, byte builders for small SNA
// and Z80 files, helpers to read the shared test material in place, and the reading of another
// program's snapshot dump to compare with.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/DataSource.h"
#include "foundation/FileInfoLines.h"
#include "foundation/Logger.h"
#include "foundation/MessageStyle.h"
#include "foundation/TolqyLogEmitter.h"
#include "machine/FrameTimeRing.h"
#include "machine/HostServices.h"
#include "machine/MachineSettings.h"
#include "machine/Peripheral.h"
#include "machine/ROMCache.h"
#include "models/Speccy128.h"
#include "models/Speccy48.h"
#include "peripherals/PeripheralFactory.h"
#include "snapshots/SnapshotHost.h"
#include "support/ProfileManagerServices.h"

class AY8912;
class SnapshotWriter;

namespace snaptest
{

// Every log line of the process, kept until the next Clear.
class LogCapture : public TolqyLogEmitter
{
public:
    static LogCapture& Get();
    void Emit(LogSeverity severity, const std::string&, const std::string& text) override
    {
        lines.push_back({static_cast<int32_t>(severity), text});
    }
    void Clear() { lines.clear(); }
    // The severity of the first line equal to the text, or -1.
    int32_t Find(const std::string& text) const
    {
        for (const auto& line : lines)
            if (line.second == text)
                return line.first;
        return -1;
    }
    size_t CountStartingWith(const std::string& prefix) const
    {
        size_t n = 0;
        for (const auto& line : lines)
            n += line.second.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::pair<int32_t, std::string>> lines;

private:
    LogCapture() : TolqyLogEmitter(99) {}
};

inline LogCapture& LogCapture::Get()
{
    static LogCapture* capture = []
    {
        auto owned = std::unique_ptr<LogCapture>(new LogCapture());
        LogCapture* raw = owned.get();
        Logger::Get().AddEmitter(std::move(owned));
        return raw;
    }();
    return *capture;
}

// A device with nothing of its own but, when asked, a ROM of 0xFF bytes, so that attaching can
// succeed and a ROM can be replaced.
class PlainDevice : public Peripheral
{
public:
    PlainDevice(Machine& machine, PeripheralId id, size_t rom_size = 0) : Peripheral(machine, id)
    {
        m_romImage.data.assign(rom_size, 0xFF);
    }
    bool IsPageable() const override { return false; }
};

// Stands in for the 128K models until they exist: a 48K memory map over eight RAM pages of its own,
// recording the paging writes and the ROM images it is given.
class Fake128 : public Speccy48
{
public:
    Fake128(MachineModel model, HostServices* host, const MachineSettings& settings)
        : Speccy48(model, host, settings), pages(8, std::vector<uint8_t>(16384, 0))
    {
    }
    uint8_t* GetRAMPage(uint8_t page) override
    {
        return page < pages.size() ? pages[page].data() : nullptr;
    }
    // The stand-in keeps the 48K's ULA and its frame of 69,888 T-states.
    const SpeccyTimingSpec& GetTimingSpec() const override
    {
        return GetSpeccyTimingSpec(MachineModel::spectrum48);
    }
    void WritePort7FFD(uint8_t value) override { writes7FFD.push_back(value); }
    void WritePort1FFD(uint8_t value) override { writes1FFD.push_back(value); }
    uint8_t GetLast7FFD() const override { return writes7FFD.empty() ? 0 : writes7FFD.back(); }
    uint8_t GetLast1FFD() const override { return writes1FFD.empty() ? 0 : writes1FFD.back(); }
    // The second screen (page 7) while bit 3 of the last $7FFD value is set, else page 5.
    const uint8_t* GetScreenMemory() const override
    {
        return pages[(GetLast7FFD() & 0x08) != 0 ? 7 : 5].data();
    }
    bool SetROMImages(std::span<const uint8_t> bytes, uint32_t first_rom_index) override
    {
        romWrites.push_back({first_rom_index, std::vector<uint8_t>(bytes.begin(), bytes.end())});
        return true;
    }

    std::vector<std::vector<uint8_t>> pages;
    std::vector<uint8_t> writes7FFD;
    std::vector<uint8_t> writes1FFD;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> romWrites;
};

// Builds the 16K and 48K (the models of this program so far) from the shared ROMs when present,
// else with 0xFF ROMs (and, when asked, stand-ins for the 128K models). Devices are made only when
// makeDevices is set.
class FakeHost : public SnapshotHost, public testsupport::ProfileManagerServices<HostServices>
{
public:
    FakeHost();
    ~FakeHost() override;

    // --- SnapshotHost ----------------------------------------------------------------------------
    Machine* GetMachine() const override { return machine.get(); }
    const MachineSettings& GetMachineSettings() const override { return settings; }
    Machine* CreateMachineOfModel(MachineModel model) override;
    bool AttachPeripheralsByMask(uint32_t mask) override
    {
        attachMasks.push_back(mask);
        return false;
    }
    uint32_t GetJoystickPeripherals() override { return joystickMask; }
    std::array<EmulatedJoystick, kControllerTypeCount> GetSelectedJoysticks() const override
    {
        return Profiles().GetSelectedJoysticks();
    }
    void SetEmulatedJoystick(ControllerType controller, EmulatedJoystick joystick) override
    {
        Profiles().SetEmulatedJoystick(controller, joystick);
    }
    FileInfoLines& GetFileInfoLines() override { return fileInfo; }
    bool IsReadOnly() const override { return readOnly; }
    void AddMessageForUser(const std::string& text, MessageStyle style) override
    {
        messages.push_back({static_cast<int>(style), text});
    }

    // --- HostServices ----------------------------------------------------------------------------
    std::mt19937& GetRandomEngine() override { return m_random; }
    bool IsAudioMuted() const override { return true; }
    RunState GetRunState() const override { return RunState::paused; }
    FrameTimeRing& GetFrameTimes() override { return m_frameTimes; }
    void NotifyListeners(HostEvent event, uint32_t value) override
    {
        events.emplace_back(event, value);
    }
    CassetteDeckBase* GetTapeDeck() override { return nullptr; }
    FrameEndObserver* GetFrameEndObserver() override { return nullptr; }
    std::unique_ptr<Peripheral> CreatePeripheral(Machine& m, PeripheralId id,
                                                 std::optional<int32_t> option) override
    {
        if (realDevices)
            return ::CreatePeripheral(m, id, option);
        if (!makeDevices)
            return nullptr;
        return std::make_unique<PlainDevice>(m, id, deviceROMSize);
    }

    Speccy48* Spectrum() const { return dynamic_cast<Speccy48*>(machine.get()); }
    // The machine as any Spectrum model.
    Speccy* AnySpectrum() const { return dynamic_cast<Speccy*>(machine.get()); }
    Fake128* Spectrum128() const { return dynamic_cast<Fake128*>(machine.get()); }

    // What the readers, the writers and the machines made from now on follow: a fresh
    // configuration's settings with the early ULA, as the fixtures were made on.
    MachineSettings settings;
    std::unique_ptr<ROMCache> romCache;
    std::unique_ptr<Machine> machine;
    std::vector<MachineModel> created;
    std::vector<uint32_t> attachMasks;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<std::pair<HostEvent, uint32_t>> events;
    FileInfoLines fileInfo;
    uint32_t joystickMask = 0;
    bool readOnly = false;
    bool makeDevices = false;
    // The devices this program builds, from its device factory (before makeDevices).
    bool realDevices = false;
    // The ROM size of the devices made (0: none).
    size_t deviceROMSize = 0;
    // Builds the 128K models as Fake128 machines.
    bool build128 = false;
    // A model the host refuses to make, as a host whose build lacks it.
    MachineModel refused = MachineModel::none;
    // Gives those stand-ins the 128K models' frame length (the rest of their timing stays the
    // 48K's), for the T-state counters of files.
    bool frame128 = false;

private:
    std::mt19937 m_random{7};
    FrameTimeRing m_frameTimes;
};

// Starts a test with an empty log capture (the settings are the fake host's).
class SettingsGuard
{
public:
    SettingsGuard();
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;
};

// A fresh machine of the model whose RAM pages hold a pattern that differs page by page and byte by
// byte, with distinct register values (PC $ABCD, SP $8000, IM 2, IFF2 only, R $A5, border 5).
Speccy48& MakePatternMachine(FakeHost& host, MachineModel model);

// An in-memory source of the bytes under that name.
std::shared_ptr<DataSource> MakeSource(std::span<const uint8_t> bytes, const std::string& name);

// Reads a file of the shared material; gunzips it when its name ends in ".gz". Empty on failure.
std::vector<uint8_t> ReadTestFile(const std::filesystem::path& path);

// A copy of the bytes with 1 to 8 bytes overwritten at random, half of them within the first
// head_span bytes (where headers, lengths and modes live).
std::vector<uint8_t> DamagedCopy(const std::vector<uint8_t>& bytes, std::mt19937& random,
                                 size_t head_span);

// 40 lower-case hex digits.
std::string SHA1(std::span<const uint8_t> bytes);

// The registers of the SNA header, in file order, and the RAM that follows.
struct SNAImage
{
    uint8_t i = 0x3F;
    uint16_t hl2 = 0x1111, de2 = 0x2222, bc2 = 0x3333, af2 = 0x4444;
    uint16_t hl = 0x5555, de = 0x6666, bc = 0x7777, iy = 0x5C3A, ix = 0x8888;
    uint8_t interrupt = 0x04;
    uint8_t r = 0x85;
    uint16_t af = 0x1234;
    uint16_t sp = 0x8000;
    uint8_t im = 1;
    uint8_t border = 2;
    std::vector<uint8_t> ram = std::vector<uint8_t>(49152, 0);
    std::vector<uint8_t> Build() const;
};

// A Z80 file's first header; version 1 when pc is not 0.
struct Z80Header
{
    uint8_t a = 0x12, f = 0x34;
    uint16_t bc = 0x5678, hl = 0x9ABC, pc = 0x8000, sp = 0xFF00;
    uint8_t i = 0x3F, r = 0x7F, flags = 0x04;
    uint16_t de = 0xDEF0, bc2 = 0x1357, de2 = 0x2468, hl2 = 0x369C;
    uint8_t a2 = 0x11, f2 = 0x22;
    uint16_t iy = 0x5C3A, ix = 0x4321;
    uint8_t iff1 = 1, iff2 = 0, byte29 = 0x01;
    std::vector<uint8_t> Build() const;
};

// A version 2 (23) or 3 (54, 55) additional header after a first header whose PC is 0.
struct Z80Extra
{
    uint16_t length = 54;
    uint16_t pc = 0x6000;
    uint8_t hardware = 0;
    uint8_t port7ffd = 0;
    uint8_t if1Paged = 0;
    uint8_t flags37 = 0;
    uint16_t tLow = 0;
    uint8_t tHigh = 0;
    uint8_t port1ffd = 0;
    // Pads a file shorter than 86 bytes with zeros, which read as the end of the block list;
    // off for a file whose blocks follow at once.
    bool pad = true;
    std::vector<uint8_t> Build(Z80Header header) const;
};

// A memory block: stored (0xFFFF) when compress is off, else ED ED compressed.
std::vector<uint8_t> Z80Block(uint8_t page, std::span<const uint8_t> page_bytes, bool compress);
// ED ED compression of the bytes (runs of five or more, and every ED run of two or more).
std::vector<uint8_t> CompressED(std::span<const uint8_t> bytes);

void Append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes);
// A copy of the Spectrum's eight RAM pages, empty where it has none.
std::vector<std::vector<uint8_t>> RAMPages(Speccy& spectrum);
// The file a writer made: its blocks one after another.
std::vector<uint8_t> Joined(const SnapshotWriter& writer);

// One SNA or Z80 file of the shared material, with the other program's dump of it.
struct RealFile
{
    const char* path;   // below the test-data folder
    const char* oracle; // below oracles/snapdump, or empty
    const char* name;   // the name the load goes by (type from its extension)
    MachineModel model; // what the file asks for
    TQError unbuilt;    // the result while that model is not built
};
void PrintTo(const RealFile& file, std::ostream* out);

// Every SNA and Z80 file of the shared material.
std::span<const RealFile> RealFiles();
// The file's name made fit for a test name.
std::string RealFileName(const ::testing::TestParamInfo<RealFile>& info);
// Whether this program builds the model (the others load on the stand-in only).
bool IsModelBuilt(MachineModel model);

// What another program's snapshot dump lists: "KEY: value" lines, and one digest per RAM page.
struct Oracle
{
    std::map<std::string, std::string> values;
    std::map<int, std::string> pages;

    // The value under the key as a number (0x for hex); a missing key fails the test.
    uint32_t Number(const std::string& key) const;
};

Oracle ParseOracle(const std::string& text);
Oracle ReadOracle(const std::filesystem::path& path);

// The registers, interrupt state and border against the dump's reading.
void CompareRegisters(const Speccy& m, const Oracle& oracle);
// The sixteen registers of an AY chip against the dump's "AY registers" line.
void CompareAYRegisters(const AY8912& ay, const Oracle& oracle);

} // namespace snaptest
