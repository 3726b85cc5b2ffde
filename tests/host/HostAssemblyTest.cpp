// Assembly sources through the host: the assembled memory in a new machine (or the running one),
// registers and PC, the snapshots and the self-loading tape a source asks for, what a read-only
// host leaves undone, the EXECUTE modes, and the program started after a failed assembly.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "assembler/Z80Assembler.h"
#include "config/Config.h"
#include "foundation/FileIO.h"
#include "machine/FrameRunner.h"
#include "machine/Machine.h"
#include "support/PeerTool.h"
#include "tape/CassetteDeck.h"
#include "z80/Z80.h"

namespace
{

using hosttest::HostRig;
using hosttest::LogCapture;
namespace fs = std::filesystem;

// Each test writes a Z80 source into a temporary folder and hands it to the host's media loader,
// which assembles it and carries the result over to a machine. The outcome is then read from
// several sides: the machine's memory and registers, the assembler's requests, the files left in
// the folder, the captured log and the messages for the user. Load has to come before those
// checks, and a second Load in the same test adds to the same log. GoogleTest builds the fixture
// anew for each test, so no host, log or folder is carried from one to the next.
class HostAssemblyTest : public ::testing::Test
{
protected:
    fs::path Write(const std::string& name, const std::string& text) const
    {
        const fs::path path = dir.Path() / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file, so Load can open the returned path at once. Binary mode keeps each \n as a
        // single byte.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    TQError Load(const fs::path& path)
    {
        return rig.host.GetMedia().LoadFile(path.string(), false);
    }
    // Dereferences the assembler without a check, so it belongs after a Load of an assembly
    // source.
    const tolz80::AssemblerRequests& Requests() const
    {
        return rig.host.GetAssembler()->GetRequests();
    }
    // Asks the host again on each call, because a Load may put a new machine in place of the old
    // one; a reference kept across a Load can dangle.
    Machine& M() const { return *rig.host.GetMachine(); }
    uint8_t Peek(uint16_t address) const { return M().ReadByte(address); }

    // Members are built in this order and destroyed in reverse: the capture is in place before the
    // host exists and outlives it, and the folder goes first.
    LogCapture log;
    HostRig rig;
    testsupport::TempDir dir;
};

TEST_F(HostAssemblyTest, ANewMachineGetsTheProgramRegistersAndPC)
{
    // The value for hl' is a label defined one line further down, so the register values must be
    // resolved after the whole source is known.
    const fs::path source =
        Write("prog.asm", " org $8000\nstart ld a,1\n jr start\n SETREGISTER sp, $FF00, a, $12,"
                          " hl', later\nlater equ $1234\n END start\n");
    ASSERT_EQ(Load(source), TQError::ok);
    EXPECT_EQ(M().GetModel(), MachineModel::spectrum48);
    EXPECT_EQ(Peek(0x8000), 0x3E);
    // ld a,1 takes $8000 and $8001 (3E 01), which puts the opcode of jr at $8002.
    EXPECT_EQ(Peek(0x8002), 0x18);
    EXPECT_EQ(Peek(0x9000), 0x00); // RAM cleared
    const tolz80::Z80& z80 = M().GetZ80();
    EXPECT_EQ(z80.PC, 0x8000);
    // The debugger takes registers by number: 1 gives SP, 2 gives AF with A in the high byte
    // (hence the shift), and 9 gives HL'.
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(1), 0xFF00);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(2) >> 8, 0x12);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(9), 0x1234);

    // A source without END still loads with ok; the missing start address is worth a warning, not
    // an error.
    ASSERT_EQ(Load(Write("noend.asm", " org $8000\n nop\n")), TQError::ok);
    EXPECT_TRUE(log.Contains(
        LogSeverity::warning,
        "[HOST] No program start address specified (use the END directive to do this)"));
}

TEST_F(HostAssemblyTest, OverExistingKeepsTheMachineAndItsRegisters)
{
    Machine* before = rig.host.GetMachine();
    // Read before the load, as the source asks for sp = 2 and the test has to show that the old
    // value survives.
    const uint16_t sp = static_cast<uint16_t>(rig.host.GetDebugger().GetZ80Register(1));
    ASSERT_EQ(Load(Write("over.asm", " MEMCOPYMODE OVEREXISTING\n SETREGISTER sp, 2\n org $8000\n"
                                     " db 7\n")),
              TQError::ok);
    // The same pointer means that the machine was kept, not rebuilt as the same model.
    EXPECT_EQ(rig.host.GetMachine(), before);
    EXPECT_EQ(Peek(0x8000), 7);
    EXPECT_EQ(rig.host.GetDebugger().GetZ80Register(1), sp);
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[HOST] SETREGISTER has been used but MEMCOPYMODE is in "
                             "OVEREXISTING mode, so will be unused."));
    // This source has no END either, but the warning that a new machine would bring stays away in
    // this mode.
    EXPECT_FALSE(log.Contains(LogSeverity::warning,
                              "[HOST] No program start address specified (use the END "
                              "directive to do this)"));
}

// Each snapshot records its own start address (or END's) as PC; the machine keeps its own.
TEST_F(HostAssemblyTest, SnapshotsRecordTheirStartAddress)
{
    // start is $8000 and other is $8001. The first and third SAVESNAP give no address and fall
    // back on END's, the second names other, and the fourth names the source itself.
    const fs::path source = Write("snap.asm", " org $8000\nstart nop\nother nop\n jr start\n"
                                              " SAVESNAP \"a.z80\"\n SAVESNAP \"b.sna\", other\n"
                                              " SAVESNAP \"c.z80\"\n SAVESNAP \"snap.asm\"\n"
                                              " END start\n");
    ASSERT_EQ(Load(source), TQError::ok);
    EXPECT_EQ(M().GetZ80().PC, 0x8000);
    EXPECT_TRUE(fs::exists(dir.Path() / "a.z80"));
    EXPECT_TRUE(fs::exists(dir.Path() / "b.sna"));
    // Four directives but three files: a.z80, b.sna and c.z80. The refused one leaves no entry,
    // and the load as a whole still succeeds.
    EXPECT_EQ(Requests().generatedFiles.size(), 3u);
    // Never written over the source.
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[HOST] SAVESNAP has been disabled as its path names a file the "
                             "assembly reads: \"" +
                                 source.string() + "\""));
    std::ifstream in(source);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 9), " org $800");

    // The checks above need no outside program. Reading the PC out of a snapshot does, so the skip
    // stands here and not at the top of the test.
    if (!testsupport::HasTool("snapdump"))
        GTEST_SKIP() << "snapdump is not installed (Debian package fuse-emulator-utils)";
    // a.z80 shows END's address and b.sna its own. A 48K .sna has no field for PC: the address
    // lies on the saved stack, so $8001 can be shown there only if the writer pushed it.
    const struct
    {
        const char* file;
        const char* pc;
    } cases[] = {{"a.z80", "PC:  0x8000"}, {"b.sna", "PC:  0x8001"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const auto dump =
            testsupport::RunCommand("snapdump " + testsupport::ShellQuoted(dir.Path() / c.file));
        ASSERT_TRUE(dump);
        EXPECT_NE(dump->find(c.pc), std::string::npos) << *dump;
    }
}

TEST_F(HostAssemblyTest, ReadOnlyTransfersButWritesNothing)
{
    const fs::path source = Write("ro.asm", " SAVEBIN\n SAVESNAP \"ro.z80\"\n SAVETAP \"ro.tap\"\n"
                                            " org $8000\nstart nop\n END start\n");
    // Taken after the source is written, so the source is part of both states and any difference
    // comes from the load.
    const auto before = testsupport::FolderState(dir.Path());
    rig.host.SetReadOnly(true);
    ASSERT_EQ(Load(source), TQError::ok);
    EXPECT_EQ(Peek(0x8000), 0x00);
    // END's address reaches the PC, so read-only mode holds back the files and not the transfer to
    // the machine.
    EXPECT_EQ(M().GetZ80().PC, 0x8000);
    EXPECT_EQ(testsupport::FolderState(dir.Path()), before);
    // A tape that was not made is reported as not_found here, while Load itself returned ok.
    EXPECT_EQ(Requests().tapeImageResult, TQError::not_found);
}

TEST_F(HostAssemblyTest, TargetNoneIgnoresTapesAndSnapshots)
{
    ASSERT_EQ(Load(Write("none.asm", " TARGET NONE\n SAVETAPE \"n.tap\"\n SAVESNAP \"n.z80\"\n"
                                     " EXECUTE AUTO\n nop\n")),
              TQError::ok);
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[HOST] SAVETAPE directives ignored due to TARGET of NONE"));
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[HOST] SAVESNAP directives ignored due to TARGET of NONE"));
    EXPECT_FALSE(fs::exists(dir.Path() / "n.tap"));
    EXPECT_EQ(Requests().tapeImageResult, TQError::not_found);
    // EXECUTE AUTO has nothing to start once the tape is ignored, so the deck stays idle.
    EXPECT_TRUE(rig.host.GetTapeDeck()->IsStoppedOrRecording());
}

TEST_F(HostAssemblyTest, ExecuteModesAndTheTape)
{
    // TAPE without a tape: a warning for the user.
    ASSERT_EQ(Load(Write("t.asm", " EXECUTE tape\n org $8000\n nop\n END $8000\n")), TQError::ok);
    bool warned = false;
    // Empties the whole queue and collects with |=, so the expected message is found wherever it
    // stands among others. Both its text and its style must match.
    for (UserMessage message; rig.host.PopMessageForUser(message);)
        warned |=
            message.text == "Assembler EXECUTE TAPE has been used, but no tape is available" &&
            message.style == MessageStyle::warning;
    EXPECT_TRUE(warned);

    // AUTO with a tape: it goes into the deck.
    ASSERT_EQ(Load(Write("auto.asm", " SAVETAP \"auto.tap\", $8000\n org $8000\n ret\n")),
              TQError::ok);
    EXPECT_EQ(Requests().tapeImageResult, TQError::ok);
    // The next line dereferences the deck, so a null one has to end the test here.
    ASSERT_NE(rig.host.GetMedia().GetCassetteDeck(), nullptr);
    EXPECT_FALSE(rig.host.GetMedia().GetCassetteDeck()->GetBlocks().empty());
    // SAVETAP's second argument gives the tape its start address, though the source has no END.
    // This check must stay before the next load: that source gives no address at all, and its
    // warning would remain in the same log.
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[HOST] No program start address has been specified for the "
                             "tape image") == false);

    // IMMEDIATE: the tape is made but stays out of the deck.
    ASSERT_EQ(Load(Write("imm.asm", " EXECUTE IMMEDIATE\n SAVETAP \"imm.tap\"\n org $8000\n"
                                    " ret\n")),
              TQError::ok);
    EXPECT_TRUE(fs::exists(dir.Path() / "imm.tap"));
    EXPECT_TRUE(rig.host.GetMedia().GetCassetteDeck()->IsStoppedOrRecording());
    EXPECT_TRUE(
        log.Contains(LogSeverity::warning,
                     "[HOST] No program start address has been specified for the tape image"));
}

// The loader of a made tape, as listbasic reads it, and the tape as tzxlist reads it.
TEST_F(HostAssemblyTest, TheTapeLoaderAsThePeersReadIt)
{
    // One byte goes to main memory at $8000 and one each to banks 1 and 3, so the tape needs a
    // block for each of them besides the BASIC loader and the 128K support code.
    ASSERT_EQ(Load(Write("game.asm", " device zxspectrum128\n SAVETAPE \"game.tzx\"\n"
                                     " TAPELOADEREXEC RAND\n TAPEINFO \"Title: My Game\"\n"
                                     " org $8000\nstart ret\n bank 1\n db 1\n bank 3\n db 3\n"
                                     " END start\n")),
              TQError::ok);
    ASSERT_EQ(Requests().tapeImageResult, TQError::ok);
    if (!testsupport::HasTool("tzxlist") || !testsupport::HasTool("listbasic"))
        GTEST_SKIP()
            << "tzxlist or listbasic is not installed (Debian package fuse-emulator-utils)";
    const auto listing =
        testsupport::RunCommand("tzxlist " + testsupport::ShellQuoted(dir.Path() / "game.tzx"));
    ASSERT_TRUE(listing);
    for (const char* expected :
         {"Full Title: My Game", "Program: \"game.asm  \" LINE 10",
          "Bytes: \"128k_supp \" CODE  26000, 62", "Bytes: \"page 1    \" CODE  49152, 1",
          "Bytes: \"page 3    \" CODE  49152, 1", "Bytes: \"main mem  \" CODE  32768, 1"})
        EXPECT_NE(listing->find(expected), std::string::npos) << expected << "\n" << *listing;

    // The same assembly as a .tap for listbasic.
    ASSERT_EQ(Load(Write("game2.asm", " device zxspectrum128\n SAVETAP \"game2.tap\"\n"
                                      " TAPELOADEREXEC RAND\n org $8000\nstart ret\n bank 1\n"
                                      " db 1\n END start\n")),
              TQError::ok);
    const auto basic =
        testsupport::RunCommand("listbasic " + testsupport::ShellQuoted(dir.Path() / "game2.tap"));
    ASSERT_TRUE(basic);
    // With one bank there are three files: the support code, page 1 and the main block. CLEAR
    // 25999 keeps BASIC just below the support code at 26000. Its first byte takes the bank number
    // by POKE before the call to 26003, so that line must come ahead of the LOAD of the page. The
    // last line is the RAND form of the start at $8000.
    for (const char* expected :
         {"10 CLEAR 25999", "20 PRINT \"Tape created by Tolquin\"",
          "50 PRINT \"Loading 3 files...\"", "60 LOAD \"128k_supp\"CODE ",
          "70 IF NOT USR 26001 THEN PRINT FLASH 1;\"128K Machine Required\": STOP ",
          "80 POKE 26000,1: RANDOMIZE USR 26003", "90 LOAD \"page 1\"CODE ",
          "100 LOAD \"main mem\"CODE ", "110 RANDOMIZE USR 32768"})
        EXPECT_NE(basic->find(expected), std::string::npos) << expected << "\n" << *basic;
}

// EXECUTE AUTO through the real 48K ROM: the made tape goes into the deck, which resets the
// machine and types LOAD ""; the loader brings the code and calls it.
TEST_F(HostAssemblyTest, ExecuteAutoLoadsAndRunsTheTapeOnTheRealROM)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/48.rom");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(utils::ReadFile(rom, bytes));
    // The ROM folder and the configuration are declared ahead of the host, so they are destroyed
    // after it.
    hosttest::ROMFolder roms(bytes);
    Config config;
    MachineHost host{config, config.Stores()};
    // Must come before LoadFile, as the machine made there takes its ROM from this cache.
    host.SetROMCache(roms.Cache());
    // The code stores $A5 at $A000, far from its own bytes at $7000, so the marker shows that it
    // ran and not merely that it was loaded.
    const fs::path source = Write("run.asm", " SAVETAP \"run.tap\"\n TAPELOADEREXEC RAND\n"
                                             " org $7000\nstart ld a,$A5\n ld ($A000),a\n ret\n"
                                             " END start\n");
    ASSERT_EQ(host.GetMedia().LoadFile(source.string(), false), TQError::ok);
    ASSERT_FALSE(host.GetMedia().GetCassetteDeck()->GetBlocks().empty());
    Machine& machine = *host.GetMachine();
    // The machine powers on with pseudo-random RAM, which may already hold the marker: only the
    // loaded program may put it there.
    machine.WriteByte(0xA000, 0x00);
    // At 50 frames a second the limit is 3000 frames, about a minute of Spectrum time; the loop
    // ends as soon as the marker appears.
    for (int frame = 0; frame < 50 * 60 && machine.ReadByte(0xA000) != 0xA5; ++frame)
        FrameRunner::RunFrame(machine, false);
    EXPECT_EQ(machine.ReadByte(0xA000), 0xA5);
    // CLEAR came down to just below the code (RAMTOP).
    EXPECT_EQ(machine.ReadByte(0x5CB2) | machine.ReadByte(0x5CB3) << 8, 0x6FFF);
}

// After a failed assembly of a loaded source the configured program starts on the error's place,
// with its arguments as they are, never through a shell; never for the command-line program's
// configuration (kind 1).
TEST_F(HostAssemblyTest, TheProgramOnErrorStartsWithoutAShell)
{
    if (!fs::exists("/usr/bin/touch"))
        GTEST_SKIP() << "/usr/bin/touch is missing";
    Config& config = rig.config;
    config.AsmOnErrorRunProgram = true;
    config.AsmOnErrorProgramPath = "/usr/bin/touch";
    config.AsmOnErrorProgramArgs = "$(PATH)_$(LINE)_$(COL)_$(LINE)";

    // The same program for both kinds; only the second may leave its marker.
    const fs::path quiet = Write("kind1.asm", " nop\n  bad!\n");
    // The semicolon is the probe: a shell would end the first command at "bad" and run "touch
    // pwned.asm..." as a second one.
    const fs::path source = Write("bad;touch pwned.asm", " nop\n  bad!\n");
    const fs::path marker = source.string() + "_2_2_$(LINE)";
    config.SetKind(1);
    // The changed kind counts for the host once the configuration is applied, so each SetKind is
    // followed by this call and then by its Load.
    rig.host.ApplyConfiguration(config);
    EXPECT_EQ(Load(quiet), TQError::assembler_error);
    config.SetKind(0);
    rig.host.ApplyConfiguration(config);
    EXPECT_EQ(Load(source), TQError::assembler_error);
    // The program runs on its own after Load has returned, so the marker is polled for, at most
    // 500 times 10 ms, or five seconds.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
    // The file of kind 1 was assembled first, so a program started for it would have had even
    // longer to leave its marker.
    EXPECT_FALSE(fs::exists(quiet.string() + "_2_2_$(LINE)"));
    // A second command split off by a shell would have used a bare relative name, so both the
    // source's folder and the current one are checked.
    EXPECT_FALSE(fs::exists(dir.Path() / "pwned.asm_2_2_$(LINE)"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned.asm_2_2_$(LINE)"));
}

} // namespace
