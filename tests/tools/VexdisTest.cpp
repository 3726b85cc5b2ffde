// Whole disassemblies by the engine: the header, ranges and their ends, the line layout, labels,
// the opcode map, references, messages and the console.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "VexdisTestKit.h"
#include "support/TestData.h"

using namespace vexdistest;

namespace
{

// Runs the context into a file of the folder and gives the file's text.
std::string RunToFile(VexdisContext& context, const testsupport::TempDir& dir,
                      int32_t expected_result = VexdisOk)
{
    // The file is always out.asm in the caller's folder, so a second run in the same folder
    // replaces the first one's text. The status message test builds the same path again to compare
    // it.
    const std::filesystem::path path = dir.Path() / "out.asm";
    SetText(context.outputFileName, path.string());
    // This name ends up in the first header line and in the reference file's title and last line,
    // so the expected texts there quote "Memory".
    SetText(context.inputName, "Memory");
    EXPECT_EQ(Vexdis_Disassemble(&context), expected_result);
    return ReadText(path);
}

TEST(VexdisTest, HeaderIsEightCommentLinesAndLabelsAddTheOriginLine)
{
    Image image;
    image.Put(0x8000, {0xC9});
    auto context = MakeContext(image, VexdisContext::Labels);
    context->startAddress = 0x8000;
    context->endAddress = 0x8000;
    testsupport::TempDir dir;
    const std::vector<std::string> lines = Lines(RunToFile(*context, dir));
    // Eight header lines, then the org line and an empty line that the Labels flag adds, then one
    // instruction. Without that flag the body starts directly at index 8, which is what Body
    // relies on.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "; Disassembly of the file \"Memory\"");
    EXPECT_EQ(lines[1], "; ");
    EXPECT_EQ(lines[2], "; CPU Type: Z80");
    EXPECT_EQ(lines[3], "; ");
    EXPECT_EQ(lines[4], "; Created with Vexdis 2.01");
    EXPECT_EQ(lines[5], "; ");
    // The time of the run changes, so only its shape is matched: full weekday name, two-digit day,
    // month name, four-digit year and a 12-hour clock.
    EXPECT_TRUE(std::regex_match(
        lines[6], std::regex("; on (Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day, [0-3][0-9] of "
                             "[A-Z][a-z]+ [0-9]{4} at [01][0-9]:[0-5][0-9] (AM|PM)")))
        << lines[6];
    EXPECT_EQ(lines[7], "; ");
    EXPECT_EQ(lines[8], "        org     $8000");
    EXPECT_EQ(lines[9], "");
    // The mnemonic is padded to eight characters even when no operand follows, so the trailing
    // spaces belong to the expected text.
    EXPECT_EQ(lines[10], "        ret     ");
}

// One row of the table below. Each row gets its own image, context and folder, so no setting
// carries over from one row to the next.
struct RangeCase
{
    const char* name;
    std::vector<uint8_t> bytes; // at 0x8000, unless the range starts higher
    uint16_t start;
    // Inclusive, and it limits where an instruction may start, not where it ends. With start and
    // end both 0x8000 and the bytes 21 34 12, the line is still the full ld hl,$1234.
    uint16_t end;
    uint32_t flags;
    uint8_t base;
    // Compared with what Body leaves after dropping eight header lines, so a row that makes the
    // header longer would shift the comparison.
    std::vector<std::string> body;
};

TEST(VexdisTest, RangesAndLineLayout)
{
    // In the branch row ret, djnz and jp (hl) are followed by an empty line but call is not. Its
    // djnz sits at 0x8004 with displacement 0xFE, which is -2 from 0x8006 and so names its own
    // address. In the upper case row the instruction changes case while the comment text keeps its
    // own.
    const RangeCase cases[] = {
        {"end below start swaps",
         {0x00, 0x3E, 0x3E},
         0x8001,
         0x8000,
         0,
         0,
         {"        nop     ", "        ld      a,$3e"}},
        {"an instruction at the end is read past it",
         {0x21, 0x34, 0x12},
         0x8000,
         0x8000,
         0,
         0,
         {"        ld      hl,$1234"}},
        {"addresses in hexadecimal",
         {0x3E, 0x3E},
         0x8000,
         0x8001,
         VexdisContext::ShowAddresses,
         0,
         {"8000 ld      a,$3e"}},
        {"addresses in decimal",
         {0x3E, 0x3E},
         0x8000,
         0x8001,
         VexdisContext::ShowAddresses,
         VexdisContext::Decimal,
         {"32768 ld      a,62"}},
        {"opcode bytes",
         {0x3E, 0x3E, 0xDD, 0xCB, 0x05, 0x46},
         0x8000,
         0x8002,
         VexdisContext::ShowOpcodeBytes,
         0,
         {"3e 3e     ld      a,$3e", "dd cb 05 46   bit     0,(ix+$05)"}},
        {"comment at column 40",
         {0xED, 0x54},
         0x8000,
         0x8000,
         0,
         0,
         {"        neg                             ; Undocumented"}},
        {"a blank line after jumps and returns",
         {0xC9, 0xCD, 0x00, 0x80, 0x10, 0xFE, 0xE9},
         0x8000,
         0x8006,
         VexdisContext::BlankLineAfterBranch,
         0,
         {"        ret     ", "", "        call    $8000", "        djnz    $8004", "",
          "        jp      (hl)", ""}},
        {"upper case",
         {0xDD, 0x36, 0xFE, 0xAB, 0xED, 0x4E},
         0x8000,
         0x8004,
         VexdisContext::UpperCase,
         0,
         {"        LD      (IX-$02),$AB",
          "        IM      0                       ; Undocumented"}},
    };
    for (const RangeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image image;
        // The bytes go to 0x8000 whatever the row's start is. The swapped row starts at 0x8001,
        // yet its output begins with the nop at 0x8000 because the lower bound is used first.
        image.Put(0x8000, c.bytes);
        auto context = MakeContext(image, c.flags);
        context->numberBase = c.base;
        // MakeContext sets the prefix "$", which would otherwise stand before decimal numbers too,
        // giving $62 for 62. Rows with base 0 expect "$" in their output, so they depend on
        // Hexadecimal being 0.
        if (c.base != VexdisContext::Hexadecimal)
            SetText(context->numberPrefix, "");
        context->startAddress = c.start;
        context->endAddress = c.end;
        testsupport::TempDir dir;
        EXPECT_EQ(Body(RunToFile(*context, dir)), c.body);
    }
}

TEST(VexdisTest, TheTopOfMemoryEndsTheRangeEvenInsideAnInstruction)
{
    Image image;
    image.Put(0xFFFF, {0x21});
    // The operand of the instruction at 0xFFFF wraps round to addresses 0x0000 and 0x0001.
    image.Put(0x0000, {0x34, 0x12});
    auto context = MakeContext(image);
    context->startAddress = 0xFFF0;
    context->endAddress = 0xFFFF;
    testsupport::TempDir dir;
    const std::vector<std::string> body = Body(RunToFile(*context, dir));
    // Fifteen nops from 0xFFF0 to 0xFFFE and the ld at 0xFFFF. After that one the 16-bit address
    // wraps to 0x0002, which is below the end again, so a plain comparison with the end address
    // would not stop the run.
    ASSERT_EQ(body.size(), 16u);
    EXPECT_EQ(body.back(), "        ld      hl,$1234");
    EXPECT_EQ(context->lineCount, 16u);
}

TEST(VexdisTest, ALongLineTakesItsCommentDirectlyAfterTheInstruction)
{
    Image image;
    image.Put(0x8000, {0xED, 0x77});
    auto context = MakeContext(image);
    // Five characters on each side make every byte 12 characters wide. The line is then 16 + 12 +
    // 2 + 12 = 42 characters long, already past column 40, so no padding is left between the
    // instruction and its comment.
    SetText(context->numberPrefix, "#####");
    SetText(context->numberSuffix, "hhhhh");
    context->startAddress = 0x8000;
    context->endAddress = 0x8001;
    testsupport::TempDir dir;
    EXPECT_EQ(Body(RunToFile(*context, dir)),
              std::vector<std::string>{
                  "        db      #####edhhhhh, #####77hhhhh; Undocumented 8 T-State NOP"});
}

TEST(VexdisTest, LabelsMarkTargetsThatStartAnInstructionInsideTheRange)
{
    // 8000 jp 8004 (into the next instruction) / ld a,0 / jr 8000 / call 9000 (outside) / rst 8
    Image image;
    // The jr at 0x8005 counts from 0x8007, and 0xF9 is -7, so it targets 0x8000. That is the one
    // target which both lies in the range and starts an instruction; 0x8004 is the second byte of
    // the ld at 0x8003.
    image.Put(0x8000, {0xC3, 0x04, 0x80, 0x3E, 0x00, 0x18, 0xF9, 0xCD, 0x00, 0x90, 0xCF});
    struct LabelCase
    {
        const char* name;
        uint32_t flags;
        std::vector<std::string> body;
    };
    // The first row also asks for addresses and opcode bytes, but neither appears: with Labels on,
    // the label column takes their place. In the last row jp keeps $8004 as a number, since a name
    // without a definition could not be assembled.
    const LabelCase cases[] = {
        {"numbers",
         VexdisContext::ShowAddresses | VexdisContext::ShowOpcodeBytes,
         {"        org     $8000", "", "l8000:  jp      $8004", "        ld      a,$00",
          "        jr      $8000", "        call    $9000", "        rst     $08"}},
        {"upper case leaves the definitions and the origin line",
         VexdisContext::UpperCase,
         {"        org     $8000", "", "l8000:  JP      $8004", "        LD      A,$00",
          "        JR      $8000", "        CALL    $9000", "        RST     $08"}},
        {"label operands only for defined places",
         VexdisContext::LabelOperands,
         {"        org     $8000", "", "l8000:  jp      $8004", "        ld      a,$00",
          "        jr      l8000", "        call    $9000", "        rst     $08"}},
    };
    for (const LabelCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto context = MakeContext(image, VexdisContext::Labels | c.flags);
        context->startAddress = 0x8000;
        context->endAddress = 0x800A;
        testsupport::TempDir dir;
        EXPECT_EQ(Body(RunToFile(*context, dir)), c.body);
        // Only the instructions count; the org line and the empty line after it do not.
        EXPECT_EQ(context->lineCount, 5u);
    }
}

TEST(VexdisTest, RestartAddressesAreAlwaysLabels)
{
    Image image;
    auto context = MakeContext(image, VexdisContext::Labels);
    // Nothing in this range of nops refers to 0x0008, so its label can come only from its being a
    // restart address.
    context->startAddress = 0x0006;
    context->endAddress = 0x0009;
    testsupport::TempDir dir;
    EXPECT_EQ(
        Body(RunToFile(*context, dir)),
        (std::vector<std::string>{"        org     $0006", "", "        nop     ",
                                  "        nop     ", "l0008:  nop     ", "        nop     "}));
}

TEST(VexdisTest, TheOpcodeMapMarksDataBytes)
{
    Image image;
    image.Put(0x8000, {0x00, 0x21, 0x00});
    testsupport::TempDir dir;
    std::vector<char> map(VexdisContext::kOpcodeMapSize, static_cast<char>(0xFF));
    // The map holds one bit per address, lowest bit first, and a cleared bit means data. For
    // 0x8001 that is byte 0x1000, bit 1, so the byte becomes 0xFD. Unmarked, the 0x21 there would
    // be read as ld hl and swallow the following bytes.
    map[0x8001 >> 3] = static_cast<char>(~(1 << (0x8001 & 7)));
    const std::filesystem::path map_path = dir.Path() / "code.map";
    // The temporary stream closes at the end of this statement, so the map is completely on disk
    // before the engine opens it.
    std::ofstream(map_path, std::ios::binary).write(map.data(), static_cast<long>(map.size()));

    auto context = MakeContext(image);
    SetText(context->opcodeMapFileName, map_path.string());
    context->startAddress = 0x8000;
    context->endAddress = 0x8002;
    const std::vector<std::string> lines = Lines(RunToFile(*context, dir));
    // The map adds a ninth header line, so the three instruction lines start at index 9 and Body,
    // which drops eight, does not fit here.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[4], "; Using the opcode map file \"" + map_path.string() + "\"");
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 9, lines.end()),
        (std::vector<std::string>{"        nop     ", "        db      $21", "        nop     "}));

    SetText(context->opcodeMapFileName, (dir.Path() / "missing.map").string());
    EXPECT_EQ(Vexdis_Disassemble(context.get()), VexdisCannotOpenOpcodeMap);
}

// Messages of the last run with status and error messages collected.
std::vector<std::string> g_messages;
// The callbacks are lambdas without captures and can reach only globals, so a test has to reset
// these before its run.
int g_progressCalls = 0;

TEST(VexdisTest, StatusMessagesProgressAndAShortOpcodeMap)
{
    Image image;
    testsupport::TempDir dir;
    const std::filesystem::path map_path = dir.Path() / "short.map";
    // Two bytes cover addresses 0 to 15, enough for the range used here. The short map brings a
    // warning, and the run still has to return VexdisOk.
    std::ofstream(map_path, std::ios::binary) << "\xFF\xFF";
    auto context = MakeContext(image, VexdisContext::Labels);
    // MakeContext sets Quiet, which has to be off for the status messages expected below.
    context->flags &= ~VexdisContext::Quiet;
    SetText(context->opcodeMapFileName, map_path.string());
    context->statusMessage = [](const char* text) { g_messages.emplace_back(text); };
    context->progress = [](VexdisContext*) { ++g_progressCalls; };
    context->startAddress = 0x0000;
    context->endAddress = 0x0002;
    g_messages.clear();
    g_progressCalls = 0;
    RunToFile(*context, dir);
    const std::string out = (dir.Path() / "out.asm").string();
    EXPECT_EQ(g_messages,
              (std::vector<std::string>{
                  "       Input file: Memory", "      Output file: " + out,
                  "  Opcode Map file: " + map_path.string(), "Disassembly range: $0000 - $0002", "",
                  "Warning: Couldn't read the entire opcode "
                  "map file",
                  "Pass 1 of 2", "Pass 2 of 2", "\nDisassembled 3 instructions."}));
    // Three calls for the whole run: one per instruction in both passes would make six.
    EXPECT_EQ(g_progressCalls, 3);
}

TEST(VexdisTest, BadContextsAndAnUncreatableOutput)
{
    EXPECT_EQ(Vexdis_Disassemble(nullptr), VexdisBadContext);
    VexdisContext empty{};
    EXPECT_EQ(Vexdis_Disassemble(&empty), VexdisBadContext);

    Image image;
    auto context = MakeContext(image);
    g_messages.clear();
    // Quiet is still set here, so the test also shows that it does not hold back error messages.
    context->errorMessage = [](const char* text) { g_messages.emplace_back(text); };
    SetText(context->outputFileName, "/nonexistent-folder/out.asm");
    EXPECT_EQ(Vexdis_Disassemble(context.get()), VexdisCannotCreateOutput);
    EXPECT_EQ(g_messages, std::vector<std::string>{
                              "Couldn't create the output file /nonexistent-folder/out.asm\n"});
}

TEST(VexdisTest, WithoutAnOutputNameTheLinesGoToTheConsoleWithoutHeader)
{
    Image image;
    image.Put(0x8000, {0x3E, 0x3E});
    // The output name stays empty from the zero-filled context, which selects the console.
    auto context = MakeContext(image);
    context->startAddress = 0x8000;
    context->endAddress = 0x8001;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Vexdis_Disassemble(context.get()), VexdisOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "        ld      a,$3e\n");
}

TEST(VexdisTest, ReferenceFileListsPortsAndAddressesByKind)
{
    // in a,($fe) / out ($fe),a / ld hl,$9000 / ld ($9000),a / ld bc,($9000) / ld de,$8000
    Image image;
    // The last instruction, ld de,$8000, points into the range itself, so RefOutsideOnly keeps it
    // out of the direct addresses and $9000 is alone there.
    image.Put(0x8000, {0xDB, 0xFE, 0xD3, 0xFE, 0x21, 0x00, 0x90, 0x32, 0x00, 0x90, 0xED, 0x4B, 0x00,
                       0x90, 0x11, 0x00, 0x80});
    auto context =
        MakeContext(image, VexdisContext::kReferenceFlags | VexdisContext::RefOutsideOnly);
    testsupport::TempDir dir;
    SetText(context->referenceFileName, (dir.Path() / "refs.txt").string());
    context->startAddress = 0x8000;
    context->endAddress = 0x8010;
    RunToFile(*context, dir);
    EXPECT_EQ(context->referenceFileWritten, 1u);
    // The number in a section title counts references, not different addresses: the indirect
    // section says 2 entries for the single address $9000. Ports are printed with four digits
    // although the operand is one byte.
    EXPECT_EQ(ReadText(dir.Path() / "refs.txt"),
              "Vexdis 2.01 Reference file from the disassembly of \"Memory\".\n\n"
              "Input Port Reference (1 entries)\n--------------------------------\n\n"
              "Input Port $00fe. 1 references:\n-------------------------------\n\n"
              "   $8000: in      a,($fe)\n\n\n"
              "Output Port Reference (1 entries)\n---------------------------------\n\n"
              "Output Port $00fe. 1 references:\n--------------------------------\n\n"
              "   $8002: out     ($fe),a\n\n\n"
              "Direct address Reference (1 entries)\n------------------------------------\n\n"
              "Direct address $9000. 1 references:\n-----------------------------------\n\n"
              "   $8004: ld      hl,$9000\n\n\n"
              "Indirect address Reference (2 entries)\n--------------------------------------\n\n"
              "Indirect address $9000. 2 references:\n-------------------------------------\n\n"
              "   $8007: ld      ($9000),a\n"
              "   $800a: ld      bc,($9000)\n\n\n"
              "End of reference file for \"Memory\"\n\n");
}

} // namespace
