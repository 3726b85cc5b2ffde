// ZX80 and ZX81 program files made from an assembly through the host: the system variables
// around the loader, the code where it was assembled, the .p81 name, and the refusals (a code
// that would land elsewhere, a file type the machine has none of).

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "assembler/Z80Assembler.h"
#include "config/Config.h"
#include "foundation/FileIO.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"
#include "support/TestData.h"

namespace
{

using hosttest::HostRig;
using hosttest::LogCapture;
namespace fs = std::filesystem;

class HostAssemblyZX81Test : public ::testing::Test
{
protected:
    TQError Assemble(const std::string& text)
    {
        const fs::path path = dir.Path() / "prog.asm";
        std::ofstream(path, std::ios::binary) << text;
        return rig.host.GetMedia().LoadFile(path.string(), false);
    }
    std::vector<uint8_t> Read(const std::string& name) const
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(utils::ReadFile(dir.Path() / name, bytes));
        return bytes;
    }
    static uint16_t Word(const std::vector<uint8_t>& bytes, size_t offset)
    {
        return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
    }

    LogCapture log;
    HostRig rig;
    testsupport::TempDir dir;
};

TEST_F(HostAssemblyZX81Test, ProgramFilesHoldTheCodeWhereItWasAssembled)
{
    struct Case
    {
        const char* target;
        const char* file;
        size_t nameBytes;   // the .p81 name in front
        uint16_t fileStart; // the address of the file's first byte after the name
        size_t eLineOffset;
    };
    const Case cases[] = {
        {"ZX81", "prog.p", 0, 0x4009, 11},
        {"ZX81", "GAME.p81", 4, 0x4009, 11},
        {"ZX80", "prog.o", 0, 0x4000, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(Assemble(" TARGET " + std::string(c.target) + "\n SAVETAP \"" + c.file +
                           "\"\n TAPELOADEREXEC RAND\nstart ld a,1\n ret\n END start\n"),
                  TQError::ok);
        const tolz80::AssemblerRequests& requests = rig.host.GetAssembler()->GetRequests();
        ASSERT_EQ(requests.tapeImageResult, TQError::ok);
        const uint16_t code = rig.host.GetAssembler()->GetPages().begin()->second.GetLowAddress();
        const std::vector<uint8_t> bytes = Read(c.file);
        const std::vector<uint8_t> image(bytes.begin() + static_cast<ptrdiff_t>(c.nameBytes),
                                         bytes.end());
        EXPECT_EQ(Word(image, c.eLineOffset), c.fileStart + image.size());
        const std::vector<uint8_t> expected = {0x3E, 0x01, 0xC9};
        ASSERT_LE(code - c.fileStart + 3u, image.size());
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + (code - c.fileStart),
                                       image.begin() + (code - c.fileStart) + 3),
                  expected);
        EXPECT_EQ(image.back(), 0x80);
        if (c.nameBytes != 0)
        {
            // G A M E in the ZX81's codes, the last marked.
            const std::vector<uint8_t> name = {0x2C, 0x26, 0x32, 0x2A | 0x80};
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), name);
            EXPECT_EQ(bytes[4], 0x00); // VERSN
        }
    }
}

TEST_F(HostAssemblyZX81Test, RefusalsWriteNothing)
{
    // A LET loader puts ZX80 code two bytes further than TARGET placed it.
    EXPECT_EQ(Assemble(" TARGET ZX80\n SAVETAP \"let.o\"\n TAPELOADEREXEC LET\nstart ret\n"
                       " END start\n"),
              TQError::post_assembler_error);
    EXPECT_FALSE(fs::exists(dir.Path() / "let.o"));
    EXPECT_EQ(rig.host.GetAssembler()->GetRequests().tapeImageResult, TQError::bad_param);

    EXPECT_EQ(Assemble(" TARGET ZX81\n SAVETAP \"prog.tap\"\nstart ret\n END start\n"),
              TQError::post_assembler_error);
    EXPECT_FALSE(fs::exists(dir.Path() / "prog.tap"));
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[ZX81] Unsupported ZX81 tape image type: " +
                                                     (dir.Path() / "prog.tap").string()));

    // The ACE's ROM has no loader an assembly's tape could start with.
    EXPECT_EQ(Assemble(" TARGET JUPITERACE\n SAVETAP \"ace.tap\"\nstart ret\n END start\n"),
              TQError::post_assembler_error);
    EXPECT_FALSE(fs::exists(dir.Path() / "ace.tap"));
    EXPECT_EQ(rig.host.GetAssembler()->GetRequests().tapeImageResult, TQError::not_supported);
}

} // namespace

// The .p made from an assembly loads on the real ROM through the trap, and its loader runs the
// code, which leaves its mark where it was assembled.
TEST_F(HostAssemblyZX81Test, AMadeProgramLoadsAndRunsOnTheRealROM)
{
    TOLCLI_REQUIRE_TESTDATA(rom, "roms/zx81.rom");
    ASSERT_EQ(Assemble(" TARGET ZX81\n SAVETAP \"run.p\"\n TAPELOADEREXEC RAND\n"
                       "start ld a,0x5A\n ld (mark),a\n ret\nmark db 0\n END start\n"),
              TQError::ok);
    const uint16_t code = rig.host.GetAssembler()->GetPages().begin()->second.GetLowAddress();
    const uint16_t mark = static_cast<uint16_t>(code + 6);

    hosttest::HostTestConfig config;
    ROMCache::Sources sources;
    const fs::path folder = rom.parent_path();
    sources.romsFolder = [folder] { return folder; };
    sources.configuredFile = [](RomId) { return std::optional<fs::path>(); };
    sources.log = [](LogSeverity, const std::string&) {};
    ROMCache cache(std::move(sources));
    MachineHost host{config, config.Stores()};
    host.SetROMCache(&cache);
    ASSERT_EQ(host.GetMedia().LoadFile((dir.Path() / "run.p").string(), true), TQError::ok);
    ASSERT_NE(host.GetMachine(), nullptr);
    EXPECT_EQ(host.GetMachine()->GetModel(), MachineModel::zx81);
    // The trap puts the code in place; the program does not start by itself (NXTLIN is 0 in a
    // made file), so RUN is typed, and the loader line starts the code, which writes its mark.
    Machine& machine = *host.GetMachine();
    const auto loaded = [&]
    {
        return machine.ReadByte(code) == 0x3E && machine.ReadByte(code + 1) == 0x5A &&
               machine.ReadByte(code + 2) == 0x32;
    };
    const auto ran = [&] { return loaded() && machine.ReadByte(mark) == 0x5A; };
    int frame = 0;
    for (; frame < 600 && !loaded(); ++frame)
        host.RunFrame(0);
    ASSERT_TRUE(loaded()) << "after " << frame << " frames";
    EXPECT_EQ(machine.ReadByte(mark), 0x00);
    for (int settle = 0; settle < 50; ++settle)
        host.RunFrame(0);
    ASSERT_NE(host.GetKeyboardSpooler(), nullptr);
    ASSERT_EQ(host.GetKeyboardSpooler()->QueueKeys("RUN", true), TQError::ok);
    for (frame = 0; frame < 300 && !ran(); ++frame)
        host.RunFrame(0);
    EXPECT_TRUE(ran()) << "PC $" << std::hex << machine.GetZ80().PC << " after " << std::dec
                       << frame << " frames";
}
