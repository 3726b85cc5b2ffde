// Every input a fuzz run found in the archive and Intel HEX readers, and the seeds made for them,
// through the fuzz entries again: none may crash, hang or trip a sanitizer.

#include <gtest/gtest.h>

#include "support/FuzzReplay.h"

TEST(FoundationFuzzReplay, FuzzFixturesReplay)
{
    testsupport::ReplayFuzzFixtures(
        "foundation", {{".zip", fuzzentry::ZipArchive}, {".hex", fuzzentry::IntelHex}});
}
