// The flash loader under the real 48K ROM inside a whole host: real tapes auto-loaded with the
// factory settings load at the ROM's first samples without a pulse of their data; VERIFY compares
// at once; and a loader of the tape's own, running from RAM, loads by pulses while the tape
// starts and stops around it.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "TapeTestKit.h"
#include "config/Config.h"
#include "foundation/FileIO.h"
#include "foundation/HexText.h"
#include "host/HostListener.h"
#include "host/MachineHost.h"
#include "machine/FrameRunner.h"
#include "support/PeerTool.h"

using namespace tapetest;

namespace
{

constexpr uint32_t kFramesPerSecond = 50;
constexpr uint16_t kERR_NR = 0x5C3A;

// The host with the real ROM and the tape settings the factory gives.
class ROMHost
{
public:
    explicit ROMHost(const std::filesystem::path& rom) : m_cache(MakeROMCache(rom.parent_path()))
    {
        config.TapeFlashLoad = true;
        config.TapeEdgeDetection = false;
        config.TapeLogLevel = 1;
        host = std::make_unique<MachineHost>(config, config.Stores());
        host->SetROMCache(m_cache.get());
    }
    ~ROMHost() { host.reset(); }
    ROMHost(const ROMHost&) = delete;
    ROMHost& operator=(const ROMHost&) = delete;

    Machine& M() const { return *host->GetMachine(); }
    CassetteDeck& Deck() const { return *host->GetMedia().GetCassetteDeck(); }

    // Runs frames while the condition holds, at most the seconds; the frames run.
    template <typename Condition> uint32_t RunWhile(Condition condition, double seconds)
    {
        uint32_t frames = 0;
        const auto limit = static_cast<uint32_t>(seconds * kFramesPerSecond);
        while (condition() && frames < limit)
        {
            FrameRunner::RunFrame(M(), false);
            ++frames;
        }
        return frames;
    }

    Config config;
    std::unique_ptr<MachineHost> host;

private:
    std::unique_ptr<ROMCache> m_cache;
};

// Keeps the 64 KB the machine shows at each change of the tape's block or state, with the number
// of flash loads logged by then, and counts the progress reports of blocks whose data has begun.
class TapeWatcher : public HostListener
{
public:
    TapeWatcher(ROMHost& rom, LogCapture& log) : m_rom(rom), m_log(log)
    {
        m_rom.host->AddListener(this);
    }
    ~TapeWatcher() override { m_rom.host->RemoveListener(this); }
    TapeWatcher(const TapeWatcher&) = delete;
    TapeWatcher& operator=(const TapeWatcher&) = delete;

    void OnHostEvent(HostEvent event, uint32_t value) override
    {
        if (event == HostEvent::tape_progress && value > 0)
            ++dataProgressReports;
        if (event != HostEvent::tape_block_started && event != HostEvent::tape_state)
            return;
        Machine* machine = m_rom.host->GetMachine();
        if (machine == nullptr)
            return;
        Memory memory{FlashLoads(m_log), std::vector<uint8_t>(0x10000)};
        for (uint32_t a = 0; a < 0x10000; ++a)
            memory.bytes[a] = machine->ReadByte(static_cast<uint16_t>(a));
        memories.push_back(std::move(memory));
    }

    // The memory right after the nth flash load (from 1).
    const std::vector<uint8_t>* After(size_t n) const
    {
        for (const Memory& memory : memories)
            if (memory.flashLoads >= n)
                return &memory.bytes;
        return nullptr;
    }

    static size_t FlashLoads(const LogCapture& log)
    {
        return log.StartingWith("[SFLD] Flash loading ").size();
    }

    struct Memory
    {
        size_t flashLoads;
        std::vector<uint8_t> bytes;
    };
    std::vector<Memory> memories;
    size_t dataProgressReports = 0;

private:
    ROMHost& m_rom;
    LogCapture& m_log;
};

struct TapeCase
{
    const char* name;
    const char* file;
    size_t blocks;  // the blocks the ROM loads, from the first
    bool stops;     // the tape ends with the last of them
    double seconds; // the tape's length
};

void PrintTo(const TapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlashLoadingROMTest : public ::testing::TestWithParam<TapeCase>
{
};

// The tape goes in as `tolcli game.tap` puts it: a fresh machine types LOAD "" and the tape waits
// paused for the ROM's loader.
TEST_P(FlashLoadingROMTest, ARealTapeLoadsAtTheROMsFirstSamples)
{
    const TapeCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    TOLCLI_REQUIRE_TESTDATA(tape, c.file);
    LogCapture log;
    ROMHost rom_host(rom);
    TapeWatcher watcher(rom_host, log);
    ASSERT_EQ(rom_host.host->GetMedia().LoadFile(tape.string(), false), TQError::ok);
    CassetteDeck& deck = rom_host.Deck();
    ASSERT_EQ(deck.GetState(), TapeState::paused);

    const uint32_t frames = rom_host.RunWhile(
        [&] { return TapeWatcher::FlashLoads(log) < c.blocks && deck.IsPlaying(); }, 10.0);
    // One more frame: the ROM may ask for nothing further.
    FrameRunner::RunFrame(rom_host.M(), false);
    EXPECT_LT(frames / double(kFramesPerSecond), c.seconds / 2);

    const std::vector<std::string> loads = log.StartingWith("[SFLD] Flash loading ");
    ASSERT_EQ(loads.size(), c.blocks);
    const std::regex line(R"(\[SFLD\] Flash loading (\d+) bytes to address \$([0-9A-F]{4}))");
    for (size_t k = 0; k < loads.size(); ++k)
    {
        SCOPED_TRACE(loads[k]);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(loads[k], match, line));
        const auto length = static_cast<size_t>(std::stoul(match[1]));
        const auto address = static_cast<size_t>(std::stoul(match[2], nullptr, 16));
        const std::vector<uint8_t>& block = *deck.GetBlocks()[k].GetData();
        ASSERT_EQ(block.size(), length + 2);
        const std::vector<uint8_t>* memory = watcher.After(k + 1);
        ASSERT_NE(memory, nullptr);
        ASSERT_LE(address + length, memory->size());
        EXPECT_TRUE(std::equal(block.begin() + 1, block.end() - 1, memory->begin() + address));
    }
    EXPECT_EQ(watcher.dataProgressReports, 0u);
    EXPECT_EQ(deck.IsPlaying(), !c.stops);
    if (!c.stops)
    {
        EXPECT_EQ(deck.GetState(), TapeState::paused);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, FlashLoadingROMTest,
    ::testing::Values(
        TapeCase{"SNAKE1K", "formats/wav/maxduino-SNAKE1K.tap", 2, true, 14.70},
        // The program that LOAD "" brings saves its own files; the rest of the tape waits.
        TapeCase{"testtape", "formats/spodula-same-4-files/testtape-tap.tap", 2, false, 46.72},
        // A program that loads its CODE block.
        TapeCase{"testram", "formats/rom-cartridge/zx-diagnostics-testram.tap", 4, true, 29.0}),
    [](const ::testing::TestParamInfo<TapeCase>& tape) { return std::string(tape.param.name); });

// VERIFY ""CODE typed into a booted 48K over memory that matches the tape and memory that does
// not: the ROM reports "0 OK" or "R Tape loading error".
TEST(FlashLoadingVerifyTest, TheROMsVerifyComparesAtOnce)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    constexpr uint16_t kStart = 0x8000;
    std::vector<uint8_t> body(256);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i * 13 + 1);
    const std::vector<uint8_t> header = {0x03, 'v', ' ',  ' ',  ' ',  ' ',  ' ',  ' ', ' ',
                                         ' ',  ' ', 0x00, 0x01, 0x00, 0x80, 0x00, 0x80};
    const std::vector<uint8_t> tape =
        TapFile({SpectrumBlock(0x00, header), SpectrumBlock(0xFF, body)});
    struct Case
    {
        const char* name;
        size_t differing; // the byte of memory changed, or none
        uint8_t report;   // ERR_NR after the command
    };
    const Case cases[] = {
        {"matching", body.size(), 0xFF}, {"one byte differs", 100, 26}, // R Tape loading error
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ROMHost rom_host(rom);
        ASSERT_NE(rom_host.host->CreateMachineWithDefaults(MachineModel::spectrum48), nullptr);
        rom_host.RunWhile([] { return true; }, 2.0);
        Machine& machine = rom_host.M();
        std::vector<uint8_t> memory = body;
        if (c.differing < memory.size())
            memory[c.differing] ^= 0x80;
        for (size_t i = 0; i < memory.size(); ++i)
            machine.WriteByte(static_cast<uint16_t>(kStart + i), memory[i]);
        ASSERT_EQ(rom_host.Deck().LoadTape(MemorySource("v.tap", tape), false), TQError::ok);
        rom_host.Deck().Play();
        ASSERT_EQ(machine.QueueKeys("VERIFY \"\"CODE", true), TQError::ok);

        rom_host.RunWhile([&] { return machine.GetKeyboardSpooler()->IsTyping(); }, 10.0);
        rom_host.RunWhile([] { return true; }, 1.0);
        EXPECT_EQ(machine.ReadByte(kERR_NR), c.report);
        // The header goes into the ROM's workspace, the data is compared where it says.
        const std::vector<std::string> loads = log.StartingWith("[SFLD] Flash loading ");
        ASSERT_EQ(loads.size(), 2u);
        EXPECT_TRUE(loads[0].starts_with("[SFLD] Flash loading 17 bytes to address $"));
        EXPECT_EQ(loads[1], "[SFLD] Flash loading 256 bytes to address $8000");
        std::vector<uint8_t> after;
        for (size_t i = 0; i < memory.size(); ++i)
            after.push_back(machine.ReadByte(static_cast<uint16_t>(kStart + i)));
        EXPECT_EQ(after, memory);
    }
}

// --- A loader of the tape's own ------------------------------------------------------------------

// The address of a label in pasmo's symbol file.
std::optional<uint16_t> Symbol(const std::string& symbols, const std::string& name)
{
    const std::regex line(name + R"(\s+EQU\s+0?([0-9A-F]+)H)");
    std::smatch match;
    if (!std::regex_search(symbols, match, line))
        return std::nullopt;
    return static_cast<uint16_t>(std::stoul(match[1], nullptr, 16));
}

TEST(CustomLoaderTest, ALoaderOfItsOwnLoadsByPulsesWhileTheTapeStartsAndStopsAroundIt)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    if (!testsupport::HasTool("pasmo"))
        GTEST_SKIP() << "pasmo is not installed (Debian package pasmo)";
    testsupport::TempDir dir;
    const std::filesystem::path source = testsupport::FixtureDir() / "tape" / "custom-loader.asm";
    const std::filesystem::path binary = dir.Path() / "loader.bin";
    const std::filesystem::path symbols_path = dir.Path() / "loader.sym";
    ASSERT_TRUE(testsupport::RunCommand("pasmo " + testsupport::ShellQuoted(source) + " " +
                                        testsupport::ShellQuoted(binary) + " " +
                                        testsupport::ShellQuoted(symbols_path)));
    std::vector<uint8_t> code;
    std::vector<uint8_t> symbol_bytes;
    ASSERT_TRUE(utils::ReadFile(binary, code));
    ASSERT_TRUE(utils::ReadFile(symbols_path, symbol_bytes));
    const std::string symbols(symbol_bytes.begin(), symbol_bytes.end());
    const std::optional<uint16_t> sample = Symbol(symbols, "ld_sample");
    ASSERT_TRUE(sample);
    // INC B, RET Z, LD A,$7F, then the IN.
    const uint16_t sample_in = static_cast<uint16_t>(*sample + 4);

    // 10 LOAD ""CODE : RANDOMIZE USR 32768, run from line 10.
    const std::vector<uint8_t> program =
        BASICLine(10, {0xEF, '"', '"', 0xAF, ':', 0xF9, 0xC0, '3', '2', '7', '6', '8', 0x0E, 0x00,
                       0x00, 0x00, 0x80, 0x00});
    std::vector<uint8_t> data(512);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    const auto program_length = static_cast<uint16_t>(program.size());
    const std::vector<uint8_t> tape = TapFile({
        SpectrumHeader(0x00, "loader", program_length, 10, program_length),
        SpectrumBlock(0xFF, program),
        SpectrumHeader(0x03, "loader", static_cast<uint16_t>(code.size()), 0x8000, 0x8000),
        SpectrumBlock(0xFF, code),
        SpectrumBlock(0xFF, data),
    });
    const std::filesystem::path tape_path = dir.Path() / "custom.tap";
    ASSERT_TRUE(utils::WriteFile(tape_path, tape));

    LogCapture log;
    ROMHost rom_host(rom);
    rom_host.config.TapeLogLevel = 3;
    rom_host.host->ApplyConfiguration(rom_host.config);
    ASSERT_EQ(rom_host.host->GetMedia().LoadFile(tape_path.string(), false), TQError::ok);
    // The loader leaves its result at 0x9000 and 0x55 after it. The new machine's RAM holds
    // random bytes until the ROM clears it, so the marker starts cleared here.
    rom_host.M().WriteByte(0x9001, 0);
    rom_host.RunWhile([&] { return rom_host.M().ReadByte(0x9001) != 0x55; }, 20.0);
    rom_host.RunWhile([] { return true; }, 0.5);

    ASSERT_EQ(rom_host.M().ReadByte(0x9001), 0x55) << "the loader did not come back";
    ASSERT_EQ(rom_host.M().ReadByte(0x9000), 1) << "the loader did not load its block";
    std::vector<uint8_t> loaded;
    for (uint16_t i = 0; i < data.size(); ++i)
        loaded.push_back(rom_host.M().ReadByte(static_cast<uint16_t>(0xC000 + i)));
    EXPECT_EQ(loaded, data);
    // The ROM took the first four blocks at once, the loader none.
    EXPECT_EQ(log.StartingWith("[SFLD] Flash loading ").size(), 4u);

    const std::string at = utils::HexWord(sample_in);
    const std::vector<std::string> lines = log.StartingWith("[SFLD] ");
    const auto position = [&lines](const std::string& text)
    { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    const auto evaluating = position("[SFLD] Evaluating new candidate at " + at);
    const auto confirmed =
        position("[SFLD] Read at " + at + " has met all conditions - is a confirmed edge reader");
    const auto resumed = position("[SFLD] Resume tape");
    const auto paused = position("[SFLD] Pause tape");
    const auto end = static_cast<std::ptrdiff_t>(lines.size());
    EXPECT_LT(evaluating, confirmed);
    EXPECT_LT(confirmed, resumed);
    EXPECT_LT(resumed, paused);
    EXPECT_LT(paused, end);
    EXPECT_FALSE(
        log.StartingWith("[SFLD] Continuing to evaluate read at " + at + ". Pass 1 (Total TS: ")
            .empty());
    EXPECT_EQ(rom_host.Deck().GetState(), TapeState::paused);
}

} // namespace
