// Every input a fuzz run found in the statement encoder, and the seeds made for them, through the
// fuzz entries again: none may crash, hang or trip a sanitizer.

#include <gtest/gtest.h>

#include "support/FuzzReplay.h"

TEST(AssemblerFuzzReplay, FuzzFixturesReplay)
{
    testsupport::ReplayFuzzFixtures("assembler", {{".asm", fuzzentry::Z80Statements}});
}
