// Every input a fuzz run found in the snapshot readers, and the seeds made for them, through the
// fuzz entries again: none may crash, hang or trip a sanitizer.

#include <gtest/gtest.h>

#include "support/FuzzReplay.h"

TEST(SnapshotFuzzReplay, FuzzFixturesReplay)
{
    testsupport::ReplayFuzzFixtures("snapshots", {{".sna", fuzzentry::SnapshotSNA},
                                                  {".z80", fuzzentry::SnapshotZ80},
                                                  {".snx", fuzzentry::SnapshotSNX},
                                                  {".sp", fuzzentry::SnapshotSP},
                                                  {".szx", fuzzentry::SnapshotSZX},
                                                  {".ace", fuzzentry::SnapshotACE},
                                                  {".zxs", fuzzentry::SnapshotZXS},
                                                  {".scr", fuzzentry::SnapshotSCR},
                                                  {".mlt", fuzzentry::SnapshotSCR},
                                                  {".rom", fuzzentry::SnapshotROM},
                                                  {".slt", fuzzentry::SnapshotSLT},
                                                  {".pok", fuzzentry::POKFile},
                                                  {".xml", fuzzentry::CustomData}});
}
