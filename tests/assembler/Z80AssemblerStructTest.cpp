// STRUCT blocks: members with their offsets and default bytes, instances and typed labels.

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

struct Member
{
    std::string name;
    uint16_t offset;
    std::vector<uint8_t> bytes;
};

TEST(Z80AssemblerStructTest, MembersFollowOneAnotherFromTheOffset)
{
    struct Case
    {
        const char* name;
        const char* source;
        uint16_t size;
        std::vector<Member> members;
    };
    const Case cases[] = {
        {"from 0",
         " struct point\nx db 1\ny: dw $1234\n ends\n",
         3,
         {{"x", 0, {1}}, {"y", 1, {0x34, 0x12}}}},
        {"from an offset",
         " struct point, 2 + 2\nx db 1\ny dw $1234\n ends\n",
         7,
         {{"x", 4, {1}}, {"y", 5, {0x34, 0x12}}}},
        {"no members", " struct empty\n ends\n", 0, {}},
        {"digits anywhere in the name", " struct 9x\nf ds 3\n ends\n", 3, {{"f", 0, {0, 0, 0}}}},
        // A line inside an IF of the body still defines a member; a skipped one defines nothing.
        {"inside an IF",
         " struct s\n if 1\na db 5\n endif\n if 0\nb db 6\n else\nc db 7\n endif\n"
         " ends\n",
         2,
         {{"a", 0, {5}}, {"c", 1, {7}}}},
        // Any instruction's bytes are a member's default.
        {"an instruction",
         " struct code\nop ld a,(ix+4)\n ends\n",
         3,
         {{"op", 0, {0xDD, 0x7E, 4}}}},
    };
    AssemblyRun run;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run.Run(c.source), TQError::ok) << run.assembler.GetLastErrorMessage();
        ASSERT_EQ(run.assembler.GetStructs().size(), 1u);
        const tolz80::AssemblerStruct& structure = run.assembler.GetStructs().begin()->second;
        EXPECT_EQ(structure.size, c.size);
        ASSERT_EQ(structure.members.size(), c.members.size());
        for (size_t i = 0; i < c.members.size(); ++i)
        {
            EXPECT_EQ(structure.members[i].name, c.members[i].name);
            EXPECT_EQ(structure.members[i].offset, c.members[i].offset);
            EXPECT_EQ(structure.members[i].bytes, c.members[i].bytes);
        }
        // Members are no labels, and a STRUCT body places nothing.
        EXPECT_TRUE(run.assembler.GetLabels().empty());
        EXPECT_FALSE(run.assembler.GetRequests().startAddress.has_value());
    }
}

TEST(Z80AssemblerStructTest, InstancesPlaceTheDefaultsAndTypeTheirLabel)
{
    const std::string point = " struct point\nx db 1\ny dw $1234\n ends\n org $8000\n";
    const AssemblingSource cases[] = {
        {"an instance", "here point\n", 0x8000, {1, 0x34, 0x12}},
        {"two instances", "a point\nb point\n", 0x8000, {1, 0x34, 0x12, 1, 0x34, 0x12}},
        // label.member is the member's address; STRUCT.member its offset; the STRUCT its size.
        {"typed labels",
         "pos point\n dw pos.y, point.y, point\n",
         0x8000,
         {1, 0x34, 0x12, 0x01, 0x80, 1, 0, 3, 0}},
        {"a typed label used before its line",
         " dw pos.y\npos point\n",
         0x8000,
         {0x03, 0x80, 1, 0x34, 0x12}},
    };
    AssemblyRun run;
    for (const AssemblingSource& c : cases)
    {
        const std::string source = point + c.source;
        asmtest::ExpectBytes(run, AssemblingSource{c.name, source.c_str(), c.address, c.bytes});
    }
    EXPECT_EQ(run.assembler.GetLabels().at("pos").structType, "point");
}

TEST(Z80AssemblerStructTest, StructFailures)
{
    const FailingSource cases[] = {
        {"a bad name", " struct a-b\n ends\n", AssemblerStatus::bad_struct_name,
         "Bad STRUCT name: a-b", 1, 9},
        {"a dot", " struct .\n ends\n", AssemblerStatus::bad_struct_name, "Bad STRUCT name: .", 1,
         8},
        {"no name", " struct\n", AssemblerStatus::insufficient_arguments,
         "Expected at least 1 arguments, but got 0", 1, 1},
        {"nested", " struct a\n struct b\n", AssemblerStatus::nesting_prohibited, "", 2, 1},
        {"offset out of range", " struct s, $10000\n", AssemblerStatus::number_out_of_range,
         "Number out of range: $10000", 1, 11},
        {"offset never deferred", " struct s, later\n ends\nlater:\n",
         AssemblerStatus::evaluator_error, "Cannot evaluate: \"later\" : Unknown symbol", 1, 11},
        {"ENDS alone", " ends\n", AssemblerStatus::out_of_context, "ENDS outside of STRUCT", 1, 1},
        {"ENDS with an argument", " struct s\n ends s\n", AssemblerStatus::insufficient_arguments,
         "Expected 0 arguments, but got 1", 2, 6},
        {"a member without label", " struct s\n nop\n ends\n",
         AssemblerStatus::struct_without_label, "Expected label within STRUCT block  nop", 2, 0},
        {"a local member", " struct s\n.m db 0\n ends\n", AssemblerStatus::local_label_prohibited,
         "Local labels not allowed in STRUCT block .m", 2, 0},
        {"a member twice", " struct s\nm db 0\nm db 1\n ends\n",
         AssemblerStatus::duplicate_struct_member, "Duplicate member m in STRUCT s", 3, 0},
        {"a bad member", " struct s\nm ld a,(ix+200)\n ends\n", AssemblerStatus::bad_instruction,
         "Assembler error \"ld a,(ix+200)\": #8 Index out of range", 2, 7},
    };
    AssemblyRun run;
    for (const FailingSource& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run.Run(c.source), TQError::assembler_error);
        EXPECT_EQ(run.Status(), c.status);
        if (*c.message != '\0')
        {
            EXPECT_EQ(run.ErrorMessage(), c.message);
        }
        EXPECT_EQ(run.ErrorLine(), c.line);
        EXPECT_EQ(run.ErrorColumn(), c.column);
    }

    const std::string main = (run.folder.Path() / "main.asm").string();
    ASSERT_EQ(run.Run(" nop\n struct p\n ends\n struct p\n ends\n"), TQError::assembler_error);
    EXPECT_EQ(run.Status(), AssemblerStatus::duplicate_struct_name);
    EXPECT_EQ(run.ErrorMessage(), "STRUCT p already defined in " + main + "(2)");
    ASSERT_EQ(run.Run(" struct a\n struct b\n"), TQError::assembler_error);
    EXPECT_EQ(run.ErrorMessage(), "Nested Struct prohibited - previous one at " + main + "(1)");
}

} // namespace
