// Named values (DEFINE, DEFL, EQU, "=") and conditional blocks.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AssemblyRun.h"

namespace
{

using asmtest::AssemblingSource;
using asmtest::AssemblyRun;
using asmtest::FailingSource;
using tolz80::AssemblerStatus;

TEST(Z80AssemblerConditionalsTest, Definitions)
{
    const AssemblingSource cases[] = {
        {"DEFINE alone is 1", " define DEBUG\n db DEBUG\n ifdef DEBUG\n db 2\n endif\n", 0, {1, 2}},
        {"the rest of the line is one expression", " define Y 1 + 2\n db Y\n", 0, {3}},
        {"DEFL again", " defl X 5\n defl X 6\n db X\n", 0, {6}},
        {"DEFINE over DEFL", " defl X 5\n define X 6\n db X\n", 0, {6}},
        {"EQU", " org 1\nlabel: equ $4000\n dw label\n", 1, {0x00, 0x40}},
        {"=", " org 1\nlabel = 7\n db label\n", 1, {7}},
        // Earlier uses in the first pass see the new value after the fix-ups.
        {"EQU after a use", " dw label\nlabel equ $1234\n", 0, {0x34, 0x12}},
    };
    AssemblyRun run;
    for (const AssemblingSource& c : cases)
        asmtest::ExpectBytes(run, c);

    ASSERT_EQ(run.Run(" define NAME \"ABC\"\n define N -5\n"), TQError::ok);
    const tolz80::AssemblerIdentifier& name = run.assembler.GetIdentifiers().at("NAME");
    EXPECT_TRUE(name.hasText);
    EXPECT_EQ(name.ValueText(), "ABC");
    EXPECT_EQ(name.QuotedValueText(), "\"ABC\"");
    EXPECT_EQ(run.assembler.GetIdentifiers().at("N").ValueText(), "-5");
}

TEST(Z80AssemblerConditionalsTest, DefinitionFailures)
{
    const FailingSource cases[] = {
        {"DEFINE twice", " define X 5\n define X 6\n", AssemblerStatus::duplicate_identifier,
         "Identifier 'X' already exists with value: 5. Use DEFL if you wish to create an "
         "identifier that can be redefined.",
         2, 8},
        {"DEFL after DEFINE over DEFL", " defl X 5\n define X 6\n defl X 7\n",
         AssemblerStatus::duplicate_identifier,
         "Identifier 'X' already exists with value: 6. Use DEFL if you wish to create an "
         "identifier that can be redefined.",
         3, 6},
        {"DEFINE with a name further down", " define X later + 1\nlater: nop\n",
         AssemblerStatus::evaluator_error, "Cannot evaluate: \"later + 1\" : Unknown symbol", 1,
         10},
        {"EQU out of range", "label equ 70000\n", AssemblerStatus::number_out_of_range,
         "Number out of range: 70000", 1, 10},
        {"EQU negative", "label equ -1\n", AssemblerStatus::number_out_of_range,
         "Number out of range: -1", 1, 10},
        {"EQU without label", " equ 5\n", AssemblerStatus::insufficient_arguments,
         "EQU: expected label", 1, 0},
        {"EQU on a local label", "a: nop\n.l equ 5\n", AssemblerStatus::internal_error,
         "Internal error. Couldn't find label .l", 2, 0},
    };
    AssemblyRun run;
    for (const FailingSource& c : cases)
        asmtest::ExpectFailure(run, c);
}

TEST(Z80AssemblerConditionalsTest, Conditionals)
{
    const AssemblingSource cases[] = {
        {"IF 0 takes the ELSE branch", " if 0\n db 1\n else\n db 2\n endif\n db 3\n", 0, {2, 3}},
        {"IF 1 takes the first branch", " if 1\n db 1\n else\n db 2\n endif\n db 3\n", 0, {1, 3}},
        {"both branches of an IF inside a skipped block are skipped",
         " if 0\n if 1\n db 1\n else\n db 2\n endif\n endif\n db 3\n",
         0,
         {3, 0}},
        {"IFNDEF", " ifndef X\n db 1\n endif\n define X\n ifndef X\n db 2\n endif\n", 0, {1, 0}},
        // Only labels already defined are seen in the first pass.
        {"IFLABEL",
         "here: ifLabel here\n db 1\n endif\n iflabel there\n db 2\n endif\nthere:\n",
         0,
         {1, 0}},
        {"IFNLABEL", " ifnlabel there\n db 1\n endif\nthere:\n", 0, {1}},
        {"labels in a skipped block are not defined",
         " if 0\nskipped: nop\n endif\n ifnlabel skipped\n db 4\n endif\n",
         0,
         {4}},
    };
    AssemblyRun run;
    for (const AssemblingSource& c : cases)
        asmtest::ExpectBytes(run, c);
}

TEST(Z80AssemblerConditionalsTest, ConditionalFailures)
{
    const FailingSource cases[] = {
        {"an undefined name in a skipped block", " if 0\n if nowhere\n endif\n endif\n",
         AssemblerStatus::evaluator_error, "Cannot evaluate: \"nowhere\" : Unknown symbol", 2, 4},
        {"IF without argument", " if ; nothing\n endif\n", AssemblerStatus::insufficient_arguments,
         "Missing argument", 1, 4},
        {"ELSE twice", " if 1\n else\n else\n endif\n", AssemblerStatus::multiple_elses,
         "Multiple ELSEs", 3, 1},
        {"ELSE without IF", " else\n", AssemblerStatus::out_of_context, "ELSE outside of an IF", 1,
         1},
        {"ENDIF without IF", " nop\n endif\n", AssemblerStatus::out_of_context, "ENDIF without IF",
         2, 1},
        {"ENDIF with an argument", " if 1\n endif 1\n", AssemblerStatus::insufficient_arguments,
         "Expected 0 arguments, but got 1", 2, 7},
        {"IFDEF without a name", " ifdef\n endif\n", AssemblerStatus::insufficient_arguments,
         "Expected 1 arguments, but got 0", 1, 1},
    };
    AssemblyRun run;
    for (const FailingSource& c : cases)
        asmtest::ExpectFailure(run, c);
}

} // namespace
