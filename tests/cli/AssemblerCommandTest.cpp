// The assembler through the program: the directive listing, a source that assembles with its
// statistics, and one that fails with the report and status 1.

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ProgramFixture.h"

namespace
{

namespace fs = std::filesystem;
using clitest::ProgramResult;

class AssemblerCommandTest : public clitest::ProgramFixture
{
protected:
    fs::path WriteSource(const std::string& name, const std::string& text)
    {
        const fs::path path = m_work / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(AssemblerCommandTest, TheDirectiveListingNames48Directives)
{
    const ProgramResult result = Run({"--listdirectives"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("Assembler Directives:\n---------------------\n", 0), 0u)
        << result.out;
    std::istringstream names(result.out.substr(result.out.find("-\n") + 2));
    std::set<std::string> listed;
    for (std::string name; names >> name;)
        listed.insert(name);
    EXPECT_EQ(listed.size(), 48u);
    EXPECT_EQ(listed.count("ENDPOKTRAINER") + listed.count("=") + listed.count("DEVICE"), 3u);
    EXPECT_EQ(result.out.find("[CLI ]"), std::string::npos);
}

TEST_F(AssemblerCommandTest, ASourceAssemblesWithItsStatistics)
{
    WriteSource("fwd.asm", " org $8000\nstart: jp later\n ld hl,data\n djnz start\nlater: ret\n"
                           "data: dw later, start\n");
    const ProgramResult result = Run({"--noloadconfig", "--readonly", "fwd.asm"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("[HOST] 6 lines processed in "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("[HOST] 5 instructions assembled, including 0 undocumented\n"),
              std::string::npos);
    EXPECT_NE(
        result.out.find("[USER] Assembled " + (m_work / "fwd.asm").string() + " successfully.\n"),
        std::string::npos);
}

TEST_F(AssemblerCommandTest, AnErrorShowsFileLineTheLineAndACaret)
{
    WriteSource("x.asm", " org $8000\n nop\n ld a,(ix+200)\n nop\n");
    const ProgramResult result = Run({"--noloadconfig", "--readonly", "x.asm"});
    EXPECT_EQ(result.status, 1);
    const std::string report = "[ASM ] " + (m_work / "x.asm").string() +
                               "(3) : Assembler error \"ld a,(ix+200)\": #8 Index out of range\n"
                               "[ASM ]  ld a,(ix+200)\n"
                               "[ASM ]       ^\n";
    EXPECT_NE(result.out.find(report), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("[HOST] Unable to load x.asm (Assembler error)\n"),
              std::string::npos);
}

// The directives' messages and refusals through the program: DISPLAY's line, an unknown TARGET
// with its suggestions, BANK on a machine without banks.
TEST_F(AssemblerCommandTest, DirectivesReportThroughTheLog)
{
    struct Case
    {
        const char* source;
        int status;
        std::string expected;
    };
    const Case cases[] = {
        {"count equ 5\n DISPLAY \"Value: \",count\n", 0, "[ASM ] Value: 5\n"},
        {" TARGET plus4\n", 1,
         "[ASM ] " + (m_work / "t.asm").string() + "(1) : Unknown target 'plus4'. Did you mean"},
        {" BANK 7\n", 1,
         "(1) : The current target does not support the BANK command: ZX Spectrum 48k\n"
         "[ASM ]  BANK 7\n[ASM ]  ^\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        WriteSource("t.asm", c.source);
        const ProgramResult result = Run({"--noloadconfig", "--readonly", "t.asm"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
    }
}

} // namespace
