// Every input a fuzz run found in the recording player, and the seeds made for it, through the fuzz
// entry again: none may crash, hang or trip a sanitizer.

#include <gtest/gtest.h>

#include "support/FuzzReplay.h"

TEST(RZXFuzzReplay, FuzzFixturesReplay)
{
    testsupport::ReplayFuzzFixtures("rzx", {{".rzx", fuzzentry::RecordingRZX}});
}
