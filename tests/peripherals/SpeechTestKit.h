#pragma once

// What the speech tests share: the settings the chip reads, a pack of the tests' own in a folder
// of its own, and a 48K to put the chip in.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "config/Config.h"
#include "peripherals/AllophonePack.h"
#include "support/AllophonePackBuilder.h"
#include "support/TestData.h"

namespace speechtest
{

// SpeechVolume, LogSpeech and AYLogLevel for the life of the guard.
class SpeechSettings
{
public:
    explicit SpeechSettings(int32_t volume = 100, bool log_speech = true, int32_t ay_log_level = 0)
        : m_volume(Config::Get().SpeechVolume), m_logSpeech(Config::Get().LogSpeech),
          m_ayLogLevel(Config::Get().AYLogLevel)
    {
        Config::Get().SpeechVolume = volume;
        Config::Get().LogSpeech = log_speech;
        Config::Get().AYLogLevel = ay_log_level;
    }
    ~SpeechSettings()
    {
        Config::Get().SpeechVolume = m_volume;
        Config::Get().LogSpeech = m_logSpeech;
        Config::Get().AYLogLevel = m_ayLogLevel;
    }
    SpeechSettings(const SpeechSettings&) = delete;
    SpeechSettings& operator=(const SpeechSettings&) = delete;

private:
    int32_t m_volume;
    bool m_logSpeech;
    int32_t m_ayLogLevel;
};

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
