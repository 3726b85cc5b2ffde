// Every input a fuzz run found in the BASIC tools and the symbol reader, and the seeds made for
// them, through the fuzz entries again: none may crash, hang or trip a sanitizer.

#include <gtest/gtest.h>

#include "support/FuzzReplay.h"

TEST(ToolsFuzzReplay, FuzzFixturesReplay)
{
    testsupport::ReplayFuzzFixtures("tools", {{".bas", fuzzentry::BASICTokeniser},
                                              {".basimage", fuzzentry::BASICListers},
                                              {".sym", fuzzentry::SymbolFile},
                                              {".lst", fuzzentry::SymbolFile}});
}
