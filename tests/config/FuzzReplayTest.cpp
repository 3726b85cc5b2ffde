// Every input a fuzz run found in the configuration reader, and the seeds made for them, through
// the fuzz entries again: none may crash, hang or trip a sanitizer.

#include <gtest/gtest.h>

#include "support/FuzzReplay.h"

TEST(ConfigFuzzReplay, FuzzFixturesReplay)
{
    testsupport::ReplayFuzzFixtures("config", {{".rows", fuzzentry::ConfigRows}});
}
