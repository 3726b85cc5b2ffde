#pragma once

// What the speech tests share: a pack of the tests' own in a folder of its own, and a 48K to put
// the chip in (with a fresh configuration's settings: full volume, speech logged, AY logging off).

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "peripherals/AllophonePack.h"
#include "support/AllophonePackBuilder.h"
#include "support/TestData.h"

namespace speechtest
{

// A pack read from a temporary folder of its own.
class PackFolder
{
public:
    PackFolder() : pack([this] { return folder.Path(); }) {}

    // Writes the pack file and loads it.
    void Use(const testsupport::AllophonePackSpec& spec)
    {
        testsupport::WriteAllophonePack(folder.Path(), testsupport::BuildAllophonePack(spec));
        ASSERT_TRUE(pack.Load());
    }

    testsupport::TempDir folder;
    AllophonePack pack;
};

// The first T-state of the frame at which the chip's sample index is k on a 48K.
constexpr uint32_t TStateOfSample(uint32_t k)
{
    return (k * 69'888 + 881) / 882;
}

} // namespace speechtest
