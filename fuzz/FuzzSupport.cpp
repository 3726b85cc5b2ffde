#include "FuzzSupport.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#include "FuzzEntries.h"
#include "config/Config.h"
#include "foundation/DataSource.h"
#include "foundation/Logger.h"
#include "host/MachineHost.h"
#include "machine/Machine.h"
#include "machine/ROMCache.h"
#include "models/JupiterTapeSignal.h"
#include "tape/CassetteDeck.h"

namespace fuzzsupport
{

namespace
{

// One cache for the process, so each ROM is looked for once; none is ever found, and the machines
// start on 0xFF bytes, which loading a file does not need more than.
ROMCache& BlankROMs()
{
    static ROMCache cache(ROMCache::Sources{
        .romsFolder = [] { return std::filesystem::path("no-roms-here"); },
        .configuredFile = [](RomId) { return std::optional<std::filesystem::path>(); },
        .log = [](LogSeverity, const std::string&) {},
    });
    return cache;
}

// How far a tape plays per input: a header block and the start of the data block after it.
// The time bound keeps the machine's 32-bit T-state counter far from wrapping over long pauses.
constexpr uint64_t kMaxTapeEdges = 20000;
constexpr uint32_t kMaxTapeTStates = 0x40000000;
// The Jupiter ACE's clock, for the lengths of a CSW recording's samples.
constexpr uint32_t kACEClock = 3250000;

} // namespace

void StartFuzzProgram()
{
    // The log goes nowhere: a logger without outputs drops every line.
    Logger::Destroy();
    static Environment environment;
}

Environment::Environment()
{
    std::error_code error;
    m_previous = std::filesystem::current_path(error);
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;)
    {
        const std::filesystem::path candidate =
            base / ("tolcli-fuzz-" + std::to_string(random()) + std::to_string(random()));
        if (std::filesystem::create_directory(candidate, error))
        {
            m_path = candidate;
            break;
        }
        if (error)
            std::abort();
    }
    std::filesystem::current_path(m_path);
}

Environment::~Environment()
{
    std::error_code error;
    if (!m_previous.empty())
        std::filesystem::current_path(m_previous, error);
    std::filesystem::remove_all(m_path, error);
}

std::string WriteInputFile(const std::string& name, std::span<const uint8_t> bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // A file that cannot be written would test nothing: stop loudly instead of passing quietly.
    if (!out)
        std::abort();
    return name;
}

Config& FuzzConfig()
{
    static Config config;
    [[maybe_unused]] static const bool verbose = config.VerboseInformation = true;
    return config;
}

std::unique_ptr<MachineHost> MakeHost()
{
    return MakeHost(FuzzConfig());
}

std::unique_ptr<MachineHost> MakeHost(ConfigValues settings)
{
    auto host = std::make_unique<MachineHost>(std::move(settings), FuzzConfig().Stores());
    host->SetReadOnly(true);
    host->SetROMCache(&BlankROMs());
    return host;
}

void LoadThroughHost(std::span<const uint8_t> bytes, const std::string& name)
{
    std::unique_ptr<MachineHost> host = MakeHost();
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(bytes), name);
    static_cast<void>(host->GetMedia().LoadDataSource(source, false));
}

void PlayTapeThroughHost(std::span<const uint8_t> bytes, const std::string& name)
{
    std::unique_ptr<MachineHost> host = MakeHost();
    host->SetTapeAutoLoad(false);
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(bytes), name);
    if (host->GetMedia().LoadDataSource(source, false) != TQError::ok)
        return;
    CassetteDeck* deck = host->GetMedia().GetCassetteDeck();
    Machine* machine = host->GetMachine();
    if (deck == nullptr || !deck->IsLoaded() || machine == nullptr)
        return;
    for (TapeBlock& block : deck->GetBlocks())
    {
        static_cast<void>(block.GetDescription());
        // What the ACE hears of a recording's header for its loader command.
        static_cast<void>(jupitertape::HeaderFromSignal(block, kACEClock));
    }

    deck->Play();
    const uint32_t edge = machine->GetEventId(Machine::kEventTapeEdge);
    for (uint64_t edges = 0; edges < kMaxTapeEdges; ++edges)
    {
        const EventEntry* pending = nullptr;
        for (const EventEntry& entry : machine->GetEventList().GetEntries())
        {
            if (entry.id == edge)
                pending = &entry;
        }
        if (pending == nullptr || pending->due > kMaxTapeTStates)
            break;
        machine->GetZ80().tStates = pending->due;
        machine->GetEventList().Remove(edge);
        machine->OnTapeEdge();
    }
}

} // namespace fuzzsupport
