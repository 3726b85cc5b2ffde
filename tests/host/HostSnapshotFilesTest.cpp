// The snapshot files that act through the running machine: .slt levels fetched by a program
// (assembled by another program, pasmo, run as a black box) executing ED FB, ROM cartridges that
// the new machine starts in, and POK trainers listed by the host and dropped with its machine.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "foundation/DataSource.h"
#include "machine/Canvas.h"
#include "machine/Machine.h"
#include "machine/Peripheral.h"
#include "snapshots/SGDPokeManager.h"
#include "snapshots/SnapshotReader.h"
#include "support/PeerTool.h"
#include "z80/Z80.h"

using namespace hosttest;
namespace fs = std::filesystem;

namespace
{

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A version 3 Z80 file of a 48K with interrupts off whose RAM from $4000 holds the image and
// whose PC is pc: the three pages stored as they are.
std::vector<uint8_t> Z80File(const std::vector<uint8_t>& ram, uint16_t pc)
{
    std::vector<uint8_t> file(30 + 2 + 54, 0);
    file[8] = 0x00; // SP $9000
    file[9] = 0x90;
    file[12] = 0x04; // border 2
    file[29] = 0x01; // IM 1
    file[30] = 54;
    file[32] = static_cast<uint8_t>(pc);
    file[33] = static_cast<uint8_t>(pc >> 8);
    for (const auto& [page, offset] : {std::pair<uint8_t, size_t>{8, 0}, {4, 16384}, {5, 32768}})
    {
        file.insert(file.end(), {0xFF, 0xFF, page});
        file.insert(file.end(), ram.begin() + static_cast<std::ptrdiff_t>(offset),
                    ram.begin() + static_cast<std::ptrdiff_t>(offset + 16384));
    }
    return file;
}

// The signature, a table of type-1 levels and their data.
std::vector<uint8_t> SLTPart(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& levels)
{
    std::vector<uint8_t> out = {0, 0, 0, 'S', 'L', 'T'};
    for (const auto& [level, data] : levels)
    {
        const auto length = static_cast<uint32_t>(data.size());
        out.insert(out.end(),
                   {1, 0, level, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                    static_cast<uint8_t>(length >> 16), 0});
    }
    out.insert(out.end(), 8, 0);
    for (const auto& level : levels)
        out.insert(out.end(), level.second.begin(), level.second.end());
    return out;
}

class HostSnapshotFilesTest : public ::testing::Test
{
protected:
    std::vector<UserMessage> Messages()
    {
        std::vector<UserMessage> out;
        UserMessage message;
        while (rig.host.PopMessageForUser(message))
            out.push_back(message);
        return out;
    }
    uint8_t Peek(uint16_t address) const { return rig.host.GetMachine()->ReadByte(address); }

    testsupport::TempDir dir;
    LogCapture log;
    HostRig rig;
};

// The program fetches level 2 to $A000, then asks for level 9, which the file lacks, and stops:
//   8000 LD A,2 / LD HL,$A000 / ED FB / LD A,9 / LD HL,$B000 / ED FB / LD ($9100),HL / DI / HALT
TEST_F(HostSnapshotFilesTest, ProgramFetchesItsLevelsWithEDFB)
{
    if (!testsupport::HasTool("pasmo"))
        GTEST_SKIP() << "pasmo not installed (Debian package pasmo)";
    WriteText(dir.Path() / "levels.asm", "        org 8000h\n"
                                         "        ld a,2\n"
                                         "        ld hl,0A000h\n"
                                         "        defb 0EDh,0FBh\n"
                                         "        ld a,9\n"
                                         "        ld hl,0B000h\n"
                                         "        defb 0EDh,0FBh\n"
                                         "        ld (9100h),hl\n"
                                         "        di\n"
                                         "        halt\n");
    ASSERT_TRUE(testsupport::RunCommand("pasmo --bin " +
                                        testsupport::ShellQuoted(dir.Path() / "levels.asm") + " " +
                                        testsupport::ShellQuoted(dir.Path() / "levels.bin")));
    std::ifstream in(dir.Path() / "levels.bin", std::ios::binary);
    const std::vector<uint8_t> code((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    ASSERT_EQ(code.size(), 19u);

    std::vector<uint8_t> ram(49152, 0);
    std::copy(code.begin(), code.end(), ram.begin() + 0x4000);
    std::vector<uint8_t> file = Z80File(ram, 0x8000);
    const std::vector<uint8_t> level2 = {1, 2, 0xED, 0xED, 6, 0x55, 3};
    const std::vector<uint8_t> expanded = {1, 2, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 3};
    const std::vector<uint8_t> slt = SLTPart({{1, {0x11}}, {2, level2}});
    file.insert(file.end(), slt.begin(), slt.end());
    WriteFile(dir.Path() / "game.slt", file);

    ASSERT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "game.slt").string(), false), TQError::ok);
    rig.host.Pause(false);
    for (int frame = 0; frame < 3; ++frame)
        rig.host.RunFrame(0);

    for (size_t k = 0; k < expanded.size(); ++k)
        EXPECT_EQ(Peek(static_cast<uint16_t>(0xA000 + k)), expanded[k]) << k;
    EXPECT_EQ(Peek(0xA000 + expanded.size()), 0);
    // No register changed under the requests: HL still held $B000 when it was stored.
    EXPECT_EQ(Peek(0x9100), 0x00);
    EXPECT_EQ(Peek(0x9101), 0xB0);
    EXPECT_EQ(Peek(0xB000), 0);
    const std::vector<UserMessage> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Unable to load SLT level #9");
    EXPECT_EQ(messages[0].style, MessageStyle::error);
}

TEST_F(HostSnapshotFilesTest, EDFBDoesNothingAfterOtherSnapshots)
{
    // 8000 LD A,1 / LD HL,$A000 / ED FB / DI / HALT, from a plain Z80 file.
    std::vector<uint8_t> ram(49152, 0);
    const uint8_t code[] = {0x3E, 0x01, 0x21, 0x00, 0xA0, 0xED, 0xFB, 0xF3, 0x76};
    std::copy(std::begin(code), std::end(code), ram.begin() + 0x4000);
    WriteFile(dir.Path() / "game.z80", Z80File(ram, 0x8000));
    ASSERT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "game.z80").string(), false), TQError::ok);
    rig.host.Pause(false);
    rig.host.RunFrame(0);
    EXPECT_EQ(rig.host.GetMachine()->GetZ80().PC, 0x8008);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(log.StartingWith("[SLTR] ").empty());
}

TEST_F(HostSnapshotFilesTest, CartridgeIsPagedInOverTheROMOfANew48K)
{
    // LD A,$42 / LD ($9000),A / DI / HALT
    const std::vector<uint8_t> program = {0x3E, 0x42, 0x32, 0x00, 0x90, 0xF3, 0x76};
    struct Case
    {
        const char* name;
        size_t size;
    };
    const Case cases[] = {{"16 KB", 16384}, {"8 KB", 8192}, {"longer", 20000}, {"empty", 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A running 16K is replaced by the 48K the cartridge needs.
        ASSERT_NE(rig.host.CreateMachine(MachineModel::spectrum16), nullptr);
        std::vector<uint8_t> cartridge(c.size);
        for (size_t i = 0; i < cartridge.size(); ++i)
            cartridge[i] = static_cast<uint8_t>(i * 7 + 1);
        std::copy_n(program.begin(), std::min(program.size(), c.size), cartridge.begin());
        WriteFile(dir.Path() / "cart.rom", cartridge);

        ASSERT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "cart.rom").string(), false),
                  TQError::ok);
        Machine& m = *rig.host.GetMachine();
        EXPECT_EQ(m.GetModel(), MachineModel::spectrum48);
        EXPECT_NE(m.GetPeripheral(PeripheralId::interface2), nullptr);
        EXPECT_EQ(m.GetZ80().PC, 0);
        for (uint32_t address = 0; address < 0x4000; ++address)
        {
            const uint8_t expected = address < c.size ? cartridge[address] : 0xFF;
            ASSERT_EQ(Peek(static_cast<uint16_t>(address)), expected) << address;
        }
        if (c.size != 0)
        {
            rig.host.Pause(false);
            rig.host.RunFrame(0);
            EXPECT_EQ(Peek(0x9000), 0x42);
        }
    }
}

TEST_F(HostSnapshotFilesTest, ScreenPausesTheHostAndAWrongSizeLeavesTheMachine)
{
    // Pixels of ink 4 on paper 1, most of them set: the border becomes green.
    std::vector<uint8_t> picture(6912, 0xF7);
    std::fill(picture.begin() + 6144, picture.end(), uint8_t{0x0C});
    WriteFile(dir.Path() / "pic.scr", picture);
    WriteFile(dir.Path() / "bad.scr", std::vector<uint8_t>(6913, 0xF7));

    Machine* machine = rig.host.GetMachine();
    machine->WriteByte(0x9000, 0x5A);
    rig.host.Pause(false);
    ASSERT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "pic.scr").string(), false), TQError::ok);
    EXPECT_EQ(rig.host.GetMachine(), machine);
    EXPECT_TRUE(rig.host.IsPaused());
    EXPECT_EQ(machine->GetCanvas()->GetBorderLog().front().colour, 4);
    EXPECT_EQ(Peek(0x4000), 0xF7);
    EXPECT_EQ(Peek(0x5800), 0x0C);
    EXPECT_EQ(Peek(0x9000), 0x5A);

    std::vector<uint8_t> memory(0x10000);
    for (uint32_t a = 0; a < memory.size(); ++a)
        memory[a] = Peek(static_cast<uint16_t>(a));
    const uint16_t pc = machine->GetZ80().PC;
    rig.host.Pause(false);
    EXPECT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "bad.scr").string(), false),
              TQError::snapshot_bad_size);
    EXPECT_EQ(rig.host.GetMachine(), machine);
    EXPECT_EQ(machine->GetZ80().PC, pc);
    for (uint32_t a = 0; a < memory.size(); ++a)
        ASSERT_EQ(Peek(static_cast<uint16_t>(a)), memory[a]) << a;
}

TEST_F(HostSnapshotFilesTest, TrainersAreListedAndGoWithTheMachine)
{
    WriteText(dir.Path() / "t.pok",
              "NLives\nM 8 32768 0 0\nZ 8 32769 0 0\nNBad\nZ 8 99999 0 0\nY\n");
    WriteText(dir.Path() / "none.pok", "NBad\nZ 16 1 1 1\n");
    fs::path snapshot = dir.Path() / "game.z80";
    WriteFile(snapshot, Z80File(std::vector<uint8_t>(49152, 0), 0x8000));

    ASSERT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "t.pok").string(), false), TQError::ok);
    EXPECT_EQ(log.StartingWith("[HOST]   Trainer #"),
              (std::vector<std::string>{"[HOST]   Trainer #1: Lives (2 bytes)",
                                        "[HOST]   Trainer #2: Bad (0 bytes)"}));
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[HOST] Value out of range on line #5"));
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[HOST] Z 8 99999 0 0"));
    EXPECT_EQ(rig.host.GetMedia().GetPokeManager().GetTrainers().size(), 2u);

    // A new machine, then a snapshot load, drop them.
    ASSERT_NE(rig.host.CreateMachine(MachineModel::spectrum48), nullptr);
    EXPECT_TRUE(rig.host.GetMedia().GetPokeManager().GetTrainers().empty());
    ASSERT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "t.pok").string(), false), TQError::ok);
    ASSERT_EQ(rig.host.GetMedia().LoadFile(snapshot.string(), false), TQError::ok);
    EXPECT_TRUE(rig.host.GetMedia().GetPokeManager().GetTrainers().empty());

    log.Clear();
    EXPECT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "none.pok").string(), false),
              TQError::bad_snapshot);
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[HOST] Value out of range on line #2"));
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[HOST] Missing 'Y' file end marker"));
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[HOST]   Trainer #1: Bad (0 bytes)"));
}

// The parser's report closes with a bare "[HOST] " line, which stands alone when the file had no
// diagnostics; a file that cannot be read reports nothing of the one before it.
TEST_F(HostSnapshotFilesTest, APOKReportEndsWithTheBareTagLine)
{
    WriteText(dir.Path() / "bad.pok",
              "NLives\nM 8 32768 0 0\nZ 8 32769 0 0\nNBad\nZ 8 99999 0 0\nY\n");
    WriteText(dir.Path() / "good.pok", "NLives\nZ 8 32768 0 0\nY\n");
    struct Case
    {
        const char* file;
        TQError result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"bad.pok",
         TQError::ok,
         {"[HOST] Value out of range on line #5", "[HOST] Z 8 99999 0 0", "[HOST] ",
          "[HOST]   Trainer #1: Lives (2 bytes)", "[HOST]   Trainer #2: Bad (0 bytes)"}},
        {"good.pok", TQError::ok, {"[HOST] ", "[HOST]   Trainer #1: Lives (1 bytes)"}},
        {"missing.pok", TQError::error_opening_file, {"[HOST] "}},
    };
    // Each after the one with diagnostics, so that none of them can linger.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "bad.pok").string(), false),
                  TQError::ok);
        log.Clear();
        EXPECT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / c.file).string(), false), c.result);
        std::vector<std::string> lines;
        for (const std::string& line : log.StartingWith("[HOST] "))
            if (line.rfind("[HOST] Loading ", 0) != 0 &&
                line.rfind("[HOST] Unable to load", 0) != 0)
                lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
    }
}

// Before any snapshot-class load the host answers with its placeholder reader, which plays
// nothing; a load puts the file's reader in its place.
TEST_F(HostSnapshotFilesTest, ThePlaceholderReaderStandsInUntilASnapshotIsLoaded)
{
    SnapshotReader* placeholder = rig.host.GetMedia().GetActiveReader();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(rig.host.GetMedia().GetActivePlayer(), nullptr);
    EXPECT_EQ(placeholder->GetFileType(), FileType::unknown);
    EXPECT_EQ(placeholder->GetSource()->GetFullPath(), "<no snapshot loaded>");
    EXPECT_TRUE(placeholder->GetSource()->GetData().empty());
    EXPECT_FALSE(placeholder->IsPlaying());
    EXPECT_EQ(placeholder->GetFramesPlayed(), 0u);
    EXPECT_FALSE(rig.host.GetMedia().IsPlayingRZX());
    // Frames end on it without effect.
    rig.host.Pause(false);
    rig.host.RunFrame(0);
    EXPECT_EQ(rig.host.GetMedia().GetActiveReader(), placeholder);

    const fs::path snapshot = dir.Path() / "game.z80";
    WriteFile(snapshot, Z80File(std::vector<uint8_t>(49152, 0), 0x8000));
    ASSERT_EQ(rig.host.GetMedia().LoadFile(snapshot.string(), false), TQError::ok);
    EXPECT_EQ(rig.host.GetMedia().GetActiveReader(), rig.host.GetMedia().GetActivePlayer());
    EXPECT_EQ(rig.host.GetMedia().GetActiveReader()->GetFileType(), FileType::z80);
}

// The diagnostics cartridge tests the lower RAM, flashing the screen and the border, then draws its
// report on a white page and waits there: through its own code from the cartridge, not a RAM copy.
TEST_F(HostSnapshotFilesTest, DiagnosticsCartridgeRunsToItsReportPage)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "formats/rom-cartridge/zx-diagnostics-testrom.rom");
    ASSERT_EQ(rig.host.GetMedia().LoadFile(rom.string(), false), TQError::ok);
    rig.host.Pause(false);
    const auto screen = [this]
    {
        std::vector<uint8_t> bytes(6912);
        for (uint16_t k = 0; k < bytes.size(); ++k)
            bytes[k] = Peek(static_cast<uint16_t>(0x4000 + k));
        return bytes;
    };
    for (int frame = 0; frame < 500; ++frame)
        rig.host.RunFrame(0);
    const std::vector<uint8_t> report = screen();
    for (int frame = 0; frame < 50; ++frame)
        rig.host.RunFrame(0);
    EXPECT_EQ(screen(), report);
    Machine& m = *rig.host.GetMachine();
    EXPECT_LT(m.GetZ80().PC, 0x4000);
    EXPECT_EQ(m.GetCanvas()->GetBorderLog().front().colour, 7);
    // Black on white, but for its title and the marks of the results.
    const auto white = std::count(report.begin() + 6144, report.end(), uint8_t{0x38});
    EXPECT_GT(white, 700);
    EXPECT_LT(white, 768);
    EXPECT_GT(
        std::count_if(report.begin(), report.begin() + 6144, [](uint8_t b) { return b != 0; }), 0);
}

} // namespace
