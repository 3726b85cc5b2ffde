// Every input a fuzz run found in the DSK reader, the floppy controller, the .mdr reader and the
// allophone pack reader, and the seeds made for them, through their fuzz entries again: none may
// crash, hang or trip a sanitizer.

#include <gtest/gtest.h>

#include "support/FuzzReplay.h"

TEST(PeripheralsFuzzReplay, FuzzFixturesReplay)
{
    testsupport::ReplayFuzzFixtures("peripherals", {{".dsk", fuzzentry::FloppyDiskDSK},
                                                    {".fdc", fuzzentry::FloppyController},
                                                    {".mdr", fuzzentry::MicrodriveMDR},
                                                    {".apac", fuzzentry::AllophonePackFile}});
}
