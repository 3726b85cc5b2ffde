// Every input a fuzz run found in the tape readers, and the seeds made for them, through the fuzz
// entries again: none may crash, hang or trip a sanitizer.

#include <gtest/gtest.h>

#include "support/FuzzReplay.h"

TEST(TapeFuzzReplay, FuzzFixturesReplay)
{
    testsupport::ReplayFuzzFixtures("tape", {{".tap", fuzzentry::TapeTAP},
                                             {".tzx", fuzzentry::TapeTZX},
                                             {".csw", fuzzentry::TapeCSW},
                                             {".pzx", fuzzentry::TapePZX},
                                             {".wav", fuzzentry::TapeWAV},
                                             {".o", fuzzentry::TapeZX80},
                                             {".p", fuzzentry::TapeZX81},
                                             {".p81", fuzzentry::TapeZX81Named}});
}

TEST(TapeFuzzReplay, FuzzFixturesReplayThroughTheSpectrum)
{
    testsupport::ReplayFuzzFixtures("tape", {{".tap", fuzzentry::TapeSpectrum},
                                             {".tzx", fuzzentry::TapeSpectrum},
                                             {".csw", fuzzentry::TapeSpectrum},
                                             {".pzx", fuzzentry::TapeSpectrum},
                                             {".wav", fuzzentry::TapeSpectrum},
                                             {".o", fuzzentry::TapeSpectrum},
                                             {".p", fuzzentry::TapeSpectrum},
                                             {".p81", fuzzentry::TapeSpectrum}});
}
