#pragma once

// What the host tests share: 48K ROMs assembled by hand into a temporary "Roms" folder, a log
// capture, a listener that records events, and the configuration a test's host is made with.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/Config.h"
#include "foundation/Logger.h"
#include "foundation/TolqyLogEmitter.h"
#include "host/HostListener.h"
#include "host/MachineHost.h"
#include "machine/BreakpointScriptRunner.h"
#include "machine/ROMCache.h"
#include "support/LogCapture.h"
#include "support/TestData.h"

namespace hosttest
{

// A 16 KB ROM: the code at 0, an optional interrupt handler at 0x38, the rest filled.
inline std::vector<uint8_t> MakeROM(std::initializer_list<uint8_t> code,
                                    std::initializer_list<uint8_t> handler = {},
                                    uint8_t fill = 0x00)
{
    std::vector<uint8_t> rom(0x4000, fill);
    std::copy(code.begin(), code.end(), rom.begin());
    std::copy(handler.begin(), handler.end(), rom.begin() + 0x38);
    return rom;
}

// A program that counts interrupts: the IM 1 handler adds one to the word at 0x9000, the main
// loop waits in HALT.
//   0000 DI / LD SP,$8000 / IM 1 / LD HL,0 / LD ($9000),HL
//   000C EI / HALT / JR $000C
//   0038 PUSH HL / LD HL,($9000) / INC HL / LD ($9000),HL / POP HL / EI / RET
inline constexpr uint16_t kCounterAddress = 0x9000;
inline std::vector<uint8_t> InterruptCounterROM()
{
    return MakeROM({0xF3, 0x31, 0x00, 0x80, 0xED, 0x56, 0x21, 0x00, 0x00, 0x22, 0x00, 0x90, 0xFB,
                    0x76, 0x18, 0xFC},
                   {0xE5, 0x2A, 0x00, 0x90, 0x23, 0x22, 0x00, 0x90, 0xE1, 0xFB, 0xC9});
}

// DI, then a tight loop at 0x0001 (JR to itself): a fetch breakpoint at 0x0000 fires once.
inline std::vector<uint8_t> SpinROM()
{
    return MakeROM({0xF3, 0x18, 0xFE});
}

// A temporary "Roms" folder holding one ROM image under each of the names (the 48K ROM's by
// default), and a ROM cache reading it.
class ROMFolder
{
public:
    explicit ROMFolder(const std::vector<uint8_t>& rom,
                       std::initializer_list<const char*> names = {"48.rom"})
    {
        for (const char* name : names)
        {
            std::ofstream out(m_dir.Path() / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(rom.data()),
                      static_cast<std::streamsize>(rom.size()));
        }
        ROMCache::Sources sources;
        const std::filesystem::path folder = m_dir.Path();
        sources.romsFolder = [folder] { return folder; };
        sources.configuredFile = [](RomId) { return std::optional<std::filesystem::path>(); };
        sources.log = [](LogSeverity, const std::string&) {};
        m_cache = std::make_unique<ROMCache>(std::move(sources));
    }

    ROMCache* Cache() { return m_cache.get(); }

private:
    testsupport::TempDir m_dir;
    std::unique_ptr<ROMCache> m_cache;
};

using testsupport::LogCapture;

class RecordingListener : public HostListener
{
public:
    void OnHostEvent(HostEvent event, uint32_t value) override
    {
        events.emplace_back(event, value);
    }

    size_t Count(HostEvent event) const
    {
        size_t n = 0;
        for (const auto& e : events)
            n += e.first == event ? 1 : 0;
        return n;
    }

    std::vector<std::pair<HostEvent, uint32_t>> events;
};

// A script interface stand-in: runs a callback for each chunk and answers a fixed status.
class FakeScriptRunner : public BreakpointScriptRunner
{
public:
    int RunBuffer(const std::string& text) override
    {
        chunks.push_back(text);
        if (onRun)
            onRun(text);
        return status;
    }

    std::vector<std::string> chunks;
    std::function<void(const std::string&)> onRun;
    int status = 0;
};

// A test's own configuration for a host: factory settings, except that the host runs at full
// speed with early timings, shows numbers in decimal and does not run a playing tape unthrottled.
struct HostTestConfig : Config
{
    HostTestConfig()
    {
        EmulationSpeedPercent = 100;
        TapeUnthrottledLoad = false;
        DebuggerResolveInHex = false;
        LateTimings = false;
    }
};

// A host with a 48K machine running the given ROM.
struct HostRig
{
    explicit HostRig(const std::vector<uint8_t>& rom = InterruptCounterROM()) : roms(rom)
    {
        host.SetROMCache(roms.Cache());
        machine = host.CreateMachine(MachineModel::spectrum48);
    }

    HostTestConfig config;
    ROMFolder roms;
    MachineHost host{config, config.Stores()};
    Machine* machine = nullptr;
};

inline constexpr int64_t kMillisecond = 1000000;

} // namespace hosttest
