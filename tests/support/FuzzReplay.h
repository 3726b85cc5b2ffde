#pragma once

// The replay of the fuzz fixtures: every file under tests/data/<subsystem>/fuzz/ goes through the
// fuzz entry its extension names, in the entries' environment, so that an input a fuzz run once
// found keeps passing in every build.

#include <string>
#include <vector>

#include "FuzzEntries.h"

namespace testsupport
{

struct FuzzEntryByExtension
{
    const char* extension; // with its dot, lower case
    void (*entry)(fuzzentry::Bytes);
};

// Replays the subsystem's fixtures; a file whose extension no entry takes fails the test, and so
// does a folder without fixtures.
void ReplayFuzzFixtures(const std::string& subsystem,
                        const std::vector<FuzzEntryByExtension>& entries);

} // namespace testsupport
