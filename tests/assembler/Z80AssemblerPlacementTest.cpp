// The directives that place code and data: ALIGN, ORG, BANK, INCBIN, INCHEX, DISPLAY, DEFNM,
// ASSERT and END, on the page map they leave.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AssemblyRun.h"
#include "foundation/IntelHex.h"
#include "foundation/Version.h"
#include "support/PeerTool.h"
#include "support/ZipTestArchive.h"

namespace
{

using asmtest::AssemblingSource;
using asmtest::AssemblyRun;
using asmtest::FailingSource;
using tolz80::AssemblerStatus;

// Where the program counter stood at the end of the first pass.
struct EndAddress
{
    const char* name;
    const char* source;
    uint16_t address;
};

void ExpectEndAddress(AssemblyRun& run, const EndAddress& c)
{
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run.Run(c.source), TQError::ok) << run.assembler.GetLastErrorMessage();
    EXPECT_EQ(run.assembler.GetRequests().finalAddress, c.address);
}

TEST(Z80AssemblerPlacementTest, AlignOrgAndBankMoveTheProgramCounter)
{
    const EndAddress cases[] = {
        {"ALIGN from 0x8001", " org $8001\n align 256\n", 0x8100},
        {"ALIGN at 0x8100", " org $8100\n align 256\n", 0x8100},
        {"ALIGN from 0xFF01 wraps", " org $FF01\n align 256\n", 0x0000},
        {"ALIGN 3", " org 7\n align 3\n", 9},
        {"ORG of three tokens", " org $8000 + 10\n", 0x800A},
        {"BANK 7 under a 128", " target 128k\n org $8000\n bank 7\n", 0xC000},
        {"BANK 0", " target plus3\n bank 0\n", 0xC000},
        {"BANK -1 back to the flat space", " device ZXSPECTRUM128\n bank 3\n nop\n bank -1\n", 0},
    };
    AssemblyRun run;
    for (const EndAddress& c : cases)
        ExpectEndAddress(run, c);

    // ALIGN leaves a gap: nothing is written in it.
    ASSERT_EQ(run.Run(" org $8001\n align 256\n db 1\n"), TQError::ok);
    const AssembledPage& flat = run.assembler.GetPages().at(255);
    EXPECT_EQ(flat.firstWritten, 0x8100);
    EXPECT_EQ(flat.lastWritten, 0x8100);

    // A bank is a 16 KB page seen at 0xC000, created on first use.
    ASSERT_EQ(run.Run(" target 128k\n bank 7\n db 7\n bank 7\n db 8\n"), TQError::ok);
    EXPECT_EQ(run.Bytes(0xC000, 1, 7), std::vector<uint8_t>{8});
    EXPECT_EQ(run.assembler.GetPages().at(7).bytes.size(), 0x4000u);
}

TEST(Z80AssemblerPlacementTest, PlacementFailures)
{
    const FailingSource cases[] = {
        {"ALIGN 0", " align 0\n", AssemblerStatus::number_out_of_range, "ALIGN: invalid value 0", 1,
         1},
        {"ALIGN -1", " align -1\n", AssemblerStatus::number_out_of_range, "Number out of range: -1",
         1, 7},
        {"ALIGN without argument", " align ; none\n", AssemblerStatus::insufficient_arguments,
         "Missing argument", 1, 7},
        {"ORG 1,2", " org 1,2\n", AssemblerStatus::evaluator_error,
         "Cannot evaluate: \"1,2\" : Unknown symbol", 1, 6},
        {"ORG never defers", " org later\nlater: nop\n", AssemblerStatus::evaluator_error,
         "Cannot evaluate: \"later\" : Unknown symbol", 1, 5},
        {"ORG past 16 bits", " org $10000\n", AssemblerStatus::number_out_of_range,
         "Number out of range: $10000", 1, 5},
        // The 48K has no banks: refused before the argument, which would fail to evaluate.
        {"BANK on a 48K", " bank nothing\n", AssemblerStatus::target_unsupported,
         "The current target does not support the BANK command: ZX Spectrum 48k", 1, 1},
        {"BANK 8", " target 128k\n bank 8\n", AssemblerStatus::number_out_of_range,
         "BANK out of range: 8", 2, 6},
        {"BANK -2", " target plus2a\n bank -2\n", AssemblerStatus::number_out_of_range,
         "BANK out of range: -2", 2, 6},
        {"below the bank's window", " target 128k\n bank 1\n org $8000\n nop\n",
         AssemblerStatus::address_overflow, "Address overflow (32769 > 16384)", 4, 1},
        {"past the bank's end", " target 128k\n bank 1\n org $FFFF\n dw 1\n",
         AssemblerStatus::address_overflow, "Address overflow (65537 > 16384)", 4, 1},
    };
    AssemblyRun run;
    for (const FailingSource& c : cases)
        asmtest::ExpectFailure(run, c);

    // A label defined twice names the first place, with the page of a bank.
    ASSERT_EQ(run.Run(" target 128k\n bank 5\nhere: nop\nhere: nop\n"), TQError::assembler_error);
    EXPECT_EQ(run.ErrorMessage(), "Label here already defined at address $05:C000");
}

// --- Files ---------------------------------------------------------------------------------------

TEST(Z80AssemblerPlacementTest, IncbinEmitsAFilesBytes)
{
    AssemblyRun run;
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    run.Write("data.bin", bytes);
    run.Write("empty.bin", "");
    testsupport::WriteZipArchive(run.folder.Path() / "pack.zip",
                                 {{"first.bin", "AB"}, {"second.bin", "xyz"}});

    tolz80::AssemblerOptions verbose;
    verbose.verbose = true;
    ASSERT_EQ(run.Run(" org $8000\n incbin \"data.bin\", ignored\n db $AA\n", verbose), TQError::ok)
        << run.assembler.GetLastErrorMessage();
    const std::vector<uint8_t> expected(bytes.begin(), bytes.end());
    EXPECT_EQ(run.Bytes(0x8000, 300), expected);
    EXPECT_EQ(run.Bytes(0x8000 + 300, 1), std::vector<uint8_t>{0xAA});
    const std::string path = std::filesystem::canonical(run.folder.Path() / "data.bin").string();
    EXPECT_EQ(run.Texts(MessageStyle::info).at(0), "INCBIN 300 bytes from \"" + path + "\"");

    const AssemblingSource cases[] = {
        {"an empty file", " org 5\n incbin empty.bin\n db 1\n", 5, {1}},
        {"an archive member", " org 5\n incbin \"pack.zip:second.bin\"\n", 5, {'x', 'y', 'z'}},
    };
    for (const AssemblingSource& c : cases)
        asmtest::ExpectBytes(run, c);

    // A path naming an archive is the archive's own bytes.
    ASSERT_EQ(run.Run(" incbin pack.zip\n"), TQError::ok);
    EXPECT_EQ(run.Bytes(0, 4), (std::vector<uint8_t>{'P', 'K', 3, 4}));
    EXPECT_EQ(run.assembler.GetRequests().finalAddress,
              std::filesystem::file_size(run.folder.Path() / "pack.zip"));
}

TEST(Z80AssemblerPlacementTest, IncbinOfAScreenAndOfTooLargeAFile)
{
    AssemblyRun run;
    run.Write("big.bin", std::string(65537, 'x'));
    run.Write("full.bin", std::string(65536, 'y'));
    ASSERT_EQ(run.Run(" incbin big.bin\n"), TQError::assembler_error);
    EXPECT_EQ(run.Status(), AssemblerStatus::load_file_error);
    EXPECT_EQ(run.ErrorColumn(), 1u);
    const std::string big = std::filesystem::canonical(run.folder.Path() / "big.bin").string();
    EXPECT_EQ(run.ErrorMessage(), "INCBIN: Unable to load: " + big);
    ASSERT_EQ(run.Run(" incbin full.bin\n"), TQError::ok) << run.assembler.GetLastErrorMessage();
    EXPECT_EQ(run.assembler.GetPages().at(255).lastWritten, 0xFFFF);

    TOLCLI_REQUIRE_TESTDATA(screen, "formats/scr/fuse-keyboard.scr");
    ASSERT_EQ(std::filesystem::file_size(screen), 6912u);
    ASSERT_EQ(run.Run(" org $4000\n incbin \"" + screen.string() + "\"\n"), TQError::ok)
        << run.assembler.GetLastErrorMessage();
    EXPECT_EQ(run.assembler.GetRequests().finalAddress, 0x4000 + 6912);
    const std::string file = testsupport::ReadWholeFile(screen);
    EXPECT_EQ(run.Bytes(0x4000, 6912), std::vector<uint8_t>(file.begin(), file.end()));
}

TEST(Z80AssemblerPlacementTest, InchexPlacesTheDataOfItsRecords)
{
    AssemblyRun run;
    // Two records that name far-apart addresses: their data still follow on.
    run.Write("two.hex", ":0390000001020367\n:02A00000040555\n:00000001FF\n");
    run.Write("empty.hex", ":00000001FF\n");

    const AssemblingSource cases[] = {
        {"the first record's address", " inchex two.hex\n", 0x9000, {1, 2, 3, 4, 5}},
        {"a given address", " inchex two.hex, $7000 + 2\n", 0x7002, {1, 2, 3, 4, 5}},
    };
    for (const AssemblingSource& c : cases)
    {
        asmtest::ExpectBytes(run, c);
        EXPECT_EQ(run.assembler.GetRequests().finalAddress, c.address + 5);
    }
    ASSERT_EQ(run.Run(" org $8000\n inchex empty.hex\n"), TQError::ok);
    EXPECT_EQ(run.assembler.GetRequests().finalAddress, 0);

    tolz80::AssemblerOptions verbose;
    verbose.verbose = true;
    ASSERT_EQ(run.Run(" inchex two.hex\n", verbose), TQError::ok);
    const std::string path = std::filesystem::canonical(run.folder.Path() / "two.hex").string();
    EXPECT_EQ(run.Texts(MessageStyle::info).at(0),
              "INCHEX decoded 5 bytes to address $9000, from file \"" + path + "\"");
}

TEST(Z80AssemblerPlacementTest, DamagedIntelHexIsADecodeError)
{
    AssemblyRun run;
    const std::string good = ":0390000001020367\n:02A00000040555\n:00000001FF\n";
    struct Case
    {
        const char* name;
        std::string text;
        TQError code;
    };
    const Case cases[] = {
        {"cut inside a record", good.substr(0, 25), TQError::bad_snapshot},
        {"a wrong checksum", ":0390000001020368\n", TQError::bad_param},
        {"not hex", ":03900000010203XX\n", TQError::bad_snapshot},
        {"another record type", ":020000040000FA\n", TQError::not_supported},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        run.Write("bad.hex", c.text);
        ASSERT_EQ(run.Run(" inchex bad.hex\n"), TQError::assembler_error);
        EXPECT_EQ(run.Status(), AssemblerStatus::decode_error);
        const std::string path = std::filesystem::canonical(run.folder.Path() / "bad.hex").string();
        EXPECT_EQ(run.ErrorMessage(), "INCHEX: Unable to decode: " + path + " (" +
                                          std::to_string(static_cast<int>(c.code)) + ")");
    }

    const FailingSource failures[] = {
        {"missing", " inchex none.hex\n", AssemblerStatus::load_file_error, "", 1, 1},
        {"address past 16 bits", " inchex bad.hex, $10000\n", AssemblerStatus::number_out_of_range,
         "Number out of range: $10000", 1, 17},
        {"no path", " inchex\n", AssemblerStatus::insufficient_arguments,
         "Expected at least 1 arguments, but got 0", 1, 1},
    };
    for (const FailingSource& c : failures)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run.Run(c.source), TQError::assembler_error);
        EXPECT_EQ(run.Status(), c.status);
        if (*c.message != '\0')
        {
            EXPECT_EQ(run.ErrorMessage(), c.message);
        }
        EXPECT_EQ(run.ErrorColumn(), c.column);
    }
}

// A HEX file written by pasmo from a source puts the bytes where our assembly of that source does.
TEST(Z80AssemblerPlacementTest, InchexOfTheOtherAssemblersHexFile)
{
    if (!testsupport::HasTool("pasmo"))
        GTEST_SKIP() << "pasmo is not installed (Debian package pasmo)";
    AssemblyRun run;
    std::string source = " org $9123\nstart: ld hl,table\n ld b,40\nloop: ld a,(hl)\n inc hl\n"
                         " djnz loop\n jp start\ntable:\n";
    for (int i = 0; i < 40; ++i)
        source += " db " + std::to_string(i * 13 % 256) + "\n";
    const std::filesystem::path asm_path = run.Write("peer.asm", source);
    const std::filesystem::path hex_path = run.folder.Path() / "peer.hex";
    ASSERT_TRUE(testsupport::RunCommand("pasmo --hex " + testsupport::ShellQuoted(asm_path) + " " +
                                        testsupport::ShellQuoted(hex_path) + " 2>&1"));

    ASSERT_EQ(run.Run(source), TQError::ok) << run.assembler.GetLastErrorMessage();
    const uint16_t end = run.assembler.GetRequests().finalAddress;
    const std::vector<uint8_t> ours = run.Bytes(0x9123, end - 0x9123u);

    ASSERT_EQ(run.Run(" inchex peer.hex\n"), TQError::ok) << run.assembler.GetLastErrorMessage();
    EXPECT_EQ(run.assembler.GetRequests().startAddress, 0x9123);
    EXPECT_EQ(run.assembler.GetRequests().finalAddress, end);
    EXPECT_EQ(run.Bytes(0x9123, ours.size()), ours);

    // Cut and damaged copies of the real file fail as decode errors.
    const std::string hex = testsupport::ReadWholeFile(hex_path);
    std::string damaged = hex;
    damaged[damaged.find('\n') - 1] ^= 1; // the first record's checksum
    for (const std::string& copy : {hex.substr(0, hex.find('\n') + 6), damaged})
    {
        run.Write("peer.hex", copy);
        ASSERT_EQ(run.Run(" inchex peer.hex\n"), TQError::assembler_error);
        EXPECT_EQ(run.Status(), AssemblerStatus::decode_error) << run.ErrorMessage();
    }
}

// --- Messages, checks, text and the end ----------------------------------------------------------

TEST(Z80AssemblerPlacementTest, DisplayPrintsItsItemsInTheFirstPassOnly)
{
    struct Case
    {
        const char* name;
        const char* source;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"text and a value", "count equ 5\n display \"Value: \",count\n", {"Value: 5"}},
        {"a text identifier",
         " define name \"ABC\"\n display name, \" \", __TOLQUIN__\n",
         {"ABC " + ProgramVersionText()}},
        {"a number identifier and signs", " defl n -3\n display n, \":\", -1\n", {"-3:-1"}},
        // Once per replay of a REPT body, not while it is recorded.
        {"in a REPT", " rept 2\n display \"r\"\n endr\n", {"r", "r"}},
    };
    AssemblyRun run;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run.Run(c.source), TQError::ok) << run.assembler.GetLastErrorMessage();
        EXPECT_EQ(run.Texts(MessageStyle::info), c.shown);
    }
    // Each token is evaluated alone.
    asmtest::ExpectFailure(run, FailingSource{"count + 1", "count equ 5\n display count + 1\n",
                                              AssemblerStatus::evaluator_error,
                                              "Cannot evaluate: \"+\" : Syntax error", 2, 16});
}

TEST(Z80AssemblerPlacementTest, DefnmWritesTheTargetsCodesAndBytes)
{
    const AssemblingSource cases[] = {
        {"bytes", " org $8000\n defnm 1, 2, $FF\n", 0x8000, {1, 2, 0xFF}},
        // A keyword becomes its code, as the tokeniser makes it on the target.
        {"a keyword on a 48K", " org $8000\n defnm \"PRINT 1\"\n", 0x8000, {0xF5, '1'}},
        {"a keyword on a ZX81",
         " target zx81\n org $8000\n defnm \"PRINT 1\"\n",
         0x8000,
         {0xF5, 29}},
        {"ZX80 letters", " target zx80\n org $8000\n defnm \"AB\"\n", 0x8000, {0x26, 0x27}},
        {"ACE", " target ace\n org $8000\n defnm \"A1\"\n", 0x8000, {'A', '1'}},
        {"a 128 converts with the 48K map",
         " target 128k\n org $8000\n defnm \"PLAY\"\n",
         0x8000,
         {'P', 'L', 'A', 'Y'}},
        // A label further down: a stand-in byte now, the value after the fix-up pass.
        {"a later label", " org $8000\n defnm 7, later&$FF, 9\nlater: nop\n", 0x8000, {7, 3, 9, 0}},
        {"text and a later label",
         " org $8000\n defnm \"A\", later&$FF\nlater: nop\n",
         0x8000,
         {'A', 2, 0}},
    };
    AssemblyRun run;
    for (const AssemblingSource& c : cases)
        asmtest::ExpectBytes(run, c);
    EXPECT_EQ(run.assembler.GetRequests().forwardReferencesResolved, 1u);

    const FailingSource failures[] = {
        {"byte out of range", " defnm 1,2,300\n", AssemblerStatus::number_out_of_range,
         "DEFNM byte out of range: 300", 1, 11},
        {"negative byte", " defnm -1\n", AssemblerStatus::number_out_of_range,
         "DEFNM byte out of range: -1", 1, 7},
        {"no target", " target none\n defnm \"A\"\n", AssemblerStatus::no_target,
         "DEFNM used without a TARGET machine specified", 2, 7},
        {"never defined", " defnm nowhere\n", AssemblerStatus::evaluator_error,
         "Cannot evaluate: \"nowhere\" : Unknown symbol", 1, 7},
        {"not a name", " defnm 1/0\n", AssemblerStatus::evaluator_error,
         "Cannot evaluate: \"1/0\" : Division by zero", 1, 10},
        {"nothing", " defnm\n", AssemblerStatus::insufficient_arguments,
         "Expected at least 1 arguments, but got 0", 1, 1},
    };
    for (const FailingSource& c : failures)
        asmtest::ExpectFailure(run, c);
}

TEST(Z80AssemblerPlacementTest, AssertAndEnd)
{
    AssemblyRun run;
    ASSERT_EQ(run.Run(" org $8000\n assert $ == $8000\nstart: nop\n end start\n db 1\n"),
              TQError::ok);
    EXPECT_EQ(run.assembler.GetRequests().endAddress, 0x8000);
    EXPECT_EQ(run.assembler.GetRequests().finalAddress, 0x8001);
    ASSERT_EQ(run.Run(" nop\n end\n nop\n"), TQError::ok);
    EXPECT_FALSE(run.assembler.GetRequests().endAddress.has_value());
    EXPECT_EQ(run.assembler.GetRequests().linesProcessed, 2u);

    const FailingSource cases[] = {
        {"a false assertion", " assert 1 == 2 ; checked\n", AssemblerStatus::assert_failed,
         "ASSERT failed: 1 == 2 ", 1, 8},
        {"nothing to assert", " assert\n", AssemblerStatus::assert_failed, "ASSERT specified", 1,
         1},
        {"END past 16 bits", " end 65536\n", AssemblerStatus::number_out_of_range,
         "Number out of range: 65536", 1, 5},
    };
    for (const FailingSource& c : cases)
        asmtest::ExpectFailure(run, c);
}

} // namespace
