// Source lines: tokens, labels and their scopes, the program counter at the top of memory, and
// the small lookups the directives share.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AssemblyRun.h"

namespace
{

using asmtest::AssemblingSource;
using asmtest::AssemblyRun;
using asmtest::FailingSource;
using tolz80::AssemblerStatus;
using tolz80::Z80Assembler;

using Tokens = std::vector<std::pair<std::string, size_t>>;

Tokens Tokenise(std::string_view line)
{
    Tokens tokens;
    size_t cursor = 0;
    std::string_view token;
    size_t column = 0;
    while (Z80Assembler::NextToken(line, cursor, token, column))
        tokens.emplace_back(std::string(token), column);
    return tokens;
}

TEST(Z80AssemblerLinesTest, Tokens)
{
    struct Case
    {
        const char* line;
        Tokens tokens;
    };
    const Case cases[] = {
        {"label: ld a,1 ; note", {{"label", 0}, {"ld", 7}, {"a", 10}, {"1", 12}, {"; note", 14}}},
        {" ld a,1;c", {{"ld", 1}, {"a", 4}, {"1", 6}, {";c", 7}}},
        {"  cp ';'", {{"cp", 2}, {"';'", 5}}},
        {" db \"a;b\" ; c", {{"db", 1}, {"\"a;b\"", 4}, {"; c", 10}}},
        {" ex af,af'", {{"ex", 1}, {"af", 4}, {"af'", 7}}},
        // An apostrophe after a letter or digit opens no quote anywhere in a token, so the
        // comment stays a comment.
        {" LD HL,1'000 ; note", {{"LD", 1}, {"HL", 4}, {"1'000", 7}, {"; note", 13}}},
        {" SETREGISTER a',1", {{"SETREGISTER", 1}, {"a'", 13}, {"1", 16}}},
        {" db 'a'+1,2", {{"db", 1}, {"'a'+1", 4}, {"2", 10}}},
        {" db \"it's\"", {{"db", 1}, {"\"it's\"", 4}}},
        {" db 'a ; open", {{"db", 1}, {"'a ; open", 4}}},
        {"\t\t", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokenise(c.line), c.tokens) << c.line;
}

TEST(Z80AssemblerLinesTest, LabelsStandInColumnZero)
{
    AssemblyRun run;
    const AssemblingSource cases[] = {
        {"label and colon", " org 5\nlabel: ld a,label\n", 5, {0x3E, 0x05}},
        {"label without colon", " org 5\nlabel ld a,label\n", 5, {0x3E, 0x05}},
        {"label alone", " org 5\nlabel\n ld a,label\n", 5, {0x3E, 0x05}},
        {"semicolon in a character", " ld a,';' ; comment\n", 0, {0x3E, 0x3B}},
    };
    for (const AssemblingSource& c : cases)
        asmtest::ExpectBytes(run, c);

    ASSERT_EQ(run.Run("; only a comment\n\n nop\n"), TQError::ok);
    EXPECT_EQ(run.assembler.GetRequests().linesProcessed, 3u);
    EXPECT_EQ(run.assembler.GetRequests().instructions, 1u);
}

TEST(Z80AssemblerLinesTest, LabelAndScopeFailures)
{
    const FailingSource cases[] = {
        // The first word is the label, the operand the mnemonic.
        {"instruction in column 0", "ld hl,1\n", AssemblerStatus::unknown_directive,
         "Unrecognised directive or mnemonic 'hl'", 1, 3},
        {"bad character", "a-b: nop\n", AssemblerStatus::bad_label, "Invalid label format: a-b", 1,
         1},
        {"a dot alone", ".: nop\n", AssemblerStatus::bad_label, "Invalid label format: .", 1, 0},
        {"local without main", ".loop: nop\n", AssemblerStatus::local_label_without_parent,
         "Use of local label outside of main label", 1, 0},
        {"local twice", "main: nop\n.l: nop\n.l: nop\n", AssemblerStatus::duplicate_label,
         "Duplicate local label: .l", 3, 0},
        {"label twice", " org $8000\na: nop\na: nop\n", AssemblerStatus::duplicate_label,
         "Label a already defined at address $8000", 3, 0},
        {"local of another main label", "a: nop\n.l: nop\nb: dw a.m\n",
         AssemblerStatus::bad_instruction, "Assembler error \"dw a.m\": #9 Undefined symbol", 3, 6},
    };
    AssemblyRun run;
    for (const FailingSource& c : cases)
        asmtest::ExpectFailure(run, c);
}

TEST(Z80AssemblerLinesTest, BytesUpToTheTopOfMemoryAndNoFurther)
{
    AssemblyRun run;
    ASSERT_EQ(run.Run(" org $FFFE\n dw $1234\n"), TQError::ok);
    const AssembledPage& page = run.assembler.GetPages().at(kFlatAssembledPage);
    EXPECT_EQ(page.firstWritten, 0xFFFE);
    EXPECT_EQ(page.lastWritten, 0xFFFF);
    EXPECT_EQ(run.assembler.GetRequests().finalAddress, 0);
    EXPECT_EQ(run.Bytes(0xFFFE, 2), (std::vector<uint8_t>{0x34, 0x12}));

    // Wrapping to the bottom is allowed; a second stretch below keeps the extent.
    ASSERT_EQ(run.Run(" org $FFFF\n db 1\n org 0\n db 2\n"), TQError::ok);
    const AssembledPage& wrapped = run.assembler.GetPages().at(kFlatAssembledPage);
    EXPECT_EQ(wrapped.firstWritten, 0);
    EXPECT_EQ(wrapped.lastWritten, 0xFFFF);

    asmtest::ExpectFailure(run, FailingSource{"past the top", " org $FFFE\n db 1,2,3\n",
                                              AssemblerStatus::address_overflow,
                                              "Address overflow (65537 > 65536)", 2, 1});
}

TEST(Z80AssemblerLinesTest, KeywordsAndSourceNames)
{
    const std::vector<std::string_view> modes = {"AUTO", "IMMEDIATE", "TAPE"};
    EXPECT_EQ(Z80Assembler::FindKeyword(modes, "auto"), 0u);
    EXPECT_EQ(Z80Assembler::FindKeyword(modes, "Tape"), 2u);
    EXPECT_FALSE(Z80Assembler::FindKeyword(modes, "autos").has_value());

    AssemblyRun run;
    run.Write("a.asm", " nop\n");
    ASSERT_EQ(run.Run(" include a.asm\n"), TQError::ok);
    ASSERT_EQ(run.assembler.GetSourceFiles().size(), 2u);
    EXPECT_EQ(run.assembler.GetSourceName(1),
              std::filesystem::canonical(run.folder.Path() / "a.asm").string());
    EXPECT_EQ(run.assembler.GetSourceName(5), "bad_filenum_5");
}

} // namespace
